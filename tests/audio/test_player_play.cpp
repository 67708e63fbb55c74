// Opening and playing: files, network streams and the test tone, fades and mutes, checked on what
// device 0 really played (captured to WAV).

#include "audiolib.h"
#include "dialogs.h"
#include "httpserver.h"
#include "test_player_support.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace PlayerTest;
using namespace AudioFixtures;

namespace {

class PlayerPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dialogs::clearShown();
        capture = dir.file("capture.wav");
    }
    void TearDown() override { useDevice0(1.0); }

    // Reads the capture; fails the test when there is none.
    void finish()
    {
        ASSERT_TRUE(readCapture(capture, samples, rate, chans));
        ASSERT_EQ(rate, 44100);
        ASSERT_GT(samples.size(), 0u);
    }
    double peak(double from, double to) const
    {
        return peakBetween(samples, rate, chans, from, to);
    }
    double seconds() const { return double(samples.size()) / chans / rate; }
    // The first time at which the peak level (in 10 ms windows) falls below the given level.
    double firstBelow(double level, double after = 0.0) const
    {
        for (double t = after; t < seconds(); t += 0.01)
            if (peak(t, t + 0.01) < level)
                return t;
        return -1.0;
    }

    TestSupport::TempDir dir;
    QString capture;
    Host host;
    std::vector<float> samples;
    int rate = 0;
    int chans = 0;
};

} // namespace

// A file fades in over FadeInDuration (0: full level at once); a network stream always over 3 s.
TEST_F(PlayerPlay, FadeInOfFilesAndNetworkStreams)
{
    const QString file = toneWav(4.0);
    useDevice0(0, capture);
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);
    p->SetStreamName(file);
    p->SetFadeInDuration(0);
    p->Play();
    ASSERT_TRUE(p->Estado().Contains(esTocando));
    EXPECT_EQ(p->MsgErro(), 0);
    EXPECT_EQ(p->SampleRate(), 44100);
    EXPECT_EQ(p->Channels(), 2);
    EXPECT_FALSE(p->IsStreaming());
    // 16-bit stereo WAV: the file size over the duration, in kbit/s.
    EXPECT_EQ(p->BitRate(), int(QFile(file).size() / (4.0 * 125) + 0.5));
    ASSERT_TRUE(waitUntil([&] { return log.count("stop") == 1; }));
    EXPECT_TRUE(host.notices.empty() || host.notices.back().code == 20);
    finish();
    const std::int64_t first = firstNonSilentFrame(samples.data(), samples.size() / chans, chans);
    ASSERT_GE(first, 0);
    const double t0 = double(first) / rate;
    EXPECT_LT(t0, 0.1);
    EXPECT_NEAR(peak(t0, t0 + 0.01), 0.5, 0.02);

    // The same file with a one-second fade-in.
    useDevice0(0, capture);
    p->SetStreamName(file);
    p->SetFadeInDuration(1000);
    p->Play();
    ASSERT_TRUE(waitUntil([&] { return log.count("stop") == 2; }));
    finish();
    EXPECT_NEAR(peak(0.49, 0.51), 0.25, 0.03);
    EXPECT_NEAR(peak(1.5, 1.6), 0.5, 0.02);

    // A network stream ignores FadeInDuration: three seconds.
    TestHttpServer server;
    ASSERT_TRUE(server.listening());
    const QString longFile = toneWav(6.0);
    server.addFile("tone.wav", longFile);
    useDevice0(0, capture);
    host.notices.clear();
    p->SetStreamName(server.url("/file/tone.wav"));
    p->SetFadeInDuration(0);
    p->Play();
    ASSERT_TRUE(p->Estado().Contains(esTocando)) << p->BassErrorCode();
    EXPECT_TRUE(p->IsStreaming());
    EXPECT_EQ(p->MixHandle(), p->Channel());
    spin(20);
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.front().code, 99);
    EXPECT_EQ(host.notices.front().text, ">:> INTERVALO DE ENTRADA: 0");
    ASSERT_TRUE(waitUntil([&] { return log.count("stop") == 3; }, 20000));
    finish();
    const double n0 =
        double(firstNonSilentFrame(samples.data(), samples.size() / chans, chans, 0.0005f)) / rate;
    EXPECT_NEAR(peak(n0 + 1.49, n0 + 1.51), 0.25, 0.03);
    EXPECT_NEAR(peak(n0 + 3.2, n0 + 3.3), 0.5, 0.02);
    EXPECT_EQ(log.events, (QStringList{"start", "stop", "start", "stop", "start", "stop"}));
}

