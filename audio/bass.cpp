/*
 * Keeps a process-wide flag saying whether the audio library is loaded, turns the library's error
 * codes into texts for message boxes, and shuts the library down. BassErrorString looks a code up
 * in a fixed table. Error builds on it with the calling thread's current error, so it belongs
 * right after the failing library call, before another call on that thread sets a new code.
 */
#include "bass.h"

#include "audiolib.h"
#include "dialogs.h"

#include <atomic>

namespace {

// Atomic, so any thread can read or set the flag without a lock; it stays false until
// SetBASSCarregada(true).
std::atomic<bool> g_loaded{false};

struct ErrorText
{
    int code;
    const char* text;
};

// Searched in order, and the first entry with a matching code wins; codes with no entry here, such
// as 10 or 26, match nothing.
const ErrorText kTexts[] = {
    {0, "BASS_OK: Tudo está OK..."},
    {1, "BASS_ERROR_MEM: [Erro de memória]"},
    {2, "BASS_ERROR_FILEOPEN: [Não pode abrir o arquivo]"},
    {3, "BASS_ERROR_DRIVER: [Não consegue encontrar um driver de som livre]"},
    {4, "BASS_ERROR_BUFLOST: [O buffer de amostra foi perdido]"},
    {5, "BASS_ERROR_HANDLE: [Identificador inválido]"},
    {6, "BASS_ERROR_FORMAT: [Formato de amostra não suportada]"},
    {7, "BASS_ERROR_POSITION: [Posição inválida]"},
    {8, "BASS_ERROR_INIT: [BASS_Init não foi chamado com êxito]"},
    {9, "BASS_ERROR_START: [BASS_Start não foi chamado com êxito]"},
    {14, "BASS_ERROR_ALREADY: [Já inicializada / pausa]"},
    {18, "BASS_ERROR_NOCHAN: [Não pode obter um canal free]"},
    {19, "BASS_ERROR_ILLTYPE: [Um tipo de ilegal foi especificado]"},
    {20, "BASS_ERROR_ILLPARAM: [Um parâmetro ilegal foi especificado]"},
    {21, "BASS_ERROR_NO3D: [Nenhum suporte 3D]"},
    {22, "BASS_ERROR_NOEAX: [Nenhum suporte EAX]"},
    {23, "BASS_ERROR_DEVICE: [Número de dispositivo/device ilegal]"},
    {24, "BASS_ERROR_NOPLAY: [Não é possível tocar]"},
    {25, "BASS_ERROR_FREQ: [ Taxa de amostragem/frequência ilegal]"},
    {27, "BASS_ERROR_NOTFILE: [O fluxo não é um fluxo de arquivo]"},
    {29, "BASS_ERROR_NOHW: [Nenhuma voz/sinal de hardware disponíveis]"},
    {31, "BASS_ERROR_EMPTY: [A música MOD não tem dados de sequência]"},
    {32, "BASS_ERROR_NONET: [Sem conexão à internet não pode abrir o canal]"},
    {33, "BASS_ERROR_CREATE: [Não foi possível criar o arquivo]"},
    {34, "BASS_ERROR_NOFX: [Efeitos não estão disponíveis]"},
    {37, "BASS_ERROR_NOTAVAIL: [Dados solicitados não está disponível]"},
    {38, "BASS_ERROR_DECODE: [O canal não é um \"canal de decodificação\"]"},
    {39, "BASS_ERROR_DX: [Uma versão DirectX suficiente não está instalado]"},
    {40, "BASS_ERROR_TIMEOUT: [TimedOut na conexão]"},
    {41, "BASS_ERROR_FILEFORM: [Formato de arquivo não suportado]"},
    {42, "BASS_ERROR_SPEAKER: [Alto falantes indisponíveis]"},
    {43, "BASS_ERROR_VERSION: [Versão BASS inválido (usado por add-ons)]"},
    {44, "BASS_ERROR_CODEC: [Codec não está disponível/suportado]"},
    {45, "BASS_ERROR_ENDED: [O canal/arquivo terminou]"},
    {46, "BASS_ERROR_ENDED: [O dispositivo/device está ocupado]"},
    {-1, "BASS_ERROR_UNKNOWN: [Algum outro problema desconhecido]"},
};

} // namespace

bool TBass::GetBASSCarregada()
{
    return g_loaded.load();
}

void TBass::SetBASSCarregada(bool Value)
{
    g_loaded.store(Value);
}

QString TBass::BassErrorString(int ACodigoErro)
{
    // -7 is a request, not a code: it takes the thread's last error instead. Example: when that is
    // 2, the result is the file-open text followed by " (2)".
    const int code = ACodigoErro == -7 ? BASS_ErrorGetCode() : ACodigoErro;
    const QString suffix = QStringLiteral(" (%1)").arg(code);
    for (const ErrorText& t : kTexts)
        if (t.code == code)
            return QString::fromUtf8(t.text) + suffix;
    // A code not in the table gives only the suffix, e.g. " (12)".
    return suffix;
}

void TBass::Error(const QString& Msg)
{
    Dialogs::message(Msg + QStringLiteral("\r\n") + BassErrorString(-7), QStringLiteral("Erro"),
                     Dialogs::Icon::Critical);
}

void TBass::SetBASSFree()
{
    // The loaded flag is left as it is; a caller that relies on GetBASSCarregada must clear it
    // itself.
    BASS_PluginFree(0);
    BASS_Stop();
    BASS_Free();
    BASS_WASAPI_Free();
}
