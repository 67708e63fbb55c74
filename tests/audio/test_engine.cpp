// What the engine plays, checked on the captured output of the no-sound device running as fast
// as the decoders allow (sample-exact and independent of the machine's speed).

#include "test_engine_support.h"

using namespace EngineTest;

namespace {

class Engine : public CapturedDevice
{
};

// The player's file path: a float decoder, silent, added auto-free to a mixer that ends with it.
struct FilePath
{
    HSTREAM source = 0;
    HSTREAM mixer = 0;
    SyncCounter mixerEnd;
    SyncCounter sourceFree;
};

void buildFilePath(FilePath& p, HSTREAM source)
{
    p.source = source;
    ASSERT_NE(p.source, 0u) << BASS_ErrorGetCode();
    p.mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_MIXER_END | BASS_MIXER_POSEX);
    ASSERT_NE(p.mixer, 0u);
    ASSERT_NE(BASS_ChannelSetSync(p.mixer, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &SyncCounter::proc,
                                  &p.mixerEnd),
              0u);
    ASSERT_NE(BASS_ChannelSetSync(p.source, BASS_SYNC_FREE, 0, &SyncCounter::proc, &p.sourceFree),
              0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(p.source, BASS_ATTRIB_VOL, 0.0f));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(p.mixer, p.source,
                                            BASS_MIXER_CHAN_NORAMPIN | BASS_STREAM_AUTOFREE |
                                                BASS_MIXER_CHAN_BUFFER));
    ASSERT_TRUE(BASS_ChannelSetPosition(p.mixer, 0, BASS_POS_BYTE));
}

constexpr DWORD kFileFlags =
    BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_FX;

} // namespace