// FadeOut is clamped to 20 s, slides linearly to silence and ends with exactly one OnStop.
TEST_F(PlayerPlay, FadeOutIsClampedAndEndsWithOneStop)
{
    const QString file = toneWav(40.0);
    useDevice0(20.0, capture);
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);
    p->SetStreamName(file);
    p->Play();
    ASSERT_TRUE(p->Estado().Contains(esTocando));
    p->FadeOut(30000);
    EXPECT_TRUE(log.events == QStringList{"start"}) << "FadeOut only queues the slide";
    ASSERT_TRUE(waitUntil([&] { return log.count("stop") > 0; }, 10000));
    spin(200);
    EXPECT_EQ(log.events, (QStringList{"start", "stop"}));
    EXPECT_TRUE(p->Estado().Contains(esParado));
    finish();
    // Linear in volume: from 75 % to 25 % of the level takes half of the 20 s.
    const double t75 = firstBelow(0.5 * 0.75);
    const double t25 = firstBelow(0.5 * 0.25, t75);
    ASSERT_GT(t75, 0.0);
    EXPECT_NEAR(t25 - t75, 10.0, 0.1);
    // Silence from the end of the slide; the 40 s file never reached its end.
    const double tEnd = firstBelow(0.001, t25);
    EXPECT_NEAR(tEnd - t75, 15.0, 0.15);
    EXPECT_LT(seconds(), 39.9);
    EXPECT_LT(peak(tEnd, seconds()), 0.001);
}

// Muting without a slide silences every player of the process through the global volumes.
TEST_F(PlayerPlay, MuteWithoutSlideSilencesEveryPlayer)
{
    const QString file = toneWav(30.0);
    useDevice0(20.0, capture);
    auto a = newPlayer(host, "A");
    auto b = newPlayer(host, "B");
    b->SetStreamName(toneWav(30.0, 440.0, 0.25));
    b->Play();
    a->SetStreamName(file);
    a->Play();
    ASSERT_TRUE(a->Estado().Contains(esTocando) && b->Estado().Contains(esTocando));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 9945u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_MUSIC), 9945u);
    spin(150);
    a->SetMudo(true, 10);
    EXPECT_TRUE(a->Mudo());
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 0u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_MUSIC), 0u);
    a->SetMudo(true, 10); // already muted: nothing
    const DWORD at = a->Position();
    ASSERT_TRUE(waitUntil([&] { return a->Position() > at + 1500; }));
    a->SetMudo(false, 10);
    EXPECT_FALSE(a->Mudo());
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 9945u);
    const DWORD back0 = a->Position();
    ASSERT_TRUE(waitUntil([&] { return a->Position() > back0 + 1500; }));
    a->Stop();
    b->Stop();
    finish();
    // Loud, then a stretch where both players are silent, then both loud again.
    const double quiet = firstBelow(0.001);
    ASSERT_GT(quiet, 0.0);
    EXPECT_GT(peak(0.0, quiet - 0.05), 0.7);
    EXPECT_LT(peak(quiet + 0.1, quiet + 1.0), 0.001);
    double back = -1.0;
    for (double t = quiet; t < seconds(); t += 0.01)
        if (peak(t, t + 0.01) > 0.5) {
            back = t;
            break;
        }
    ASSERT_GT(back, quiet);
    // Both again (0.5 + 0.25 at 99.45 %): b was silenced by a's mute too.
    EXPECT_GT(peak(back + 0.2, back + 1.0), 0.7);
}

