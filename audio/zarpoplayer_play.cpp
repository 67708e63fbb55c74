// TZarpoPlayer::Play: opening a file, a network stream or the test tone and starting it.

#include "zarpoplayer.h"

#include "bass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <exception>

namespace {

// The network pre-buffer: at most this long, polling at this pace while the window's pending
// events run, so a slow server neither freezes the window nor holds the button for ever.
constexpr qint64 kPreBufferLimitMs = 5000;
constexpr unsigned long kPreBufferPollMs = 10;

constexpr DWORD kFileFlags =
    BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_FX;
constexpr DWORD kMixerFlags = BASS_MIXER_END | BASS_MIXER_POSEX;

bool isNetworkName(const QString& name)
{
    // Case-sensitive on purpose: "HTTP://..." is opened as a file name.
    return name.startsWith(QLatin1String("http://"), Qt::CaseSensitive) ||
           name.startsWith(QLatin1String("ftp://"), Qt::CaseSensitive) ||
           name.startsWith(QLatin1String("mms://"), Qt::CaseSensitive) ||
           name.startsWith(QLatin1String("https://"), Qt::CaseSensitive);
}

using FileOpener = HSTREAM (*)(BOOL, const void*, QWORD, QWORD, DWORD);

FileOpener openerFor(const QString& path)
{
    // The extension with its dot, compared in lower case; a dot inside a folder name is not one.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    static const struct
    {
        const char* ext;
        FileOpener opener;
    } table[] = {
        {".aac", BASS_MP4_StreamCreateFile},  {".m4b", BASS_MP4_StreamCreateFile},
        {".m4a", BASS_MP4_StreamCreateFile},  {".flac", BASS_FLAC_StreamCreateFile},
        {".ape", BASS_APE_StreamCreateFile},  {".ac3", BASS_AC3_StreamCreateFile},
        {".wv", BASS_WV_StreamCreateFile},    {".ofr", BASS_OFR_StreamCreateFile},
        {".spx", BASS_SPX_StreamCreateFile},  {".tta", BASS_TTA_StreamCreateFile},
        {".opus", BASS_OPUS_StreamCreateFile},
    };
    for (const auto& entry : table) {
        if (ext == QLatin1String(entry.ext))
            return entry.opener;
    }
    return BASS_StreamCreateFile;
}

} // namespace

void TZarpoPlayer::Play()
{
    ClearSpectrum();
    if (FDevice != TDevice::Output)
        return;

    // Release the previous source without a stop event.
    if (FBassHandle != 0) {
        BASS_ChannelStop(FMixHandle);
        BASS_StreamFree(FMixHandle);
        BASS_ChannelStop(FBassHandle);
        BASS_StreamFree(FBassHandle);
    }

    SelectDevice("Erro ao inicializar BASS no método: Play()");

    BassInfoParam = {};
    BASS_GetInfo(&BassInfoParam);
    FEfeitoDX8 = BassInfoParam.dsver >= 8;

    FEchoLevel = 16;
    FFlangerLevel = 32;
    FOutputVolume = 255;
    RestoreGlobalVolumes();

    FIsStreaming = isNetworkName(FStreamName);
    if (FIsSignalAudio)
        FIsStreaming = true;

    if (FIsSignalAudio) {
        try {
            FBassHandle = BASS_StreamCreate(44100, 1, BASS_STREAM_DECODE, &SignalAudioProc, this);
        } catch (const std::exception&) {
            FBassHandle = 0;
        }
        PlaySignalAudio();
    } else if (FIsStreaming) {
        const QByteArray url = FStreamName.toLocal8Bit();
        try {
            FBassHandle =
                BASS_StreamCreateURL(url.constData(), 0, BASS_STREAM_AUTOFREE, nullptr, nullptr);
        } catch (const std::exception&) {
            FBassHandle = 0;
        }
        if (FBassHandle == 0) {
            try {
                FBassHandle = BASS_HLS_StreamCreateURL(url.constData(), 0, nullptr, nullptr);
            } catch (const std::exception&) {
                FBassHandle = 0;
            }
        }
        PlayNetwork();
    } else {
        FBassHandle = openerFor(FStreamName)(FALSE, FStreamName.utf16(), 0, 0, kFileFlags);
        PlayFile();
    }
}

