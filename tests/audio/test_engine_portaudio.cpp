// The real PortAudio path. Runs when a JACK server is up (CI starts a dummy one); skipped
// otherwise, because this machine class has no sound card of its own.

#include "test_engine_support.h"
#include "wasapitype.h"


using namespace EngineTest;

namespace {

// The thread sanitizer cannot follow how PortAudio's JACK host hands our objects to its process
// thread (libjack's synchronisation is not instrumented), so every later access looks like a race.
// The same render code is checked under the sanitizer on the no-sound clock (test_engine).
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// True only when the jack_lsp command exists and exits with status 0.
bool jackRunning()
{
    if (!TestSupport::haveCommand("jack_lsp"))
        return false;
    return AudioFixtures::runTool("jack_lsp", {}, nullptr, 5000) == 0;
}

// Scans devices from 1 upward while BASS_GetDeviceInfo succeeds and returns the first whose driver
// text contains "JACK". It returns -1 when none does.
int jackOutputDevice()
{
    BASS_DEVICEINFO info{};
    for (DWORD i = 1; BASS_GetDeviceInfo(i, &info); ++i)
        if (QString::fromUtf8(info.driver).contains("JACK"))
            return static_cast<int>(i);
    return -1;
}

} // namespace

// Each case pairs a device name and direction with the type number wasapiTypeFor must give.
// "system" gives different numbers for input and output, so the direction takes part in the rule.
TEST(EnginePortAudio, WasapiTypeRule)
{
    struct Case
    {
        const char* name;
        bool input;
        int type;
    };
    const Case cases[] = {
        {"HDA Intel PCH: HDMI 0 (hw:0,3)", false, 9},
        {"HDA Intel PCH: ALC892 Digital (hw:0,1)", false, 7},
        {"USB Audio: IEC958 (hw:2,1)", false, 8},
        {"USB Headset: Audio (hw:2,0)", true, 5},
        {"Headphones", false, 3},
        {"Webcam Mic (hw:3,0)", true, 4},
        {"Line In", true, 2},
        {"system", true, 2},
        {"system", false, 1},
        {"RTP sink", false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::wasapiTypeFor(c.name, c.input), c.type) << c.name;
}

TEST(EnginePortAudio, PlaysOnARealDevice)
{
    // The sanitizer check comes first so that no JACK thread is started under it. Without a server
    // the test is skipped instead of failing.
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer cannot follow JACK's uninstrumented threads";
    if (!jackRunning())
        GTEST_SKIP()
            << "no JACK server (start one with: jackd --no-realtime -d dummy -r 44100 -p 256)";
    const int dev = jackOutputDevice();
    // jackOutputDevice gives -1 when nothing matched, so any positive index is a match.
    ASSERT_GT(dev, 0) << "JACK is up but PortAudio lists no JACK output";
    ASSERT_TRUE(BASS_Init(dev, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    BASS_INFO info{};
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    TestSupport::TempDir dir;
    // 44100 / 5 * 2 = 17640 samples, which is 8820 stereo frames, or 200 ms at 44100 Hz.
    std::vector<float> s(44100 / 5 * 2, 0.25f);
    ASSERT_TRUE(AudioFixtures::writeWav(dir.file("dc.wav"), s, 44100, 2, true));
    const std::u16string path = dir.file("dc.wav").toStdU16String();
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE);
    ASSERT_NE(h, 0u);
    SyncCounter end;
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncCounter::proc, &end);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return end.calls.load() == 1; }, 5000));
    // The device's clock paced it: 200 ms of audio took about that long.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
    EXPECT_TRUE(BASS_Free());
}