TEST_F(Engine, FadeInIsLinearInSampleTimeAndMixerEndsOnceWithItsAutoFreeSource)
{
    FilePath p;
    buildFilePath(p, open(constantWav("dc.wav", 0.5f, 1.0), kFileFlags));
    // Slide issued before the first block: it starts exactly at the first frame.
    ASSERT_TRUE(BASS_ChannelSlideAttribute(p.source, BASS_ATTRIB_VOL, 1.0f, 500));
    ASSERT_TRUE(BASS_ChannelPlay(p.mixer, FALSE));
    ASSERT_TRUE(waitFor([&] { return p.mixerEnd.calls.load() > 0; }));
    ASSERT_TRUE(waitFor([&] { return p.sourceFree.calls.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.mixerEnd.calls.load(), 1);
    EXPECT_EQ(p.mixerEnd.lastChannel.load(), p.mixer);
    EXPECT_EQ(p.sourceFree.calls.load(), 1);
    EXPECT_EQ(BASS_ChannelIsActive(p.source), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE); // auto-freed
    EXPECT_EQ(BASS_ChannelIsActive(p.mixer), static_cast<DWORD>(BASS_ACTIVE_STOPPED));

    const std::vector<float> s = capture();
    ASSERT_GE(s.size() / 2, 44100u);
    const std::size_t slide = 22050; // 500 ms at 44100 Hz
    for (std::size_t i : {0ul, 1ul, 100ul, 5000ul, 11025ul, 22000ul, 22049ul})
        EXPECT_NEAR(s[2 * i], 0.5 * (i + 1) / slide, 1e-4) << "frame " << i;
    for (std::size_t i = slide; i < 44100; i += 997)
        EXPECT_NEAR(s[2 * i + 1], 0.5, 1e-6) << "frame " << i;
    // The source lasted exactly one second; what follows (the rest of the last period) is silence.
    for (std::size_t i = 44100; i < s.size() / 2; ++i)
        ASSERT_EQ(s[2 * i], 0.0f) << "frame " << i;
}

TEST_F(Engine, SlideToMinusOneFadesToSilenceStopsAndEndsTheMixerOnce)
{
    FilePath p;
    buildFilePath(p, open(constantWav("dc.wav", 0.5f, 3.0), kFileFlags));
    ASSERT_TRUE(BASS_ChannelSetAttribute(p.source, BASS_ATTRIB_VOL, 1.0f));
    ASSERT_TRUE(BASS_ChannelSlideAttribute(p.source, BASS_ATTRIB_VOL, -1.0f, 200));
    ASSERT_TRUE(BASS_ChannelPlay(p.mixer, FALSE));
    ASSERT_TRUE(waitFor([&] { return p.mixerEnd.calls.load() > 0; }));
    ASSERT_TRUE(waitFor([&] { return p.sourceFree.calls.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.mixerEnd.calls.load(), 1);
    EXPECT_EQ(p.sourceFree.calls.load(), 1);

    const std::vector<float> s = capture();
    const std::size_t fade = 8820; // 200 ms
    ASSERT_GE(s.size() / 2, fade);
    // Set and slide reached the engine together: the fade starts from the set value, 1.0.
    EXPECT_NEAR(s[0], 0.5 * (1.0 - 1.0 / fade), 1e-4);
    EXPECT_NEAR(s[2 * 4410], 0.25, 1e-3);
    // Silence after the fade, and the mixer stopped well before the source's 3 seconds.
    for (std::size_t i = fade; i < s.size() / 2; ++i)
        ASSERT_EQ(s[2 * i], 0.0f) << "frame " << i;
    EXPECT_LT(s.size() / 2, fade + 2048);
}

TEST_F(Engine, TwoChannelsMixAndEachEndsOnItsOwn)
{
    HSTREAM a = open(constantWav("a.wav", 0.25f, 0.5), BASS_SAMPLE_FLOAT);
    HSTREAM b = open(constantWav("b.wav", 0.5f, 1.0), 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    SyncCounter endA, endB;
    BASS_ChannelSetSync(a, BASS_SYNC_END, 0, &SyncCounter::proc, &endA);
    BASS_ChannelSetSync(b, BASS_SYNC_END, 0, &SyncCounter::proc, &endB);
    // Hold the output so both start in the same block.
    ASSERT_TRUE(BASS_Stop());
    ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(waitFor([&] { return endA.calls.load() == 1 && endB.calls.load() == 1; }));
    const std::vector<float> s = capture();
    const std::size_t start = firstAbove(s, 0.1f);
    ASSERT_GE(s.size() / 2, start + 44100);
    EXPECT_NEAR(s[2 * (start + 100)], 0.75, 1e-4);
    EXPECT_NEAR(s[2 * (start + 22049) + 1], 0.75, 1e-4);
    EXPECT_NEAR(s[2 * (start + 22050)], 0.5, 1e-4);
    EXPECT_NEAR(s[2 * (start + 44099) + 1], 0.5, 1e-4);
    EXPECT_EQ(s[2 * (start + 44100)], 0.0f);
}

TEST_F(Engine, PanPlacesAMonoSourceBetweenTheSpeakers)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    const Case cases[] = {
        {-1.f, 0.5f, 0.f}, {0.f, 0.5f, 0.5f}, {1.f, 0.f, 0.5f}, {0.5f, 0.25f, 0.5f}};
    const QString wav = constantWav("mono.wav", 0.5f, 0.1, 1);
    for (const Case& c : cases) {
        HSTREAM h = open(wav, BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, c.pan));
        SyncCounter end;
        BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncCounter::proc, &end);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        ASSERT_TRUE(waitFor([&] { return end.calls.load() == 1; }));
        BASS_StreamFree(h);
    }
    const std::vector<float> s = capture();
    // Each case played 4410 frames; they follow one another in the capture (the accelerated
    // clock stands still between them), each rounded up to whole 256-frame periods.
    std::size_t at = 0;
    for (const Case& c : cases) {
        while (at < s.size() / 2 && s[2 * at] == 0.f && s[2 * at + 1] == 0.f)
            ++at;
        ASSERT_LT(at + 2000, s.size() / 2);
        EXPECT_NEAR(s[2 * (at + 2000)], c.left, 1e-5) << "pan " << c.pan;
        EXPECT_NEAR(s[2 * (at + 2000) + 1], c.right, 1e-5) << "pan " << c.pan;
        at += 4410;
    }
}

TEST_F(Engine, PauseHoldsThePositionAndResumeContinuesWithoutAGap)
{
    // Long enough that the accelerated clock is still playing it when the test pauses it.
    const std::size_t frames = 44100 * 20;
    const float step = 1.0f / 1048576.0f;
    HSTREAM h = open(rampWav("ramp.wav", frames, step), BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    SyncCounter end;
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncCounter::proc, &end);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 8000; }));
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a period in flight finishes
    const QWORD held = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), held);
    EXPECT_EQ(held % 8, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return end.calls.load() == 1; }));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), frames * 8);

    // The clock may have played a silent period while the pause took effect; what the channel
    // played is the ramp itself, nothing lost and nothing repeated.
    const std::vector<float> s = capture();
    std::vector<float> played;
    for (std::size_t i = 0; i < s.size() / 2; ++i)
        if (s[2 * i] != 0.f)
            played.push_back(s[2 * i]);
    ASSERT_EQ(played.size(), frames);
    for (std::size_t i = 0; i < frames; ++i)
        ASSERT_NEAR(played[i], static_cast<float>(i + 1) * step, 1e-7) << "frame " << i;
}

TEST_F(Engine, GlobalStreamVolumeScalesEveryChannel)
{
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 2500));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 2500u);
    HSTREAM h = open(constantWav("dc.wav", 0.8f, 0.2), BASS_SAMPLE_FLOAT);
    SyncCounter end;
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncCounter::proc, &end);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return end.calls.load() == 1; }));
    const std::vector<float> s = capture();
    const std::size_t start = firstAbove(s, 0.01f);
    ASSERT_GT(s.size() / 2, start + 4000);
    // The device ramps from its previous global volume over its first block, then holds.
    EXPECT_NEAR(s[2 * (start + 4000)], 0.2, 1e-5);
}