void TZarpoPlayer::SelectDevice(const char* initErrorText)
{
    if (BASS_GetDevice() == static_cast<DWORD>(FDeviceID))
        return;
    try {
        // A False result (a device another player already started) is not an error here.
        BASS_Init(FDeviceID, 44100, 0, _FHandleAPP, nullptr);
    } catch (const std::exception&) {
        TBass::Error(QString::fromUtf8(initErrorText));
    }
    if (!BASS_SetDevice(static_cast<DWORD>(FDeviceID)))
        TBass::Error(QStringLiteral("Erro ao atribuir BASS_SetDevice() no método OnPlay() : "));
}

void TZarpoPlayer::PlayFile()
{
    if (FBassHandle == 0)
        return PlayFailed(true);
    FMixHandle = BASS_Mixer_StreamCreate(44100, 2, kMixerFlags);
    BASS_ChannelSetSync(FMixHandle, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &EndSync, this);
    BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f);
    BASS_Mixer_StreamAddChannel(FMixHandle, FBassHandle,
                                BASS_MIXER_CHAN_NORAMPIN | BASS_STREAM_AUTOFREE |
                                    BASS_MIXER_CHAN_BUFFER);
    BASS_ChannelSetPosition(FMixHandle, 0, BASS_POS_BYTE);
    if (!BASS_ChannelPlay(FMixHandle, FALSE))
        return PlayFailed(true);
    BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, FVolume,
                               static_cast<DWORD>(std::max(FFadeInDuration, 0)));
    ReadStreamFacts(FBassHandle);
    FMsgErro = 0;
    FEstado = TEstado::Of(esTocando);
    // Timers before the event: a handler that stops the player must find them running.
    if (FOnFFTDataSpectrum && TimerFFT)
        TimerFFT->start();
    if (FOnStart)
        FOnStart(this);
}

void TZarpoPlayer::PlayNetwork()
{
    if (FBassHandle == 0)
        return PlayFailed(true);

    // Pre-buffer: wait until more than 75 % of a finite stream has arrived; an endless stream
    // (no length) starts at once. A length of 0 is taken as no length.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const DWORD len =
            static_cast<DWORD>(BASS_StreamGetFilePosition(FBassHandle, BASS_FILEPOS_END));
        if (len == 0xFFFFFFFFu || len == 0)
            break;
        const QWORD down = BASS_StreamGetFilePosition(FBassHandle, BASS_FILEPOS_DOWNLOAD);
        const QWORD cur = BASS_StreamGetFilePosition(FBassHandle, BASS_FILEPOS_CURRENT);
        if (down == static_cast<QWORD>(-1) || cur == static_cast<QWORD>(-1))
            break;
        const qint64 filled =
            (static_cast<qint64>(down) - static_cast<qint64>(cur)) * 100 / static_cast<qint64>(len);
        if (filled > 75 || waited.elapsed() >= kPreBufferLimitMs)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPreBufferPollMs);
        QThread::msleep(kPreBufferPollMs);
    }

    BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f);
    BASS_ChannelSetSync(FBassHandle, BASS_SYNC_FREE, 0, &EndSync, this);
    FMixHandle = FBassHandle;
    ReadStreamFacts(FMixHandle);
    if (!BASS_ChannelPlay(FMixHandle, FALSE))
        return PlayFailed(true);
    // Network streams always fade in over three seconds.
    BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, FVolume, 3000);
    ReadStreamFacts(FBassHandle);
    Notify(99, QStringLiteral(">:> INTERVALO DE ENTRADA: ") +
                   QString::number(TimerSTREAMING ? TimerSTREAMING->interval() : 0));
    FMsgErro = 0;
    FEstado = TEstado::Of(esTocando);
    if (FInternalTimer && TimerSTREAMING && TimerSTREAMING->interval() > 0)
        TimerSTREAMING->start();
    if (FOnFFTDataSpectrum && TimerFFT)
        TimerFFT->start();
    if (FOnStart)
        FOnStart(this);
}

