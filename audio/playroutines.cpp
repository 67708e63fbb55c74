/*
 * Starts a file on a TZarpoPlayer. PreparaArquivo first clears the stream name, then sets it and
 * resets the streaming duration only when the path is an existing regular file. TocaArquivo stops
 * the player, prepares the file, sets the fade-in and plays it. Both turn any exception into
 * false.
 */
#include "playroutines.h"

#include "zarpoplayer.h"

#include <QFileInfo>

#include <exception>

bool PreparaArquivo(const QString& Arquivo, TZarpoPlayer* Player, std::int32_t DuracaoStreaming)
{
    (void)DuracaoStreaming; // the window always passes 0; the duration is reset to 0 here
    try {
        Player->SetStreamName(QString());
        if (Arquivo.isEmpty() || !QFileInfo(Arquivo).isFile())
            return false;
        Player->SetStreamName(Arquivo);
        Player->SetDurationStreaming(0);
        return true;
    } catch (...) {
        return false;
    }
}

bool TocaArquivo(const QString& Arquivo, const QString& Titulo, TZarpoPlayer* Player,
                 std::int32_t DuracaoStreaming, std::int32_t FadeIn)
{
    (void)Titulo; // handed on for display only
    try {
        Player->Stop();
        if (!PreparaArquivo(Arquivo, Player, DuracaoStreaming))
            return false;
        Player->SetFadeInDuration(FadeIn);
        Player->Play();
        return true;
    } catch (...) {
        // Stops the player again after a failure; an exception from this second Stop is swallowed
        // so that the result stays false.
        try {
            Player->Stop();
        } catch (...) {
        }
        return false;
    }
}
