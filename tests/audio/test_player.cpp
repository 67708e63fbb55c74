// The player component: construction, start-up of the audio library, devices, buffer length,
// the state table with its events, and the text routines.

#include "audiolib.h"
#include "bass.h"
#include "dialogs.h"
#include "test_player_support.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

using namespace PlayerTest;

namespace {

class Player : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dialogs::clearShown();
        useDevice0(1.0);
    }
    Host host;
};

} // namespace

TEST_F(Player, ConstructionValues)
{
    TZarpoPlayer p;
    EXPECT_TRUE(p.Estado() == TEstado::Of(esParado));
    EXPECT_EQ(p.Estado().Bits, 1);
    EXPECT_EQ(p.GetPlayerStatus(), "Parado");
    EXPECT_EQ(p.BufferSize(), 500);
    EXPECT_FLOAT_EQ(p.GetVolume(), 1.0f);
    EXPECT_TRUE(p.FInputMute);
    EXPECT_EQ(p.Device(), TDevice::Output);
    EXPECT_EQ(p.DeviceID(), 0);
    EXPECT_FALSE(p.Looping());
    EXPECT_TRUE(p.StreamName().isEmpty());
    EXPECT_EQ(p.MsgErro(), 0);
    EXPECT_EQ(p.Channel(), 0u);
    ASSERT_NE(p.SpectrumProp(), nullptr);
    EXPECT_EQ(p.SpectrumProp()->DelayFFT(), 25);
    EXPECT_EQ(p.MessageProc(17), 1); // the shutdown query is allowed

    // Constructing again on the same instance: construction values, but the device is kept.
    p.SetBufferSize(152);
    p.SetDevice(TDevice::Input);
    p.FDeviceID = 3;
    p.SetVolume(0.5f);
    QObject owner;
    p.Recriar(&owner);
    EXPECT_EQ(p.BufferSize(), 500);
    EXPECT_FLOAT_EQ(p.GetVolume(), 1.0f);
    EXPECT_EQ(p.Device(), TDevice::Input);
    EXPECT_EQ(p.DeviceID(), 3);
    EXPECT_EQ(p.parent(), &owner);
    EXPECT_NE(p.MessageHandle(), nullptr);
    p.setParent(nullptr); // p lives on the stack: the owner must not delete it
}

// The first start-up of the process starts the library with its options; a later one leaves the
// library alone and only stores what it was given.
TEST_F(Player, InicializarBASSStartsTheLibraryOnlyOnce)
{
    TBass::SetBASSCarregada(false);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 0);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    BASS_SetConfig(BASS_CONFIG_UNNAMED_20000, 5);
    TZarpoPlayer first;
    first.InicializarBASS(&host, nullptr, nullptr, TDevice::Output, 0);
    EXPECT_TRUE(TBass::GetBASSCarregada());
    EXPECT_EQ(first.MsgErro(), 0);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_FLOATDSP), 1u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_PLAYLIST), 1u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 500u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UNNAMED_20000), 0u);
    EXPECT_TRUE(Dialogs::shown().isEmpty()) << Dialogs::shownTexts().join('|').toStdString();
    EXPECT_EQ(first._FPlayer, &first);
    EXPECT_EQ(first._FHandleAPP, &host);

    BASS_SetConfig(BASS_CONFIG_BUFFER, 777);
    TZarpoSpectrumPropertie settings;
    settings.SetDelayFFT(15);
    settings.SetShowPeak(true);
    TZarpoPlayer second;
    second.InicializarBASS(&host, nullptr, &settings, TDevice::Input, -1);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 777u);
    EXPECT_EQ(BASS_GetDevice(), 0u) << "the library must not be freed again";
    EXPECT_EQ(second.DeviceID(), -1);
    EXPECT_EQ(second.Device(), TDevice::Input);
    EXPECT_EQ(second.SpectrumProp()->DelayFFT(), 15);
    EXPECT_TRUE(second.SpectrumProp()->ShowPeak());
    EXPECT_NE(second.SpectrumProp(), &settings);
}

