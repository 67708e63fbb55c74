#pragma once

#include <QString>

#include <cstdint>

class TZarpoPlayer;

// The routines that start a sound file on a player. They live with the player rather than with
// the other shared routines so that the common library stays free of the audio layer.

// Makes the player ready for a file: its StreamName becomes Arquivo when Arquivo names an
// existing file (not a folder). False otherwise, with StreamName left empty.
bool PreparaArquivo(const QString& Arquivo, TZarpoPlayer* Player, std::int32_t DuracaoStreaming);

// Stops the player (with its stop event when it was playing), prepares it and plays Arquivo with
// a fade-in of FadeIn ms. True once Play was called, even if the file could not be opened (the
// player then reports itself stopped). Errors are swallowed and give False.
bool TocaArquivo(const QString& Arquivo, const QString& Titulo, TZarpoPlayer* Player,
                 std::int32_t DuracaoStreaming, std::int32_t FadeIn);