namespace {

// The program's test-tone generator: 16-bit mono samples of a sine, as a stream procedure.
struct ToneProc
{
    double phase = 0;
    double step = 0;
    std::atomic<int> calls{0};
    static DWORD proc(HSTREAM, void* buffer, DWORD length, void* user)
    {
        auto* t = static_cast<ToneProc*>(user);
        auto* out = static_cast<std::int16_t*>(buffer);
        for (DWORD i = 0; i < length / 2; ++i) {
            out[i] =
                static_cast<std::int16_t>(std::nearbyint(std::sin(2 * M_PI * t->phase) * 16384));
            t->phase += t->step;
        }
        t->calls.fetch_add(1);
        return length;
    }
};

} // namespace

TEST_F(Engine, ProcedureStreamFeedsAMixerAtAnotherRateAndChannelCount)
{
    // As the player builds its test tone: a 44100 Hz mono procedure stream in a mono mixer; here
    // the mixer runs at 22050 Hz, so the device hears the tone converted twice.
    ToneProc tone;
    tone.step = 441.0 / 44100.0;
    HSTREAM src = BASS_StreamCreate(44100, 1, BASS_STREAM_DECODE, &ToneProc::proc, &tone);
    ASSERT_NE(src, 0u);
    HSTREAM mix = BASS_Mixer_StreamCreate(22050, 1, BASS_MIXER_END);
    ASSERT_NE(mix, 0u);
    ASSERT_TRUE(
        BASS_Mixer_StreamAddChannel(mix, src, BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_BUFFER));
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(mix, &info));
    EXPECT_EQ(info.freq, 22050u);
    EXPECT_EQ(info.chans, 1u);
    ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(mix, BASS_POS_BYTE) > 22050 * 2; }));
    BASS_ChannelStop(mix);
    const std::vector<float> s = capture();
    const std::size_t start = firstAbove(s, 0.05f);
    ASSERT_GT(s.size() / 2, start + 30000);
    const float* w = s.data() + 2 * (start + 1000);
    EXPECT_NEAR(AudioFixtures::frequency(w, 20000, 2, 44100, 0), 441.0, 1.0);
    const auto l = AudioFixtures::level(w, 20000, 2, 0);
    const auto r = AudioFixtures::level(w, 20000, 2, 1);
    EXPECT_NEAR(l.peak, 0.5, 0.01);
    EXPECT_NEAR(r.peak, l.peak, 1e-6); // mono spread to both speakers
    EXPECT_GT(tone.calls.load(), 0);
}

TEST_F(Engine, PushStreamPlaysWhatWasPutAndEndsTheMixer)
{
    HSTREAM push = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
                                     STREAMPROC_PUSH, nullptr);
    ASSERT_NE(push, 0u);
    HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, BASS_MIXER_END | BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(
        BASS_Mixer_StreamAddChannel(mix, push, BASS_MIXER_CHAN_NORAMPIN | BASS_STREAM_AUTOFREE));
    SyncCounter end;
    BASS_ChannelSetSync(mix, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &SyncCounter::proc, &end);
    std::vector<float> data(4410 * 2, 0.3f);
    EXPECT_EQ(BASS_StreamPutData(push, data.data(), static_cast<DWORD>(data.size() * 4)),
              static_cast<DWORD>(data.size() * 4));
    EXPECT_NE(BASS_StreamPutData(push, data.data(),
                                 static_cast<DWORD>(data.size() * 4) | BASS_STREAMPROC_END),
              0xFFFFFFFFu);
    ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
    ASSERT_TRUE(waitFor([&] { return end.calls.load() == 1; }));
    const std::vector<float> s = capture();
    const std::size_t start = firstAbove(s, 0.1f);
    EXPECT_EQ(start, 0u);
    EXPECT_NEAR(s[2 * 8819], 0.3, 1e-6);
    EXPECT_EQ(s[2 * 8820], 0.0f);
}

TEST_F(Engine, AutoFreeStreamStoppedByASlideFiresItsFreeSyncOnce)
{
    // The network-stream path: played directly, auto-free, FREE sync.
    HSTREAM h = open(constantWav("dc.wav", 0.5f, 2.0), BASS_STREAM_AUTOFREE);
    ASSERT_NE(h, 0u);
    SyncCounter freed;
    BASS_ChannelSetSync(h, BASS_SYNC_FREE, 0, &SyncCounter::proc, &freed);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, -1.f, 100));
    ASSERT_TRUE(waitFor([&] { return freed.calls.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(freed.calls.load(), 1);
    EXPECT_FALSE(BASS_StreamFree(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    const std::vector<float> s = capture();
    EXPECT_LT(s.size() / 2, 4410u + 1024u); // stopped after the fade, long before 2 s
    EXPECT_EQ(s[s.size() - 2], 0.0f);
}
