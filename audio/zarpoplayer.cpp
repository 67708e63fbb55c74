// TZarpoPlayer: construction, audio-library start-up, devices, buffer, errors, the hidden message
// object and destruction.

#include "zarpoplayer.h"

#include "bass.h"
#include "clock.h"
#include "dialogs.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <alsa/asoundlib.h>

#include <mutex>
#include <stdexcept>
#include <system_error>

namespace {

// Message numbers of the hidden message object.
constexpr unsigned kMsgSourceEnded = 15;
constexpr unsigned kMsgQueryEndSession = 17;
constexpr unsigned kMsgSpectrumFrame = 1132;

const char* const kVersionText = "Versão incorreta do BASS.DLL (É necessária 2.4)";

// Players whose message object may receive end notices. The notifier thread looks a player up
// here before it queues a notice, and a dying player leaves it before its message object goes, so
// a notice never reaches a freed object. The lock is held only for the look-up and the queueing.
std::mutex g_liveMutex;
QSet<const TZarpoPlayer*>& livePlayers()
{
    static QSet<const TZarpoPlayer*> s;
    return s;
}

void checkVersion()
{
    if ((BASS_GetVersion() >> 16) != 0x0204)
        throw std::runtime_error(kVersionText);
}

// The mute of the system's default playback device: the ALSA mixer's master playback switch of
// the "default" device, opened once per process on first use.
class EndpointVolume
{
public:
    static EndpointVolume& instance()
    {
        static EndpointVolume v;
        return v;
    }

    void setMute(bool mute)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error != 0)
            throw std::system_error(m_error, std::generic_category(), "SetDeviceMute");
        const int r = snd_mixer_selem_set_playback_switch_all(m_elem, mute ? 0 : 1);
        if (r < 0)
            throw std::system_error(-r, std::generic_category(), "SetDeviceMute");
    }

private:
    EndpointVolume()
    {
        int r = snd_mixer_open(&m_mixer, 0);
        if (r >= 0)
            r = snd_mixer_attach(m_mixer, "default");
        if (r >= 0)
            r = snd_mixer_selem_register(m_mixer, nullptr, nullptr);
        if (r >= 0)
            r = snd_mixer_load(m_mixer);
        if (r >= 0) {
            snd_mixer_elem_t* any = nullptr;
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e;
                 e = snd_mixer_elem_next(e)) {
                if (!snd_mixer_selem_has_playback_switch(e))
                    continue;
                if (qstrcmp(snd_mixer_selem_get_name(e), "Master") == 0) {
                    m_elem = e;
                    break;
                }
                if (!any)
                    any = e;
            }
            if (!m_elem)
                m_elem = any;
            if (!m_elem)
                r = -ENODEV;
        }
        if (r < 0)
            m_error = -r;
    }

    std::mutex m_mutex;
    snd_mixer_t* m_mixer = nullptr;
    snd_mixer_elem_t* m_elem = nullptr;
    int m_error = 0;
};

} // namespace

QEvent::Type TZarpoNotificacao::eventType()
{
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

// ---- Construction and destruction
// ------------------------------------------------------------------

TZarpoPlayer::TZarpoPlayer(QObject* AOwner) : TZarpoBase(AOwner)
{
    Construir(AOwner);
}

void TZarpoPlayer::Construir(QObject* AOwner)
{
    if (AOwner != parent())
        setParent(AOwner);
    FMsgErro = 0;
    FStreamName.clear();
    FEstado = TEstado::Of(esParado);
    FFadeInDuration = 0;
    FVolume = 1.0f;
    FPositionAsSec = 0;
    FEfeitoSonoro = 0;
    FBufferSize = 500;
    FLooping = false;
    FInputMute = true;
    FDurationStreaming = 0;
    FIsStreaming = false;
    FInternalTimer = false;
    FSinePos.store(0.0);
    FIsSignalAudio = false;
    FFrequencySignalAudio.store(0);
    FMixHandle = 0;
    FBassHandle = 0;
    BassInfoParam = {};
    FEQParams = {};
    EchoParam = {};
    FlangerParam = {};
    FEchoHandle = FFlangerHandle = 0;
    FEfeitoDX8 = false;
    FEchoLevel = FFlangerLevel = 0;
    FOutputVolume = 0;
    AttribSliding.store(false);
    BandOut = {};
    FMudo = false;
    FTalkOverOn = false;
    ci_scope = {};
    Buf_scope.clear();
    FBitRate = FSampleRate = 0;
    FChannels = 0;
    FDeviceID_Speaker = 0;
    _FPlayer = nullptr;
    _FHandleAPP = nullptr;
    _PaintBox = nullptr;
    _PeakValue = {};
    _PassedCounter = {};
    FNivelCanal = {};

    FSpectrumProp = std::make_unique<TZarpoSpectrumPropertie>();

    if (!Designing()) {
        FMessageWindow = new QObject;
        FMessageWindow->setObjectName(QStringLiteral("MessageHandle"));
        {
            std::lock_guard<std::mutex> lock(g_liveMutex);
            livePlayers().insert(this);
        }
        TimerFFT = std::make_unique<QTimer>();
        TimerFFT->setInterval(25);
        QObject::connect(TimerFFT.get(), &QTimer::timeout, this, [this] { TimerFFTTimer(); });
        TimerSTREAMING = std::make_unique<QTimer>();
        TimerSTREAMING->setInterval(0);
        QObject::connect(TimerSTREAMING.get(), &QTimer::timeout, this,
                         [this] { TimerSTREAMINGTimer(); });
    }
}

void TZarpoPlayer::Recriar(QObject* AOwner)
{
    // The channels of the old construction are not touched: the host does this before it plays.
    DestruirRecursos();
    const TDevice device = FDevice;
    const std::int32_t deviceId = FDeviceID;
    Construir(AOwner);
    FDevice = device;
    FDeviceID = deviceId;
}

void TZarpoPlayer::DestruirRecursos()
{
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        livePlayers().remove(this);
    }
    // Deleting the object discards the notices still queued for it.
    delete FMessageWindow;
    FMessageWindow = nullptr;
    _BasicBMP.reset();
    _GaugeTempBMP.reset();
    _DisplayBar.reset();
    TimerFFT.reset();
    TimerSTREAMING.reset();
}