// The test tone: the generator's samples, and a URL in StreamName that is never contacted.
TEST_F(PlayerPlay, SignalAudio)
{
    TZarpoPlayer gen;
    const int f = 1000;
    gen.SetFrequencySignalAudio(f);
    useDevice0(0);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    const HSTREAM h =
        BASS_StreamCreate(44100, 1, BASS_STREAM_DECODE, &TZarpoPlayer::SignalAudioProc, &gen);
    ASSERT_NE(h, 0u);
    std::vector<std::int16_t> raw(44100);
    ASSERT_EQ(BASS_ChannelGetData(h, raw.data(), DWORD(raw.size() * 2)), DWORD(raw.size() * 2));
    for (int i : {0, 1, 2, 100, 44099}) // the nearest integer of sin(2 pi pos) x 16384
        EXPECT_EQ(raw[i], std::lrint(std::sin(2 * M_PI * i * (f / 32767.0)) * 16384)) << i;
    std::vector<float> asFloat(raw.begin(), raw.end());
    for (float& v : asFloat)
        v /= 32768.f;
    EXPECT_NEAR(frequency(asFloat.data(), asFloat.size(), 1, 44100), 44100.0 * f / 32767, 0.5);
    EXPECT_NEAR(level(asFloat.data(), asFloat.size(), 1).peak, 0.5, 0.001);
    BASS_StreamFree(h);
    // The phase is never wrapped: it holds at least the cycles of the samples read.
    EXPECT_GE(gen.FSinePos.load(), 44100.0 * f / 32767 - 1e-6);
    gen.SetFrequencySignalAudio(f + 1);
    EXPECT_EQ(gen.FSinePos.load(), 0.0);

    TestHttpServer server;
    ASSERT_TRUE(server.listening());
    server.addFile("tone.wav", toneWav(2.0));
    useDevice0(0, capture);
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);
    p->SetFrequencySignalAudio(8000);
    p->SetIsSignalAudio(true);
    p->SetStreamName(server.url("/file/tone.wav"));
    p->Play();
    ASSERT_TRUE(p->Estado().Contains(esTocando));
    EXPECT_TRUE(p->IsStreaming());
    EXPECT_EQ(p->SampleRate(), 8000); // the facts come from the mixer
    EXPECT_EQ(p->Channels(), 1);
    spin(50);
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.front().code, 99);
    EXPECT_EQ(host.notices.front().text, "INTERVALO DE ENTRADA: 0");
    p->Stop();
    EXPECT_FALSE(p->IsSignalAudio()) << "Stop asks for the tone again before the next Play";
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(log.events, (QStringList{"start", "stop"}));
    finish();
    EXPECT_GT(level(samples.data(), samples.size() / chans, chans).rms, 0.05);

    // A tone whose output cannot start leaves MsgErro as it was; a file sets 3.
    p->SetStreamName(dir.file("missing.wav"));
    p->Play();
    EXPECT_EQ(p->MsgErro(), 3);
    useDevice0(0);
    auto q = newPlayer(host);
    q->SetIsSignalAudio(true); // frequency 0: the mixer cannot be made
    q->Play();
    EXPECT_TRUE(q->Estado().Contains(esParado));
    EXPECT_EQ(q->MsgErro(), 0);
}