void TZarpoPlayer::PlaySignalAudio()
{
    if (FBassHandle == 0)
        return PlayFailed(false);
    FMixHandle =
        BASS_Mixer_StreamCreate(static_cast<DWORD>(FFrequencySignalAudio.load()), 1, kMixerFlags);
    BASS_ChannelSetSync(FMixHandle, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &EndSync, this);
    ReadStreamFacts(FMixHandle);
    BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 1.0f);
    BASS_ChannelSetAttribute(FMixHandle, BASS_ATTRIB_VOL, 1.0f);
    BASS_Mixer_StreamAddChannel(FMixHandle, FBassHandle,
                                BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_BUFFER);
    if (!BASS_ChannelPlay(FMixHandle, FALSE))
        return PlayFailed(false);
    ReadStreamFacts(FMixHandle);
    Notify(99, QStringLiteral("INTERVALO DE ENTRADA: ") +
                   QString::number(TimerSTREAMING ? TimerSTREAMING->interval() : 0));
    FMsgErro = 0;
    FEstado = TEstado::Of(esTocando);
    if (FInternalTimer && TimerSTREAMING && TimerSTREAMING->interval() > 0)
        TimerSTREAMING->start();
    if (FOnFFTDataSpectrum && TimerFFT)
        TimerFFT->start();
    if (FOnStart)
        FOnStart(this);
}

void TZarpoPlayer::PlayFailed(bool setMsgErro)
{
    // Channels already created stay as they are until the next Play or Stop.
    StopTimerSTREAMING();
    if (TimerFFT)
        TimerFFT->stop();
    FEstado = TEstado::Of(esParado);
    if (setMsgErro)
        FMsgErro = 3;
}

void TZarpoPlayer::ReadStreamFacts(DWORD h)
{
    // Bit rate: the file size over the duration in kbit/s, rounded half up. A source without a
    // size or a duration (an endless stream, the tone) reports 0.
    const QWORD size = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    const double seconds =
        length == static_cast<QWORD>(-1) ? -1.0 : BASS_ChannelBytes2Seconds(h, length);
    if (size != static_cast<QWORD>(-1) && seconds > 0.0) {
        const double kbps = static_cast<double>(size) / (seconds * 125.0) + 0.5;
        FBitRate = kbps < 2147483647.0 ? static_cast<std::int32_t>(std::trunc(kbps)) : 0;
    } else {
        FBitRate = 0;
    }
    BASS_CHANNELINFO info{};
    if (BASS_ChannelGetInfo(h, &info)) {
        FSampleRate = static_cast<std::int32_t>(info.freq);
        FChannels = static_cast<WORD>(info.chans);
    }
}

void TZarpoPlayer::SetIsSignalAudio(bool Value)
{
    FIsSignalAudio = Value;
}

void TZarpoPlayer::SetFrequencySignalAudio(std::int32_t Value)
{
    if (Value == FFrequencySignalAudio.load())
        return;
    FFrequencySignalAudio.store(Value);
    FSinePos.store(0.0);
}

DWORD CALLBACK TZarpoPlayer::SignalAudioProc(HSTREAM, void* buffer, DWORD length, void* user)
{
    auto* player = static_cast<TZarpoPlayer*>(user);
    auto* out = static_cast<std::int16_t*>(buffer);
    const double step = player->FFrequencySignalAudio.load(std::memory_order_relaxed) / 32767.0;
    double pos = player->FSinePos.load(std::memory_order_relaxed);
    // std::nearbyint rounds half to even in the default rounding mode. The phase is not wrapped.
    for (DWORD i = 0; i < length / 2; ++i) {
        out[i] = static_cast<std::int16_t>(std::nearbyint(std::sin(2.0 * M_PI * pos) * 16384.0));
        pos += step;
    }
    player->FSinePos.store(pos, std::memory_order_relaxed);
    return length;
}
