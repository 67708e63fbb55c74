// TZarpoPlayer: stop, pause, resume, fades, mute, talk-over, panning, volume, position and length.

#include "zarpoplayer.h"

#include "clock.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Upper bound for every slide length in this file; clampSlide turns 30000 ms into 20000 ms and
// leaves 800 ms as it is.
constexpr DWORD kMaxSlideMs = 20000;
constexpr DWORD kGlobalVolumeFactor = 39; // 255 x 39 = 9945 of 10000

DWORD clampSlide(DWORD ms)
{
    return std::min(ms, kMaxSlideMs);
}

} // namespace

// The music and stream settings always take the same value, so both kinds of channel follow one
// level.
void TZarpoPlayer::SetGlobalVolumes(DWORD gvol)
{
    BASS_SetConfig(BASS_CONFIG_GVOL_MUSIC, gvol);
    BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, gvol);
}

void TZarpoPlayer::RestoreGlobalVolumes()
{
    // The same two steps as the original start-up: the base first, then the base times 39.
    SetGlobalVolumes(FOutputVolume);
    // With an output volume of 255 this stores 9945; the value from the previous call is replaced
    // at once.
    SetGlobalVolumes(FOutputVolume * kGlobalVolumeFactor);
}

// A second call returns at once, because the state is already esParado; the log line, the timers
// and OnStop come only after both handles are freed.
void TZarpoPlayer::Stop()
{
    if (FEstado.Contains(esParado))
        return;
    // For an input device, the internal timer and streaming flags are cleared and the speaker's
    // WASAPI device is selected and freed.
    if (FDevice == TDevice::Input) {
        FInternalTimer = false;
        FIsStreaming = false;
        BASS_WASAPI_SetDevice(static_cast<DWORD>(FDeviceID_Speaker));
        BASS_WASAPI_Free();
    }
    // Each handle's volume goes to 0 before it is stopped and freed, and the source is released
    // before the mixer.
    BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f);
    BASS_ChannelSetAttribute(FMixHandle, BASS_ATTRIB_VOL, 0.0f);
    BASS_ChannelStop(FBassHandle);
    BASS_StreamFree(FBassHandle);
    BASS_ChannelStop(FMixHandle);
    BASS_StreamFree(FMixHandle);
    FIsSignalAudio = false;
    // The state is set before the destroying check, so a player being destroyed still reads as
    // stopped.
    FEstado = TEstado::Of(esParado);

    // While being destroyed, no timer is touched and no OnStop is raised.
    if (Destroying())
        return;
    // The timers go first: the stop handler may free this player.
    if (FOnFFTDataSpectrum && TimerFFT)
        TimerFFT->stop();
    if (_FPlayer && _FPlayer->TimerSTREAMING && _FPlayer->TimerSTREAMING->isActive())
        _FPlayer->StopTimerSTREAMING();
    if (FOnStop) {
        const QDateTime now = Clock::now();
        // Logs at level 20 a line such as "14:03:07:125 - .STOP(): 42 .. Componente: name", where
        // the number is the handle value just freed.
        Notify(20, now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(':') +
                       now.toString(QStringLiteral("zzz")) + QStringLiteral(" - .STOP(): ") +
                       QString::number(FBassHandle) + QStringLiteral(" .. Componente: ") +
                       objectName());
        // The handler is copied to a local first, so the call does not depend on the member if the
        // player is freed inside it.
        const TZarpoOnStop handler = FOnStop;
        handler(this);
    }
}

// Only a playing player pauses, and not while _FPlayer is being destroyed; the timers stop and
// OnPause fires even if BASS refuses the pause and the state stays esTocando.
void TZarpoPlayer::Pause()
{
    if (!FEstado.Contains(esTocando) || (_FPlayer && _FPlayer->Destroying()))
        return;
    if (BASS_ChannelPause(FMixHandle))
        FEstado = TEstado::Of(esPausado);
    if (FOnFFTDataSpectrum && TimerFFT)
        TimerFFT->stop();
    if (TimerSTREAMING && TimerSTREAMING->isActive())
        StopTimerSTREAMING();
    if (FOnPause) {
        const TZarpoOnPause handler = FOnPause;
        handler();
    }
}

// Only a paused player resumes; the mixer restarts without resetting its position, and on failure
// the state stays esPausado with no timer or event started.
void TZarpoPlayer::Resume()
{
    if (!FEstado.Contains(esPausado) || (_FPlayer && _FPlayer->Destroying()))
        return;
    if (!BASS_ChannelPlay(FMixHandle, FALSE))
        return;
    FEstado = TEstado::Of(esTocando);
    // Pause set the streaming timer's interval to 0, so a resumed one does not fire again.
    if (FInternalTimer && TimerSTREAMING && TimerSTREAMING->interval() > 0)
        TimerSTREAMING->start();
    if (FOnFFTDataSpectrum && TimerFFT)
        TimerFFT->start();
    if (FOnRestart) {
        const TZarpoOnRestart handler = FOnRestart;
        handler();
    }
}