// Names and files that cannot be played: stopped, MsgErro 3, no event, no message.
TEST_F(PlayerPlay, SourcesThatCannotBeOpened)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listening());
    server.addFile("tone.wav", toneWav(1.0));
    QFile empty(dir.file("empty.mp3"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile corrupt(dir.file("corrupt.wav"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    QByteArray junk(20000, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919) >> 3);
    corrupt.write("RIFF\x10\0\0\0WAVEjunk", 16);
    corrupt.write(junk);
    corrupt.close();
    const int refused = TestHttpServer::refusedPort();

    const struct
    {
        QString name;
        bool network;
    } cases[] = {
        {dir.file("missing.wav"), false},
        {dir.file("empty.mp3"), false},
        {dir.file("corrupt.wav"), false},
        {QString(), false},
        {dir.path(), false},
        // Schemes are case-sensitive: this is a file name, and the server sees nobody.
        {server.url("/file/tone.wav").replace("http://", "HTTP://"), false},
        {QString("http://127.0.0.1:%1/x.mp3").arg(refused), true},
        {QString("mms://127.0.0.1:%1/x").arg(refused), true},
        {QString("ftp://127.0.0.1:%1/x.mp3").arg(refused), true},
    };
    useDevice0(0);
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);
    for (const auto& c : cases) {
        p->SetStreamName(c.name);
        p->Play();
        EXPECT_TRUE(p->Estado().Contains(esParado)) << c.name.toStdString();
        EXPECT_EQ(p->MsgErro(), 3) << c.name.toStdString();
        EXPECT_EQ(p->IsStreaming(), c.network) << c.name.toStdString();
        EXPECT_NE(p->BassErrorCode(), BASS_OK) << c.name.toStdString();
    }
    spin(50);
    EXPECT_TRUE(log.events.isEmpty()) << log.events.join(',').toStdString();
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    EXPECT_EQ(server.connections(), 0);
}

// The decoder is chosen by the extension in lower case; every name plays.
TEST_F(PlayerPlay, ExtensionsInAnyCaseAndNone)
{
    if (!TestSupport::haveCommand("ffmpeg"))
        GTEST_SKIP() << "ffmpeg command not installed";
    Tone tone;
    tone.seconds = 1.0;
    const struct
    {
        const char* made;
        const char* renamed;
    } cases[] = {{"m4a", "song.M4A"},   {"mp3", "song.MP3"},   {"wav", "song"},
                 {"flac", "song.Flac"}, {"opus", "song.opus"}, {"mp3", "dir.m4a/song.mp3"}};
    useDevice0(20.0);
    auto p = newPlayer(host);
    QDir().mkpath(dir.file("dir.m4a"));
    for (const auto& c : cases) {
        const QString made = toneFile(tone, c.made);
        ASSERT_FALSE(made.isEmpty()) << c.made;
        const QString path = dir.file(c.renamed);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(made, path));
        p->SetStreamName(path);
        p->Play();
        EXPECT_TRUE(p->Estado().Contains(esTocando)) << c.renamed;
        EXPECT_EQ(p->Channels(), 2) << c.renamed;
        EXPECT_GT(p->SampleRate(), 0) << c.renamed;
        EXPECT_EQ(p->DurationAsSec(), 1) << c.renamed;
        p->Stop();
    }
}

// Positions and lengths are those of the decoder feeding the mixer.
TEST_F(PlayerPlay, PositionAndLength)
{
    const QString file = toneWav(5.0);
    useDevice0(1.0);
    auto p = newPlayer(host);
    EXPECT_EQ(p->PositionStr(), "");
    EXPECT_EQ(p->DurationAsSec(), 0);
    EXPECT_EQ(p->TotalLength(), 0);
    EXPECT_EQ(p->SecondsToBytes(1.0), 0);
    p->SetStreamName(file);
    p->Play();
    ASSERT_TRUE(p->Estado().Contains(esTocando));
    EXPECT_EQ(p->PlayLength(), 5000u);
    EXPECT_EQ(p->DurationAsSec(), 5);
    EXPECT_EQ(p->TotalLength(), 5 * 44100 * 2 * 4); // 32-bit float decoder, stereo
    EXPECT_EQ(p->SecondsToBytes(1.0), 44100 * 2 * 4);
    p->SetPosition(3000);
    ASSERT_TRUE(waitUntil([&] { return p->Position() >= 3000; }, 2000));
    EXPECT_LT(p->Position(), 4000u);
    EXPECT_EQ(p->PositionStr(), "00:03");
    EXPECT_EQ(p->PositionAsSec(), 3);
    p->SetPosition(6000); // beyond the length: ignored
    spin(50);
    EXPECT_TRUE(p->Estado().Contains(esTocando));
    EXPECT_LT(p->Position(), 4500u);
    p->Stop();
    EXPECT_EQ(p->PlayLength(), 0u);
}

TEST_F(PlayerPlay, VolumeTalkOverAndPanningBeforeAnySource)
{
    TZarpoPlayer p;
    p.SetTalkOver(toTalkOverOut, 1000, 0.3f);
    EXPECT_FLOAT_EQ(p.GetVolume(), 0.3f);
    EXPECT_FALSE(p.TalkOverOn());
    p.SetPanning(panLeft, 100);
    p.SetVolume(0.8f);
    EXPECT_FLOAT_EQ(p.GetVolume(), 0.8f);
    p.SetTalkOver(toTalkOverIn, 1000, 0.3f);
    EXPECT_FLOAT_EQ(p.GetVolume(), 1.0f);
    EXPECT_TRUE(Dialogs::shown().isEmpty());
}