TZarpoPlayer::~TZarpoPlayer()
{
    MarkDestroying();
    DestruirRecursos();
    BASS_ChannelStop(FBassHandle);
    BASS_StreamFree(FBassHandle);
    BASS_ChannelStop(FMixHandle);
    BASS_StreamFree(FMixHandle);
    FBassHandle = 0;
    FMixHandle = 0;
    // Unloads the plug-ins of the whole process; the loaded flag stays set, so no later
    // InicializarBASS loads them again.
    BASS_PluginFree(0);
    FSpectrumProp.reset();
}

// ---- Start-up
// -------------------------------------------------------------------------------------

void TZarpoPlayer::InicializarBASS(QObject* AWinHandle, QWidget* APaintBox,
                                   const TZarpoSpectrumPropertie* ASpectrumProp, TDevice ADevices,
                                   std::int16_t ADeviceID)
{
    _FPlayer = this;
    _FHandleAPP = AWinHandle;
    _PaintBox = APaintBox;

    if (!TBass::GetBASSCarregada()) {
        // Releases a device that an earlier DeviceID assignment may have started.
        BASS_Free();
        checkVersion();
        if (!BASS_Init(0, 44100, 0, AWinHandle, nullptr)) {
            Error(QStringLiteral("Erro ao inicializar BASS.DLL (Init)"));
            FMsgErro = 1;
        }
        struct PlugIn
        {
            const char16_t* file;
            const char* missing;
        };
        static const PlugIn kPlugIns[] = {
            {u"bass_aac.dll",
             "Não foi possível carregar o plug-in AAC, bass_aac.dll não está presente!"},
            {u"basswma.dll",
             "Não foi possível carregar o plug-in WMA, basswma.dll não está presente!"},
            {u"bassopus.dll",
             "Não foi possível carregar o plug-in OPUS, bassopus.dll não está presente!"},
        };
        for (const PlugIn& p : kPlugIns)
            if (BASS_PluginLoad(p.file, BASS_UNICODE) == 0)
                Dialogs::message(QString::fromUtf8(p.missing), QStringLiteral("Atenção!"),
                                 Dialogs::Icon::Critical);
        BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
        BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(FBufferSize));
        BASS_SetConfig(BASS_CONFIG_UNNAMED_20000, 0);
        TBass::SetBASSCarregada(true);
    }

    SetDevice(ADevices);
    FDeviceID = ADeviceID;
    if (ASpectrumProp)
        FSpectrumProp->Assign(*ASpectrumProp);
    __CriarImagemBaseSpectrum();
    __ShowBackground();
}

void TZarpoPlayer::Error(const QString& Msg)
{
    TBass::Error(Msg);
    if (FOnError)
        FOnError();
}

std::int32_t TZarpoPlayer::GetBassErrorCode() const
{
    return BASS_ErrorGetCode();
}

// ---- Devices
// -------------------------------------------------------------------------------------

void TZarpoPlayer::SetDevice(TDevice Value)
{
    if (Value != FDevice)
        FDevice = Value;
}

void TZarpoPlayer::SetDeviceID(std::int32_t Value)
{
    FDeviceID = Value;
    switch (FDevice) {
    case TDevice::Output:
        BASS_Free();
        if (BASS_GetDevice() != static_cast<DWORD>(FDeviceID)) {
            try {
                BASS_Init(FDeviceID, 44100, 0, _FHandleAPP, nullptr);
            } catch (const std::exception&) {
                TBass::Error(QStringLiteral("Erro ao inicializar BASS.DLL (SetDeviceID)"));
            }
        }
        if (!BASS_SetDevice(static_cast<DWORD>(FDeviceID)))
            TBass::Error(QStringLiteral("Erro ao atribuir BASS_SetDevice() no método OnPlay() : "));
        break;
    case TDevice::Input:
        BASS_Free();
        checkVersion();
        break;
    case TDevice::OutputMixerIN:
        break;
    }
}