// Marks the player stopped without freeing any handle or raising OnStop.
void TZarpoPlayer::SetParado()
{
    if (!FEstado.Contains(esParado))
        FEstado = TEstado::Of(esParado);
}

// Without a message window nothing is queued and the fade never happens.
void TZarpoPlayer::FadeOut(DWORD AFadeOutMS)
{
    const DWORD ms = clampSlide(AFadeOutMS);
    if (!FMessageWindow)
        return;
    // Runs when the GUI thread next serves queued requests. A slide to -1 fades the source out
    // and stops it; for a file the mixer then ends, and its end notice brings Stop and OnStop.
    QPointer<TZarpoPlayer> self(this);
    // The QPointer lets the queued call notice that the player was deleted before it ran and skip
    // the slide.
    QMetaObject::invokeMethod(
        FMessageWindow,
        [self, ms] {
            if (self)
                BASS_ChannelSlideAttribute(self->FBassHandle, BASS_ATTRIB_VOL, -1.0f, ms);
        },
        Qt::QueuedConnection);
}

// The length picks between a slide and an immediate switch: 40 ms, or no source handle, switches
// at once; 50 ms or more slides.
void TZarpoPlayer::SetFade(TFade AFade, DWORD FadeInOutMS)
{
    const DWORD ms = clampSlide(FadeInOutMS);
    switch (AFade) {
    case fdFadeOut:
        FMudo = true;
        if (FBassHandle != 0 && ms >= 50) {
            // AttribSliding makes SetPosition wait until this slide has ended.
            AttribSliding.store(true);
            BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f, ms);
        } else {
            BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f);
            // The immediate fade-out also silences every channel through the global volumes, which
            // the immediate fade-in restores.
            SetGlobalVolumes(0);
        }
        break;
    case fdFadeIn:
        FMudo = false;
        if (FBassHandle != 0 && ms >= 50) {
            // The fade-in always starts from silence, whatever the volume was.
            BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f);
            BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, 1.0f, ms);
        } else {
            RestoreGlobalVolumes();
            BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 1.0f);
        }
        break;
    }
}

// Returns when the state is already the one asked for, so a repeated call has no effect.
void TZarpoPlayer::SetMudo(bool AStatusMudo, DWORD FadeInOutMS)
{
    const DWORD ms = clampSlide(FadeInOutMS);
    if (AStatusMudo == FMudo)
        return;
    FMudo = AStatusMudo;
    // The length only chooses between a slide and an immediate switch; a slide lasts 500 ms.
    if (AStatusMudo) {
        if (FBassHandle != 0 && ms >= 50) {
            AttribSliding.store(true);
            BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f, 500);
        } else {
            // The global volumes belong to the process: every player falls silent.
            SetGlobalVolumes(0);
            BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f);
        }
    } else {
        // Unmuting restores the global volumes on both paths, since an immediate mute may have set
        // them to 0.
        RestoreGlobalVolumes();
        if (FBassHandle != 0 && ms >= 50) {
            BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 0.0f);
            BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, 1.0f, 500);
        } else {
            BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, 1.0f);
        }
    }
}

void TZarpoPlayer::SetFadeInDuration(std::int32_t Value)
{
    if (Value != FFadeInDuration)
        FFadeInDuration = Value;
}

// Applies the value to the source channel at once, without a slide; an equal value is ignored.
// SetTalkOver also writes FVolume without coming here.
void TZarpoPlayer::SetVolume(float Volume)
{
    if (Volume == FVolume)
        return;
    FVolume = Volume;
    BASS_ChannelSetAttribute(FBassHandle, BASS_ATTRIB_VOL, Volume);
}

float TZarpoPlayer::GetVolume() const
{
    return FVolume;
}

// FVolume follows the target even with no source handle; FTalkOverOn and the slide change only
// when a handle exists.
void TZarpoPlayer::SetTalkOver(TTalkOver ATalkOver, DWORD AFadeMS, float AVolume)
{
    const DWORD ms = clampSlide(AFadeMS);
    switch (ATalkOver) {
    case toTalkOverOut:
        FVolume = AVolume;
        if (FBassHandle != 0) {
            FTalkOverOn = true;
            BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, AVolume, ms);
        }
        break;
    case toTalkOverIn:
        FVolume = 1.0f;
        if (FBassHandle != 0) {
            FTalkOverOn = false;
            BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_VOL, 1.0f, ms);
        }
        break;
    }
}

// Maps center, left and right to pan 0, -1 and 1, sliding there over the clamped time.
void TZarpoPlayer::SetPanning(TPanning APanning, DWORD AFadeMS)
{
    if (FBassHandle == 0)
        return;
    float pan = 0.0f;
    switch (APanning) {
    case panCenter:
        pan = 0.0f;
        break;
    case panLeft:
        pan = -1.0f;
        break;
    case panRight:
        pan = 1.0f;
        break;
    }
    BASS_ChannelSlideAttribute(FBassHandle, BASS_ATTRIB_PAN, pan, clampSlide(AFadeMS));
}