// Talk-over ducks the playing source to the given level and its volume is the next fade target.
TEST_F(PlayerPlay, TalkOverDucksThePlayingSource)
{
    const QString file = toneWav(10.0);
    useDevice0(20.0, capture);
    auto p = newPlayer(host);
    p->SetStreamName(file);
    p->Play();
    spin(50);
    p->SetTalkOver(toTalkOverOut, 0, 0.5f);
    EXPECT_TRUE(p->TalkOverOn());
    ASSERT_TRUE(waitUntil([&] { return p->Estado().Contains(esParado); }, 5000));
    finish();
    // Full level first, a quarter at the end (0.5 of a 0.5 tone).
    EXPECT_NEAR(peak(0.0, 0.5), 0.5, 0.02);
    EXPECT_NEAR(peak(9.0, 9.9), 0.25, 0.01);
}

// A new Play while a source plays replaces it without OnStop, and the end notice of the released
// channel (a network stream's is sent when it is freed) does not stop its successor.
TEST_F(PlayerPlay, PlayReplacesThePlayingSourceWithoutStop)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listening());
    server.addFile("tone.wav", toneWav(2.0));
    useDevice0(1.0);
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);
    for (const QString& name : {toneWav(5.0), server.url("/endless/tone.wav")}) {
        log.events.clear();
        p->SetStreamName(name);
        p->Play();
        const DWORD first = p->Channel();
        p->Play();
        ASSERT_TRUE(p->Estado().Contains(esTocando)) << name.toStdString();
        EXPECT_NE(p->Channel(), first);
        spin(300);
        EXPECT_TRUE(p->Estado().Contains(esTocando)) << name.toStdString();
        EXPECT_EQ(log.events, (QStringList{"start", "start"})) << name.toStdString();
        p->Stop();
    }
}

// SetFade: a fade-in of 50 ms or more restarts the source at 0 and slides it up; shorter ones
// switch the global volumes of the process at once.
TEST_F(PlayerPlay, SetFadeSlidesOrSwitches)
{
    useDevice0(20.0, capture);
    auto p = newPlayer(host);
    p->SetStreamName(toneWav(20.0));
    p->Play();
    spin(50);
    p->SetFade(fdFadeIn, 5000);
    EXPECT_FALSE(p->Mudo());
    const DWORD at = p->Position();
    ASSERT_TRUE(waitUntil([&] { return p->Position() > at + 7000; }));
    p->SetFade(fdFadeOut, 30);
    EXPECT_TRUE(p->Mudo());
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 0u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_MUSIC), 0u);
    p->SetFade(fdFadeIn, 0);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 9945u);
    p->Stop();
    finish();
    const double jump = firstBelow(0.01);
    ASSERT_GT(jump, 0.0);
    EXPECT_NEAR(peak(jump + 2.49, jump + 2.51), 0.25, 0.03);
    EXPECT_NEAR(peak(jump + 5.5, jump + 6.0), 0.5, 0.02);
}

// The streaming-duration timer of a network stream or tone: notices with code 15 while it plays,
// none after a pause; PlayLength of a streaming source is its duration taken as seconds.
TEST_F(PlayerPlay, StreamingDurationTimer)
{
    useDevice0(1.0);
    auto p = newPlayer(host, "Tom");
    p->SetFrequencySignalAudio(22050);
    p->SetIsSignalAudio(true);
    p->SetInternalTimer(true);
    p->SetDurationStreaming(40);
    p->Play();
    ASSERT_TRUE(p->Estado().Contains(esTocando));
    EXPECT_EQ(p->PlayLength(), 40000u);
    spin(200);
    auto ticks = [&] {
        return std::count_if(host.notices.begin(), host.notices.end(),
                             [](const Host::Notice& n) { return n.code == 15; });
    };
    const auto during = ticks();
    EXPECT_GE(during, 2);
    const Host::Notice& n = *std::find_if(host.notices.begin(), host.notices.end(),
                                          [](const Host::Notice& n) { return n.code == 15; });
    EXPECT_TRUE(n.text.contains(QRegularExpression(
        "^\\d\\d:\\d\\d:\\d\\d - Canal: \\d+ tocou STREAMING completo \\(SHOW\\)\\.  "
        "WM_AVISO_ATUALIZACAO = 1325$")))
        << n.text.toStdString();
    EXPECT_EQ(host.notices.front().text, "INTERVALO DE ENTRADA: 40");
    p->Pause();
    spin(20);
    const auto paused = ticks();
    p->Resume();
    spin(200);
    EXPECT_EQ(ticks(), paused) << "a resumed streaming timer does not fire again";
    p->Stop();
}