TEST(EnginePortAudio, WasapiOutputCallsItsProcedure)
{
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer cannot follow JACK's uninstrumented threads";
    if (!jackRunning())
        GTEST_SKIP()
            << "no JACK server (start one with: jackd --no-realtime -d dummy -r 44100 -p 256)";
    // The loop keeps overwriting `out`, so the last non-input endpoint named "system" wins.
    int out = -1;
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
        if (!(info.flags & BASS_WASAPI_DEVICE_INPUT) &&
            QString::fromUtf8(info.name).contains("system"))
            out = static_cast<int>(i);
    if (out < 0)
        GTEST_SKIP() << "no JACK output endpoint";
    // Static so the lambda needs no capture and can convert to a plain function pointer for
    // BASS_WASAPI_Init.
    static std::atomic<int> calls{0};
    // Fills the whole buffer with silence and returns its full length, counting each call.
    auto proc = [](void* buffer, DWORD length, void*) -> DWORD {
        std::memset(buffer, 0, length);
        calls.fetch_add(1);
        return length;
    };
    ASSERT_TRUE(BASS_WASAPI_Init(out, 0, 2, BASS_WASAPI_BUFFER, 0.05f, 0.003f, proc, nullptr))
        << BASS_ErrorGetCode();
    // A second init of the same endpoint must fail with ALREADY and leave the first one working.
    EXPECT_FALSE(BASS_WASAPI_Init(out, 0, 2, BASS_WASAPI_BUFFER, 0.05f, 0.003f, proc, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    BASS_WASAPI_INFO wi{};
    ASSERT_TRUE(BASS_WASAPI_GetInfo(&wi));
    EXPECT_EQ(wi.chans, 2u);
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_SetVolume(BASS_WASAPI_CURVE_WINDOWS, 1.0f));
    ASSERT_TRUE(BASS_WASAPI_SetMute(BASS_WASAPI_VOL_SESSION, FALSE));
    // More than five calls within 3000 ms show that the device keeps pulling data after Start.
    EXPECT_TRUE(waitFor([] { return calls.load() > 5; }, 3000));
    EXPECT_NE(BASS_WASAPI_GetLevel(), 0xFFFFFFFFu);
    EXPECT_TRUE(BASS_WASAPI_Free());
}

namespace {

// Shared by both WASAPI callbacks through their user pointer: capture writes into `push`, and
// output reads from `mixer`. The counters are atomic because the callback threads update them
// while the test thread reads them.
struct LineIn
{
    HSTREAM push = 0;
    HSTREAM mixer = 0;
    std::atomic<int> captured{0};
    std::atomic<int> played{0};
    // Counts only puts that succeeded, and returns 1 either way.
    static DWORD capture(void* buffer, DWORD length, void* user)
    {
        auto* l = static_cast<LineIn*>(user);
        if (BASS_StreamPutData(l->push, buffer, length) != 0xFFFFFFFFu)
            l->captured.fetch_add(1);
        return 1;
    }
    // A failed read returns 0 and is not counted. Otherwise it returns the byte count the mixer
    // produced.
    static DWORD output(void* buffer, DWORD length, void* user)
    {
        auto* l = static_cast<LineIn*>(user);
        const DWORD got = BASS_ChannelGetData(l->mixer, buffer, length);
        if (got == 0xFFFFFFFFu)
            return 0;
        l->played.fetch_add(1);
        return got;
    }
};

} // namespace

TEST(EnginePortAudio, LineInPassesCaptureThroughAPushStreamAndAMixerToAnOutput)
{
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer cannot follow JACK's uninstrumented threads";
    if (!jackRunning())
        GTEST_SKIP()
            << "no JACK server (start one with: jackd --no-realtime -d dummy -r 44100 -p 256)";
    int in = -1, out = -1;
    BASS_WASAPI_DEVICEINFO info{};
    // As above, the last matching endpoint of each direction wins.
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
        if (!QString::fromUtf8(info.name).contains("system"))
            continue;
        if (info.flags & BASS_WASAPI_DEVICE_INPUT)
            in = static_cast<int>(i);
        else
            out = static_cast<int>(i);
    }
    if (in < 0 || out < 0)
        GTEST_SKIP() << "no JACK capture and playback endpoints";
    // The player's line-in path: the library decodes only, the WASAPI devices carry the sound.
    AudioLayer::setTestOutput(0, {});
    ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    LineIn l;
    ASSERT_TRUE(
        BASS_WASAPI_Init(in, 0, 2, BASS_WASAPI_BUFFER, 0.05f, 0.003f, &LineIn::capture, &l));
    BASS_WASAPI_INFO ci{};
    ASSERT_TRUE(BASS_WASAPI_GetInfo(&ci));
    // The push stream takes the capture endpoint's rate and channel count, so the captured bytes
    // are read in their own format. It only decodes because the mixer pulls it.
    l.push = BASS_StreamCreate(ci.freq, ci.chans, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
                               STREAMPROC_PUSH, nullptr);
    ASSERT_NE(l.push, 0u);
    ASSERT_TRUE(
        BASS_WASAPI_Init(out, 0, 2, BASS_WASAPI_BUFFER, 0.05f, 0.003f, &LineIn::output, &l));
    BASS_WASAPI_INFO oi{};
    ASSERT_TRUE(BASS_WASAPI_GetInfo(&oi));
    // The mixer uses the output endpoint's format, so its GetData fills buffers in the layout the
    // output expects.
    l.mixer = BASS_Mixer_StreamCreate(oi.freq, oi.chans, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(
        l.mixer, l.push, BASS_MIXER_CHAN_NORAMPIN | BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_BUFFER));
    // WASAPI calls act on the current device, so each endpoint is selected before its Start.
    // Capture starts before output.
    ASSERT_TRUE(BASS_WASAPI_SetDevice(static_cast<DWORD>(in)));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_SetDevice(static_cast<DWORD>(out)));
    ASSERT_TRUE(BASS_WASAPI_Start());
    // Captured frames travel through the push stream into the mixer, which the output reads.
    EXPECT_TRUE(waitFor(
        [&] {
            // Besides both callbacks running, the push stream's position must advance, which shows
            // the mixer actually consumed captured data.
            return l.captured.load() > 10 && l.played.load() > 10 &&
                   BASS_ChannelGetPosition(l.push, BASS_POS_BYTE) > 0;
        },
        3000));
    // The output is still the current device after its Start, so it is freed first. Capture is
    // then selected again and freed.
    ASSERT_TRUE(BASS_WASAPI_Free()); // output
    ASSERT_TRUE(BASS_WASAPI_SetDevice(static_cast<DWORD>(in)));
    ASSERT_TRUE(BASS_WASAPI_Free()); // capture
    EXPECT_TRUE(BASS_StreamFree(l.mixer));
    // The library is freed only after both WASAPI endpoints stop calling into it.
    EXPECT_TRUE(BASS_Free());
    AudioLayer::clearTestOutput();
}