// Returns 0 unless playing. A streaming duration of 30 is converted to bytes and back, giving
// 30000 ms; for a file, a failed length query (-1) gives 0. A length worth 12.3456 s returns
// 12346.
DWORD TZarpoPlayer::PlayLength()
{
    if (!FEstado.Contains(esTocando))
        return 0;
    std::int64_t bytes = 0;
    if (FIsStreaming) {
        // The streaming duration taken as seconds.
        bytes = SecondsToBytes(FDurationStreaming);
    } else {
        const QWORD len = BASS_ChannelGetLength(FBassHandle, BASS_POS_BYTE);
        bytes = len == static_cast<QWORD>(-1) ? 0 : static_cast<std::int64_t>(len);
    }
    if (bytes <= 0)
        return 0;
    const float seconds =
        static_cast<float>(BASS_ChannelBytes2Seconds(FBassHandle, static_cast<QWORD>(bytes)));
    if (seconds <= 0.0f)
        return 0;
    return static_cast<DWORD>(std::lround(seconds * 1000.0f));
}

// Returns 0 when not playing, on a failed query or at byte 0; otherwise it rounds like PlayLength.
DWORD TZarpoPlayer::Position()
{
    if (!FEstado.Contains(esTocando))
        return 0;
    const QWORD pos = BASS_ChannelGetPosition(FBassHandle, BASS_POS_BYTE);
    if (pos == static_cast<QWORD>(-1) || pos == 0)
        return 0;
    const float seconds = static_cast<float>(BASS_ChannelBytes2Seconds(FBassHandle, pos));
    if (seconds <= 0.0f)
        return 0;
    return static_cast<DWORD>(std::lround(seconds * 1000.0f));
}

// Value is in ms. Because PlayLength is 0 unless playing, any target above 0 is ignored while
// paused or stopped.
void TZarpoPlayer::SetPosition(DWORD Value)
{
    if (Value > PlayLength())
        return;
    // A mute or fade-out slide in progress finishes first; the flag drops once the layer no
    // longer reports the volume sliding.
    if (!FMudo) {
        // The loop blocks the calling thread, polling every 20 ms; when muted it is skipped and
        // the flag is left as it is.
        while (AttribSliding.load()) {
            if (!BASS_ChannelIsSliding(FBassHandle, BASS_ATTRIB_VOL)) {
                AttribSliding.store(false);
                break;
            }
            QThread::msleep(20);
        }
    }
    // 1500 ms becomes 1.5 s, then bytes, for the seek on the source channel.
    if (FEstado.Contains(esTocando))
        BASS_ChannelSetPosition(FBassHandle, BASS_ChannelSeconds2Bytes(FBassHandle, Value / 1000.0),
                                BASS_POS_BYTE);
}

// Unlike Position, works in any state that has a handle; it rounds to whole seconds, caches them
// in FPositionAsSec and formats them as mm:ss.
QString TZarpoPlayer::PositionStr()
{
    if (FBassHandle == 0)
        return QString();
    const double seconds =
        BASS_ChannelBytes2Seconds(FBassHandle, BASS_ChannelGetPosition(FBassHandle, BASS_POS_BYTE));
    FPositionAsSec = static_cast<std::int32_t>(std::lround(seconds));
    return IntToTime(FPositionAsSec);
}

// Length of the source channel in whole seconds, rounded; 0 with no handle.
std::int32_t TZarpoPlayer::DurationAsSec() const
{
    if (FBassHandle == 0)
        return 0;
    const double seconds =
        BASS_ChannelBytes2Seconds(FBassHandle, BASS_ChannelGetLength(FBassHandle, BASS_POS_BYTE));
    return static_cast<std::int32_t>(std::lround(seconds));
}

// Raw byte length; a failed query's all-ones value reads as -1 here.
std::int64_t TZarpoPlayer::TotalLength() const
{
    if (FBassHandle == 0)
        return 0;
    return static_cast<std::int64_t>(BASS_ChannelGetLength(FBassHandle, BASS_POS_BYTE));
}

// Keeps only the low 32 bits of the byte count, read as signed; returns 0 while stopped.
std::int32_t TZarpoPlayer::SecondsToBytes(double ASegundos) const
{
    if (FEstado.Contains(esParado))
        return 0;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(FBassHandle, ASegundos);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes & 0xFFFFFFFFu));
}

// Hours are dropped: 3725 s gives minutes 62 - 60 = 2 and seconds 5, so "02:05". Zero or a
// negative value gives "00:00".
QString TZarpoPlayer::IntToTime(std::int32_t IntTime)
{
    if (IntTime <= 0)
        return QStringLiteral("00:00");
    const std::int32_t minutes = IntTime / 60 - (IntTime / 3600) * 60;
    const std::int32_t seconds = IntTime % 60;
    auto two = [](std::int32_t v) {
        return (v < 10 ? QStringLiteral("0") : QString()) + QString::number(v);
    };
    return two(minutes) + QLatin1Char(':') + two(seconds);
}

// The same value also becomes the streaming timer's interval when that timer exists.
void TZarpoPlayer::SetDurationStreaming(std::int32_t Value)
{
    FDurationStreaming = Value;
    if (TimerSTREAMING)
        TimerSTREAMING->setInterval(Value);
}
