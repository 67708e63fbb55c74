#pragma once

#include "audiolib.h"
#include "zarpobase.h"
#include "zarpodevice.h"
#include "zarpospectrumpropertie.h"

#include <QByteArray>
#include <QEvent>
#include <QRect>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QImage;
class QTimer;
class QWidget;

// ---- Types declared with the component
// -------------------------------------------------------------

enum TEstados : std::uint8_t
{
    esParado,
    esTocando,
    esPausado
};

// A set of TEstados in one byte (bit values 1, 2, 4). The player always holds exactly one member;
// hosts test membership.
struct TEstado
{
    std::uint8_t Bits = 1u << esParado;

    static TEstado Of(TEstados e) { return TEstado{static_cast<std::uint8_t>(1u << e)}; }
    bool Contains(TEstados e) const { return (Bits & (1u << e)) != 0; }
    bool operator==(const TEstado&) const = default;
};

enum TEfeitoSonoroItem : std::uint8_t
{
    esFlanger,
    esEcho
};
using TEfeitoSonoro = std::uint8_t; // bit 0 flanger, bit 1 echo

enum TFade : std::uint8_t
{
    fdFadeIn,
    fdFadeOut
};

enum TTalkOver : std::uint8_t
{
    toTalkOverIn,
    toTalkOverOut
};

enum TPanning : std::uint8_t
{
    panCenter,
    panLeft,
    panRight
};

using TEQValues = std::array<float, 18>;
using TBandOut = std::array<std::uint16_t, 25>;
using TSingleArray = std::vector<float>;

struct TNivelCanal
{
    double Left = 0.0;
    double Right = 0.0;
    std::int32_t dB = 0;
    float Freq = 0.0f;
    std::int16_t Magnitude = 0;
    std::int32_t Amplitude = 0;
    std::int32_t SamplesEquals = 0;
    QString Freq_Log;
};

class TZarpoPlayer;

using TZarpoOnError = std::function<void()>;
using TZarpoOnStart = std::function<void(QObject* Sender)>;
using TZarpoOnStop = std::function<void(QObject* Sender)>;
using TZarpoOnPause = std::function<void()>;
using TZarpoOnRestart = std::function<void()>;
using TZarpoNewFFTDataEvent = std::function<void(QObject* Sender, const TBandOut& BandOut)>;
using TZarpoFFTDataSpectrumEvent = std::function<void(QObject* Sender, QWidget* Spectrum)>;
using TZarpoChangePosition = std::function<void()>;

// ---- Notifications to the host window
// ---------------------------------------------------------------

// Message 1325 (WM_AVISO_ATUALIZACAO): posted to the host object given to InicializarBASS with a
// code (99 after a successful start of a network stream or the tone, 20 on stop, 15 when the
// streaming duration elapses) and an 8-bit text in the local encoding. The event owns its text.
constexpr int WM_AVISO_ATUALIZACAO = 1325;

class TZarpoNotificacao : public QEvent
{
public:
    static QEvent::Type eventType();
    TZarpoNotificacao(int Codigo, QByteArray Texto)
        : QEvent(eventType()), FCodigo(Codigo), FTexto(std::move(Texto))
    {
    }
    int Codigo() const { return FCodigo; }
    const QByteArray& Texto() const { return FTexto; }

private:
    int FCodigo;
    QByteArray FTexto;
};

// ---- The player component
// ---------------------------------------------------------------------------

// Plays one source at a time (a file, a network stream or a generated test tone) on one output
// device. Everything runs on the GUI thread; the audio layer's end notices arrive on its notifier
// thread and are handed over to the GUI thread through the hidden message object.
class TZarpoPlayer : public TZarpoBase
{
    Q_OBJECT
public:
    explicit TZarpoPlayer(QObject* AOwner = nullptr);
    ~TZarpoPlayer() override;

    // Runs the construction steps again on this instance (the soundboard window does it once at
    // start-up): the fields return to their construction values, a new settings object, message
    // object and pair of timers replace the old ones; Device and DeviceID keep their values.
    void Recriar(QObject* AOwner);

    // ---- start-up, devices, buffer (player.cpp) ----
    void InicializarBASS(QObject* AWinHandle, QWidget* APaintBox,
                         const TZarpoSpectrumPropertie* ASpectrumProp, TDevice ADevices,
                         std::int16_t ADeviceID);
    void Error(const QString& Msg);
    std::int32_t GetBassErrorCode() const;
    void SetDevice(TDevice Value);
    void SetDeviceID(std::int32_t Value);
    void SetDeviceMute(bool AMute);
    void SetDeviceID_Speaker(std::int32_t Value);
    void SetBufferSize(std::int32_t Value);
    DWORD GetDeviceBuffer() const;
    void SetLooping(bool Value);
    QString GetPlayerStatus() const;