TEST_F(Player, SpectrumSettingsDefaultsSetterRulesAndAssign)
{
    TZarpoSpectrumPropertie s;
    EXPECT_TRUE(s.Enabled());
    EXPECT_EQ(s.BlockWidth(), 3);
    EXPECT_EQ(s.Distance(), 1);
    EXPECT_EQ(s.BlockCount(), 25);
    EXPECT_EQ(s.Limit(), 24);
    EXPECT_EQ(s.ColorBG(), QColor(0, 0, 0));
    EXPECT_EQ(s.ColorPeak(), QColor(128, 128, 128));
    EXPECT_FALSE(s.ShowPeak());
    EXPECT_EQ(s.SpectrumType(), stSpectrum);

    struct Case
    {
        void (TZarpoSpectrumPropertie::*set)(int);
        int (TZarpoSpectrumPropertie::*get)() const;
        int good, bad, fallback;
        const char* warning;
    };
    const Case cases[] = {
        {&TZarpoSpectrumPropertie::SetDelayFFT, &TZarpoSpectrumPropertie::DelayFFT, 50, 51, 15,
         "Intervalo para delay de refresh do espectro entre: 5 à 50 ms"},
        {&TZarpoSpectrumPropertie::SetDistance, &TZarpoSpectrumPropertie::Distance, 2, 0, 1,
         "Distância entre barras: 1 ou 2"},
        {&TZarpoSpectrumPropertie::SetLimit, &TZarpoSpectrumPropertie::Limit, 0, 25, 24,
         "Faixa de intensidade deve ser entre: 0 à 24"},
    };
    for (const Case& c : cases) {
        Dialogs::clearShown();
        (s.*c.set)(c.good);
        EXPECT_EQ((s.*c.get)(), c.good);
        (s.*c.set)(c.good); // the same value again: no check at all
        EXPECT_TRUE(Dialogs::shown().isEmpty());
        (s.*c.set)(c.bad);
        EXPECT_EQ((s.*c.get)(), c.fallback);
        ASSERT_EQ(Dialogs::shown().size(), 1);
        EXPECT_EQ(Dialogs::shown()[0].text, QString::fromUtf8(c.warning));
        EXPECT_EQ(Dialogs::shown()[0].caption, QString::fromUtf8("Atenção!"));
        EXPECT_EQ(Dialogs::shown()[0].icon, Dialogs::Icon::Warning);
    }

    // Assign copies without the checks.
    TZarpoSpectrumPropertie other;
    other.SetBlockCount(99);
    other.SetColorPeak(Qt::red);
    other.SetSpectrumType(stOcilloScope);
    s.Assign(other);
    EXPECT_EQ(s.BlockCount(), 99);
    EXPECT_EQ(s.ColorPeak(), QColor(Qt::red));
    EXPECT_EQ(s.SpectrumType(), stOcilloScope);
    EXPECT_EQ(s.DelayFFT(), 25);
}

TEST_F(Player, SetBufferSizeRules)
{
    TZarpoPlayer p;
    p.SetBufferSize(152);
    EXPECT_EQ(p.BufferSize(), 152);
    EXPECT_EQ(p.GetDeviceBuffer(), 152u);

    p.SetBufferSize(2001);
    EXPECT_EQ(p.BufferSize(), 500);
    EXPECT_EQ(p.GetDeviceBuffer(), 152u) << "an out-of-range value must not reach the library";
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_EQ(Dialogs::shown()[0].text,
              QString::fromUtf8("BufferSize deve ser configurado entre: 152 à 2000 (ms)"));
    EXPECT_EQ(Dialogs::shown()[0].icon, Dialogs::Icon::Warning);

    p.SetBufferSize(-1);
    EXPECT_EQ(p.BufferSize(), 500);
    p.SetBufferSize(0);
    EXPECT_EQ(p.BufferSize(), 0);

    // The value already held leaves the library option alone, even if it changed meanwhile.
    p.SetBufferSize(300);
    BASS_SetConfig(BASS_CONFIG_BUFFER, 700);
    p.SetBufferSize(300);
    EXPECT_EQ(p.GetDeviceBuffer(), 700u);
    EXPECT_EQ(Dialogs::shown().size(), 2);
}

TEST_F(Player, DeviceSettings)
{
    TZarpoPlayer input;
    input.SetDevice(TDevice::Input);
    input.SetDeviceID_Speaker(3);
    EXPECT_EQ(input.FDeviceID_Speaker, 2);
    TZarpoPlayer output;
    output.SetDeviceID_Speaker(3);
    EXPECT_EQ(output.FDeviceID_Speaker, 0);

    // A capture device mute without a device number does nothing; with one it is remembered.
    input.SetDeviceMute(false);
    EXPECT_TRUE(input.FInputMute);
    input.FDeviceID = 5;
    input.SetDeviceMute(false);
    EXPECT_FALSE(input.FInputMute);

    // OutputMixerIN only stores the number; Play on a non-output player touches nothing.
    TZarpoPlayer mixerIn;
    mixerIn.SetDevice(TDevice::OutputMixerIN);
    mixerIn.SetDeviceID(7);
    EXPECT_EQ(mixerIn.DeviceID(), 7);
    EXPECT_EQ(BASS_GetDevice(), 0xFFFFFFFFu);
    mixerIn.SetStreamName(toneWav(1.0));
    mixerIn.Play();
    EXPECT_EQ(mixerIn.Channel(), 0u);
    EXPECT_TRUE(mixerIn.Estado().Contains(esParado));

    // An output player starts and selects its device at once.
    TZarpoPlayer p;
    p.SetDeviceID(0);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    // A device that does not exist is reported (the start-up's False result is not).
    p.SetDeviceID(250);
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_TRUE(Dialogs::shown()[0].text.startsWith(
        "Erro ao atribuir BASS_SetDevice() no método OnPlay() : \r\n"));
    EXPECT_EQ(Dialogs::shown()[0].caption, "Erro");
}