void TZarpoPlayer::SetDeviceMute(bool AMute)
{
    if (FDevice == TDevice::Output) {
        EndpointVolume::instance().setMute(AMute);
        return;
    }
    if (FDeviceID == 0)
        return;
    BASS_WASAPI_SetDevice(static_cast<DWORD>(FDeviceID));
    BASS_WASAPI_SetMute(BASS_WASAPI_VOL_SESSION, AMute ? TRUE : FALSE);
    FInputMute = AMute;
}

void TZarpoPlayer::SetDeviceID_Speaker(std::int32_t Value)
{
    // Callers pass the device number plus one.
    if (FDevice == TDevice::Input && Value - 1 != FDeviceID_Speaker)
        FDeviceID_Speaker = Value - 1;
}

// ---- Buffer, looping, status
// -----------------------------------------------------------------------

void TZarpoPlayer::SetBufferSize(std::int32_t Value)
{
    if (Value == FBufferSize)
        return;
    if (Value < 0 || Value > 2000) {
        Dialogs::message(QStringLiteral("BufferSize deve ser configurado entre: 152 à 2000 (ms)"),
                         QStringLiteral("Atenção!"), Dialogs::Icon::Warning);
        FBufferSize = 500;
        return;
    }
    FBufferSize = Value;
    BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(Value));
}

DWORD TZarpoPlayer::GetDeviceBuffer() const
{
    return BASS_GetConfig(BASS_CONFIG_BUFFER);
}

void TZarpoPlayer::SetLooping(bool Value)
{
    if (Value != FLooping)
        FLooping = Value;
}

QString TZarpoPlayer::GetPlayerStatus() const
{
    if (FEstado.Contains(esTocando))
        return QStringLiteral("Tocando");
    if (FEstado.Contains(esPausado))
        return QStringLiteral("Pausado");
    return QStringLiteral("Parado");
}

// ---- Hidden message object and notifications
// ------------------------------------------------------------

int TZarpoPlayer::MessageProc(unsigned Msg, DWORD AChannel)
{
    switch (Msg) {
    case kMsgSourceEnded: {
        // A notice from a channel this player no longer plays (released by a later Play) is
        // stale: it must not stop the source that replaced it.
        if (!FEstado.Contains(esTocando) || FDevice != TDevice::Output ||
            (AChannel != 0 && AChannel != FMixHandle))
            return 0;
        QPointer<TZarpoPlayer> self(this);
        Stop();
        if (self)
            ClearSpectrum();
        return 0;
    }
    case kMsgQueryEndSession:
        return 1;
    case kMsgSpectrumFrame:
        // The frame is drawn by the spectrum display, which is not part of this build yet.
        return 0;
    default:
        return 0;
    }
}

void CALLBACK TZarpoPlayer::EndSync(HSYNC, DWORD channel, DWORD data, void* user)
{
    if (channel == 0 || data != 0)
        return;
    auto* player = static_cast<TZarpoPlayer*>(user);
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (!livePlayers().contains(player))
        return;
    // The device kind is checked when the notice is handled, on the GUI thread that owns it.
    TZarpoPlayer* target = player;
    if (!target->FMessageWindow)
        return;
    QMetaObject::invokeMethod(
        target->FMessageWindow,
        [target, channel] { target->MessageProc(kMsgSourceEnded, channel); }, Qt::QueuedConnection);
}

void TZarpoPlayer::Notify(int Codigo, const QString& Texto)
{
    if (!_FHandleAPP)
        return;
    QCoreApplication::postEvent(_FHandleAPP, new TZarpoNotificacao(Codigo, Texto.toLocal8Bit()));
}

void TZarpoPlayer::TimerSTREAMINGTimer()
{
    Notify(15, Clock::now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - Canal: ") +
                   QString::number(FBassHandle) +
                   QStringLiteral(" tocou STREAMING completo (SHOW).  WM_AVISO_ATUALIZACAO = ") +
                   QString::number(WM_AVISO_ATUALIZACAO));
}

void TZarpoPlayer::StopTimerSTREAMING()
{
    if (TimerSTREAMING) {
        TimerSTREAMING->setInterval(0);
        TimerSTREAMING->stop();
    }
}

// ---- Spectrum display seam
// ----------------------------------------------------------------------------

void TZarpoPlayer::TimerFFTTimer()
{
    // Acquisition belongs to the spectrum display, which is not part of this build yet.
}

void TZarpoPlayer::__CriarImagemBaseSpectrum()
{
    // The base, work and bar images are built with the spectrum display.
}

void TZarpoPlayer::__ShowBackground()
{
    // Nothing to show without a paint box; drawing comes with the spectrum display.
}

void TZarpoPlayer::ClearSpectrum()
{
    // Nothing to clear without a paint box; drawing comes with the spectrum display.
}