    // ---- opening and playing ----
    void Play();
    void SetIsSignalAudio(bool Value);
    void SetFrequencySignalAudio(std::int32_t Value);

    // ---- transport, volume, position ----
    void Stop();
    void Pause();
    void Resume();
    void SetParado();
    void FadeOut(DWORD AFadeOutMS);
    void SetFade(TFade AFade, DWORD FadeInOutMS);
    void SetMudo(bool AStatusMudo, DWORD FadeInOutMS);
    void SetFadeInDuration(std::int32_t Value);
    void SetVolume(float Volume);
    float GetVolume() const;
    void SetTalkOver(TTalkOver ATalkOver, DWORD AFadeMS, float AVolume);
    void SetPanning(TPanning APanning, DWORD AFadeMS);
    DWORD PlayLength();
    DWORD Position();
    void SetPosition(DWORD Value);
    QString PositionStr();
    std::int32_t DurationAsSec() const;
    std::int64_t TotalLength() const;
    std::int32_t SecondsToBytes(double ASegundos) const;
    static QString IntToTime(std::int32_t IntTime);
    void SetDurationStreaming(std::int32_t Value);

    // ---- spectrum display (drawing comes with the display itself) ----
    void __CriarImagemBaseSpectrum();
    void __ShowBackground();
    void ClearSpectrum();

    // ---- published properties ----
    TDevice Device() const { return FDevice; }
    std::int32_t DeviceID() const { return FDeviceID; }
    std::int32_t BufferSize() const { return FBufferSize; }
    bool Looping() const { return FLooping; }
    const QString& StreamName() const { return FStreamName; }
    void SetStreamName(const QString& Value) { FStreamName = Value; }
    TZarpoSpectrumPropertie* SpectrumProp() const { return FSpectrumProp.get(); }
    void SetSpectrumProp(const TZarpoSpectrumPropertie& Value) { FSpectrumProp->Assign(Value); }

    const TZarpoOnError& OnError() const { return FOnError; }
    void SetOnError(TZarpoOnError Value) { FOnError = std::move(Value); }
    const TZarpoOnStart& OnStart() const { return FOnStart; }
    void SetOnStart(TZarpoOnStart Value) { FOnStart = std::move(Value); }
    const TZarpoOnStop& OnStop() const { return FOnStop; }
    void SetOnStop(TZarpoOnStop Value) { FOnStop = std::move(Value); }
    const TZarpoOnPause& OnPause() const { return FOnPause; }
    void SetOnPause(TZarpoOnPause Value) { FOnPause = std::move(Value); }
    const TZarpoOnRestart& OnRestart() const { return FOnRestart; }
    void SetOnRestart(TZarpoOnRestart Value) { FOnRestart = std::move(Value); }
    const TZarpoNewFFTDataEvent& OnNewFFTData() const { return FOnNewFFTData; }
    void SetOnNewFFTData(TZarpoNewFFTDataEvent Value) { FOnNewFFTData = std::move(Value); }
    const TZarpoFFTDataSpectrumEvent& OnFFTDataSpectrum() const { return FOnFFTDataSpectrum; }
    void SetOnFFTDataSpectrum(TZarpoFFTDataSpectrumEvent Value)
    {
        FOnFFTDataSpectrum = std::move(Value);
    }
    const TZarpoChangePosition& OnChangePosition() const { return FOnChangePosition; }
    void SetOnChangePosition(TZarpoChangePosition Value) { FOnChangePosition = std::move(Value); }

    // ---- public properties ----
    TEstado Estado() const { return FEstado; }
    std::int32_t PositionAsSec() const { return FPositionAsSec; }
    std::int32_t FadeInDuration() const { return FFadeInDuration; }
    bool IsStreaming() const { return FIsStreaming; }
    void SetIsStreaming(bool Value) { FIsStreaming = Value; }
    bool InternalTimer() const { return FInternalTimer; }
    void SetInternalTimer(bool Value) { FInternalTimer = Value; }
    std::int32_t DurationStreaming() const { return FDurationStreaming; }
    bool IsSignalAudio() const { return FIsSignalAudio; }
    std::int32_t FrequencySignalAudio() const { return FFrequencySignalAudio.load(); }
    DWORD Channel() const { return FBassHandle; }
    DWORD MixHandle() const { return FMixHandle; }
    std::int32_t BassErrorCode() const { return GetBassErrorCode(); }
    std::int32_t MsgErro() const { return FMsgErro; }
    TEfeitoSonoro EfeitoSonoro() const { return FEfeitoSonoro; }
    WORD FlangerLevel() const { return FFlangerLevel; }
    WORD EchoLevel() const { return FEchoLevel; }
    bool EfeitoDX8() const { return FEfeitoDX8; }
    void SetEfeitoDX8(bool Value) { FEfeitoDX8 = Value; }
    bool Mudo() const { return FMudo; }
    bool TalkOverOn() const { return FTalkOverOn; }
    std::int32_t SampleRate() const { return FSampleRate; }
    void SetSampleRate(std::int32_t Value) { FSampleRate = Value; }
    std::int32_t BitRate() const { return FBitRate; }
    void SetBitRate(std::int32_t Value) { FBitRate = Value; }
    WORD Channels() const { return FChannels; }
    void SetChannels(WORD Value) { FChannels = Value; }

