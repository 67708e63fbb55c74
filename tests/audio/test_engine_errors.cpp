// Bad calls fail with the right error code and nothing else happens.

#include "test_engine_support.h"

using namespace EngineTest;

// With no device initialised, every call that needs one fails with BASS_ERROR_INIT.
// BASS_GetVersion still answers, and only its upper 16 bits are compared, so the lower bits may
// change freely.
TEST(EngineErrors, CallsBeforeInitFailWithInit)
{
    // Paired with clearTestOutput at the end, so this test output does not stay set for later
    // tests.
    AudioLayer::setTestOutput(0, {});
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    // Without a current device this returns all ones. The error code check that follows shows that
    // this is a failure and not a device number.
    EXPECT_EQ(BASS_GetDevice(), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_StreamCreate(44100, 1, 0, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_Mixer_StreamCreate(44100, 2, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // The made-up handle is rejected as an unknown handle, not as a missing device, so the handle
    // check does not depend on init.
    EXPECT_FALSE(BASS_ChannelPlay(0x10001, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_INFO info{};
    EXPECT_FALSE(BASS_GetInfo(&info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    AudioLayer::clearTestOutput();
}

// Each test starts with device 0 initialised at 44100 Hz by CapturedDevice::SetUp. TearDown frees
// it only while m_inited is true.
class EngineBadCalls : public CapturedDevice
{
};

TEST_F(EngineBadCalls, EachFailsWithItsCode)
{
    // 0.2 s at 44100 Hz is 8820 stereo frames of 0.5. That is short enough for the END sync at the
    // end of the test to arrive quickly.
    const QString wav = constantWav("dc.wav", 0.5f, 0.2);
    const HSTREAM decode = open(wav, BASS_STREAM_DECODE);
    const HSTREAM played = open(wav, 0);
    ASSERT_NE(decode, 0u);
    ASSERT_NE(played, 0u);
    // The handle is kept after freeing so the cases can use a stale handle.
    const HSTREAM freed = open(wav, 0);
    ASSERT_TRUE(BASS_StreamFree(freed));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, 0);
    const std::u16string missing = m_dir.file("missing.mp3").toStdU16String();
    // 4096 bytes of 'x' have no audio header. This file must give FILEFORM, while the missing file
    // must give FILEOPEN.
    const QString garbagePath = m_dir.file("garbage.wav");
    {
        QFile f(garbagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }

    // call returns true when the call failed in its own way (FALSE, 0 or all ones), and code is
    // the error it must leave behind.
    struct Case
    {
        const char* what;
        std::function<bool()> call; // true when the call reported failure
        int code;
    };
    // Some cases depend on the fixture's state: "init a device twice" needs device 0 already
    // initialised, and the NOPLAY cases need `played` never started. No case frees `played`,
    // `decode` or `mixer`, because later cases use them again.
    const Case cases[] = {
        {"init a device that does not exist",
         [] { return !BASS_Init(999, 44100, 0, nullptr, nullptr); }, BASS_ERROR_DEVICE},
        {"init a device twice", [] { return !BASS_Init(0, 44100, 0, nullptr, nullptr); },
         BASS_ERROR_ALREADY},
        {"init with an impossible rate", [] { return !BASS_Init(0, 10, 0, nullptr, nullptr); },
         BASS_ERROR_FREQ},
        {"select a device that does not exist", [] { return !BASS_SetDevice(999); },
         BASS_ERROR_DEVICE},
        {"unknown option", [] { return BASS_GetConfig(12345) == 0xFFFFFFFFu; }, BASS_ERROR_ILLTYPE},
        {"play a decoding channel", [&] { return !BASS_ChannelPlay(decode, FALSE); },
         BASS_ERROR_DECODE},
        {"pause a decoding channel", [&] { return !BASS_ChannelPause(decode); }, BASS_ERROR_DECODE},
        {"pause what does not play", [&] { return !BASS_ChannelPause(played); }, BASS_ERROR_NOPLAY},
        {"play a freed stream", [&] { return !BASS_ChannelPlay(freed, FALSE); }, BASS_ERROR_HANDLE},
        {"free a freed stream", [&] { return !BASS_StreamFree(freed); }, BASS_ERROR_HANDLE},
        {"set a volume on handle 0",
         [] { return !BASS_ChannelSetAttribute(0, BASS_ATTRIB_VOL, 1); }, BASS_ERROR_HANDLE},
        {"slide an unknown attribute",
         [&] { return !BASS_ChannelSlideAttribute(played, 99, 1, 10); }, BASS_ERROR_ILLTYPE},
        {"add a played stream to a mixer",
         [&] { return !BASS_Mixer_StreamAddChannel(mixer, played, 0); }, BASS_ERROR_DECODE},
        {"add to something that is no mixer",
         [&] { return !BASS_Mixer_StreamAddChannel(played, decode, 0); }, BASS_ERROR_HANDLE},
        {"open a missing file", [&] { return open(m_dir.file("missing.mp3"), 0) == 0; },
         BASS_ERROR_FILEOPEN},
        {"open a file that is no audio", [&] { return open(garbagePath, 0) == 0; },
         BASS_ERROR_FILEFORM},
        {"open from memory",
         [&] { return BASS_StreamCreateFile(TRUE, missing.c_str(), 0, 0, BASS_UNICODE) == 0; },
         BASS_ERROR_NOTAVAIL},
        {"put data into a file stream",
         [&] {
             int x = 0;
             return BASS_StreamPutData(played, &x, 4) == 0xFFFFFFFFu;
         },
         BASS_ERROR_NOTAVAIL},
        {"file position of a mixer",
         [&] { return BASS_StreamGetFilePosition(mixer, BASS_FILEPOS_END) == ~0ull; },
         BASS_ERROR_NOTFILE},
        {"sync of an unknown type",
         [&] { return BASS_ChannelSetSync(played, 77, 0, &SyncCounter::proc, nullptr) == 0; },
         BASS_ERROR_ILLTYPE},
        {"level of a stopped channel", [&] { return BASS_ChannelGetLevel(played) == 0xFFFFFFFFu; },
         BASS_ERROR_NOPLAY},
        {"stream with no channels",
         [] { return BASS_StreamCreate(44100, 0, 0, STREAMPROC_PUSH, nullptr) == 0; },
         BASS_ERROR_FORMAT},
        {"unknown plug-in", [] { return BASS_PluginLoad("nothing.dll", 0) == 0; },
         BASS_ERROR_FILEOPEN},
        {"WASAPI device that does not exist",
         [] { return !BASS_WASAPI_Init(9999, 0, 2, 0, 0.05f, 0.003f, nullptr, nullptr); },
         BASS_ERROR_DEVICE},
        {"WASAPI calls without a device", [] { return !BASS_WASAPI_Start(); }, BASS_ERROR_INIT},
    };
    for (const Case& c : cases) {
        BASS_GetVersion(); // clears the error code
        // Both checks stream the label, so a failure names its case.
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.what;
    }
    // After all that the device still plays.
    SyncCounter end;
    // After every failing call above, `played` must still reach its end exactly once. This shows
    // that none of the failures disturbed the device or the stream.
    BASS_ChannelSetSync(played, BASS_SYNC_END, 0, &SyncCounter::proc, &end);
    ASSERT_TRUE(BASS_ChannelPlay(played, FALSE));
    EXPECT_TRUE(waitFor([&] { return end.calls.load() == 1; }));
}

// The main thread's code is set to HANDLE. The other thread's BASS_GetVersion leaves its own code
// at OK, and after join the main thread still sees HANDLE.
TEST_F(EngineBadCalls, ErrorCodesArePerThread)
{
    EXPECT_FALSE(BASS_ChannelPlay(0, FALSE));
    std::thread([] {
        BASS_GetVersion();
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    }).join();
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Freeing the device must fire the stream's FREE sync once and leave its handle dead. m_inited is
// cleared so TearDown does not free twice. It is set again after the new init so TearDown frees
// that device.
TEST_F(EngineBadCalls, FreeingTheDeviceFreesItsChannelsAndAFreshInitWorks)
{
    const HSTREAM h = open(constantWav("dc.wav", 0.5f, 5.0), 0);
    SyncCounter freed;
    BASS_ChannelSetSync(h, BASS_SYNC_FREE, 0, &SyncCounter::proc, &freed);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(BASS_Free());
    m_inited = false;
    EXPECT_TRUE(waitFor([&] { return freed.calls.load() == 1; }));
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    m_inited = true;
    BASS_INFO info{};
    ASSERT_TRUE(BASS_GetInfo(&info));
    // The new init's rate is reported, not the fixture's 44100.
    EXPECT_EQ(info.freq, 48000u);
    EXPECT_GE(info.dsver, 8u);
    EXPECT_EQ(BASS_GetDevice(), 0u);
}