// The system mute of an output player goes to the sound system's mixer; without one the failure
// comes back as a system error. The test points ALSA at an empty configuration so that no real
// mixer of the machine is touched.
TEST_F(Player, OutputMuteFailureRaisesTheSystemError)
{
    TestSupport::TempDir dir;
    QFile conf(dir.file("asound.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.close();
    qputenv("ALSA_CONFIG_PATH", dir.file("asound.conf").toLocal8Bit());
    TZarpoPlayer p;
    EXPECT_THROW(p.SetDeviceMute(true), std::system_error);
    qunsetenv("ALSA_CONFIG_PATH");
}

TEST_F(Player, ErrorShowsTheLibraryErrorAndRaisesOnError)
{
    TZarpoPlayer p;
    EventLog log;
    log.attach(p);
    BASS_ChannelPlay(123456, FALSE); // a handle that does not exist
    EXPECT_EQ(p.GetBassErrorCode(), BASS_ERROR_HANDLE);
    p.Error("Falhou");
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_TRUE(Dialogs::shown()[0].text.startsWith("Falhou\r\nBASS_ERROR_HANDLE"));
    EXPECT_EQ(log.events, QStringList{"error"});
}

TEST_F(Player, StateTableWithItsEvents)
{
    const QString file = toneWav(20.0);
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);

    p->Stop(); // stopped: nothing
    EXPECT_TRUE(log.events.isEmpty());

    p->SetStreamName(file);
    p->Play();
    EXPECT_TRUE(p->Estado().Contains(esTocando));
    EXPECT_EQ(p->GetPlayerStatus(), "Tocando");
    EXPECT_TRUE(waitUntil([&] { return p->Position() > 0; }));
    EXPECT_EQ(p->PlayLength(), 20000u);

    p->Pause();
    EXPECT_TRUE(p->Estado().Contains(esPausado));
    EXPECT_EQ(p->GetPlayerStatus(), "Pausado");
    EXPECT_EQ(p->PlayLength(), 0u);
    EXPECT_EQ(p->Position(), 0u);
    p->SetPosition(0); // ignored: not playing
    p->Pause();        // not playing: nothing
    p->Resume();
    EXPECT_TRUE(p->Estado().Contains(esTocando));
    p->Resume(); // not paused: nothing
    p->Pause();
    p->Stop(); // while paused: stops with its event
    EXPECT_TRUE(p->Estado().Contains(esParado));
    EXPECT_EQ(log.events, (QStringList{"start", "pause", "restart", "pause", "stop"}));

    // The stop notification to the host window.
    spin(20);
    ASSERT_FALSE(host.notices.empty());
    const Host::Notice& n = host.notices.back();
    EXPECT_EQ(n.code, 20);
    EXPECT_TRUE(n.text.contains(QRegularExpression(
        "^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d - \\.STOP\\(\\): \\d+ \\.\\. Componente: P$")))
        << n.text.toStdString();

    // SetParado moves the state without touching the channels or raising events.
    p->SetStreamName(file);
    p->Play();
    const DWORD mix = p->MixHandle();
    p->SetParado();
    EXPECT_TRUE(p->Estado().Contains(esParado));
    EXPECT_EQ(BASS_ChannelIsActive(mix), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(log.count("stop"), 1);
    BASS_ChannelStop(mix);
}

// The end of a source reaches the host as one OnStop on the GUI thread; a notice that arrives
// after the host stopped the player itself raises nothing more.
TEST_F(Player, EndOfSourceRaisesOneStop)
{
    useDevice0(20.0);
    const QString file = toneWav(1.0);
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);

    p->SetStreamName(file);
    p->Play();
    ASSERT_TRUE(waitUntil([&] { return log.count("stop") > 0; }));
    EXPECT_TRUE(p->Estado().Contains(esParado));
    spin(100);
    EXPECT_EQ(log.events, (QStringList{"start", "stop"}));

    // The end notice is queued while the GUI thread is busy; the host stops first.
    log.events.clear();
    p->SetStreamName(file);
    p->Play();
    QThread::msleep(400); // 1 s of sound at 20x ends meanwhile; its notice waits in the queue
    p->Stop();
    spin(200);
    EXPECT_EQ(log.events, (QStringList{"start", "stop"}));

    // The end while paused produces no notice.
    log.events.clear();
    p->SetStreamName(file);
    p->Play();
    p->Pause();
    spin(300);
    EXPECT_EQ(log.events, (QStringList{"start", "pause"}));
    p->Stop();
}

TEST_F(Player, IntToTime)
{
    const struct
    {
        int seconds;
        const char* text;
    } cases[] = {{59, "00:59"}, {60, "01:00"}, {61, "01:01"},  {3600, "00:00"}, {3725, "02:05"},
                 {0, "00:00"},  {-5, "00:00"}, {599, "09:59"}, {600, "10:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(TZarpoPlayer::IntToTime(c.seconds), c.text) << c.seconds;
}

TEST_F(Player, DestroyingAPlayerRaisesNoStopAndDropsItsQueuedNotice)
{
    useDevice0(20.0);
    const QString file = toneWav(1.0);
    int stops = 0;
    {
        auto p = newPlayer(host);
        p->SetOnStop([&](QObject*) { ++stops; });
        p->SetStreamName(file);
        p->Play();
        QThread::msleep(300); // ends, notice queued
    }
    spin(200);
    EXPECT_EQ(stops, 0);
}