    // The hidden message object: the GUI-thread end of the hand-over from the audio layer's
    // threads. Its procedure answers the three message numbers the player handles.
    QObject* MessageHandle() const { return FMessageWindow; }
    int MessageProc(unsigned Msg, DWORD AChannel = 0);

    // The test-tone generator: fills `length` bytes of signed 16-bit mono samples. Runs on the
    // worker thread of the tone stream; it only touches FSinePos.
    static DWORD CALLBACK SignalAudioProc(HSTREAM handle, void* buffer, DWORD length, void* user);

private:
    // ---- private fields (order as declared by the component) ----
    TEstado FEstado;
    std::int32_t FMsgErro = 0;
    QString FStreamName;
    std::int32_t FFadeInDuration = 0;
    float FVolume = 1.0f;
    std::int32_t FPositionAsSec = 0;
    std::unique_ptr<QTimer> TimerFFT;
    std::int32_t FDurationStreaming = 0;
    std::unique_ptr<QTimer> TimerSTREAMING;
    DWORD FMixHandle = 0;
    QObject* FMessageWindow = nullptr;
    BASS_INFO BassInfoParam{};
    std::array<HFX, 18> FEQParams{};
    BASS_DX8_ECHO EchoParam{};
    BASS_DX8_FLANGER FlangerParam{};
    TEfeitoSonoro FEfeitoSonoro = 0;
    HFX FEchoHandle = 0;
    HFX FFlangerHandle = 0;
    bool FEfeitoDX8 = false;
    WORD FEchoLevel = 0;
    WORD FFlangerLevel = 0;
    DWORD FOutputVolume = 0;
    std::atomic<bool> AttribSliding{false};
    TBandOut BandOut{};
    bool FMudo = false;
    bool FTalkOverOn = false;
    BASS_CHANNELINFO ci_scope{};
    TSingleArray Buf_scope;
    std::int32_t FBitRate = 0;
    std::int32_t FSampleRate = 0;
    WORD FChannels = 0;
    TZarpoOnError FOnError;
    TZarpoOnStart FOnStart;
    TZarpoOnStop FOnStop;
    TZarpoOnPause FOnPause;
    TZarpoOnRestart FOnRestart;
    TZarpoNewFFTDataEvent FOnNewFFTData;
    TZarpoFFTDataSpectrumEvent FOnFFTDataSpectrum;
    TZarpoChangePosition FOnChangePosition;

public:
    // ---- public fields ----
    TZarpoPlayer* _FPlayer = nullptr;
    QObject* _FHandleAPP = nullptr;
    QWidget* _PaintBox = nullptr;
    std::unique_ptr<QImage> _BasicBMP;
    std::unique_ptr<QImage> _GaugeTempBMP;
    std::unique_ptr<QImage> _DisplayBar;
    QRect _GaugeRect;
    std::array<float, 25> _PeakValue{};
    std::array<std::int32_t, 25> _PassedCounter{};
    TDevice FDevice = TDevice::Output;
    std::int32_t FDeviceID = 0;
    bool FLooping = false;
    std::int32_t FBufferSize = 500;
    std::int32_t FDeviceID_Speaker = 0;
    bool FInputMute = true;
    DWORD FBassHandle = 0;
    bool FIsStreaming = false;
    bool FInternalTimer = false;
    bool FIsSignalAudio = false;
    // Read by the tone generator on its stream's worker thread.
    std::atomic<std::int32_t> FFrequencySignalAudio{0};
    std::atomic<double> FSinePos{0.0};
    std::unique_ptr<TZarpoSpectrumPropertie> FSpectrumProp;
    TNivelCanal FNivelCanal;

private:
    void Construir(QObject* AOwner);
    void DestruirRecursos();
    void TimerSTREAMINGTimer();
    void TimerFFTTimer();
    void ReadStreamFacts(DWORD h);
    void SelectDevice(const char* initErrorText);
    void PlayFile();
    void PlayNetwork();
    void PlaySignalAudio();
    void PlayFailed(bool setMsgErro);
    void Notify(int Codigo, const QString& Texto);
    void SetGlobalVolumes(DWORD gvol);
    void RestoreGlobalVolumes();
    void StopTimerSTREAMING();
    // Called on the audio layer's notifier thread.
    static void CALLBACK EndSync(HSYNC handle, DWORD channel, DWORD data, void* user);
};
