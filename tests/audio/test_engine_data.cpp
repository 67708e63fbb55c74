// Positions, lengths and the data calls (samples, FFT, levels).

#include "test_engine_support.h"

using namespace EngineTest;

namespace {

class EngineData : public CapturedDevice
{
protected:
    // Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros need a function
    // returning void. A failed write is reported here, and the path is still returned, so the
    // caller's open then fails on its own.
    QString sine(const QString& name, double hz, double seconds, double level = 0.5)
    {
        AudioFixtures::Tone t;
        t.frequency = hz;
        t.seconds = seconds;
        t.level = level;
        const QString path = m_dir.file(name);
        EXPECT_TRUE(AudioFixtures::writeWav(path, t));
        return path;
    }
};

} // namespace

TEST_F(EngineData, PositionsAndLengthsAreBytesOfTheChannelsFormat)
{
    const QString wav = sine("one.wav", 1000, 1.0); // 44100 frames, 16-bit stereo
    struct Case
    {
        DWORD flags;
        QWORD frameBytes;
    };
    // Each case pairs the open flags with the bytes of one decoded stereo frame. Float gives 2 × 4
    // = 8 and the default 16-bit gives 2 × 2 = 4, so every byte count below is frames ×
    // frameBytes.
    for (const Case c :
         {Case{BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 8}, Case{BASS_STREAM_DECODE, 4}}) {
        HSTREAM h = open(wav, c.flags | BASS_STREAM_PRESCAN);
        ASSERT_NE(h, 0u);
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        // One second is 44100 frames, which is 352800 bytes as float or 176400 bytes as 16-bit.
        EXPECT_EQ(len, 44100 * c.frameBytes);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, len), 1.0);
        // Half a second is 22050 frames, which is 176400 or 88200 bytes.
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.5), 22050 * c.frameBytes);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 0u);

        // Reading a decoding channel advances it by what was read, in its own format.
        std::vector<char> buf(1000 * c.frameBytes);
        EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size())),
                  static_cast<DWORD>(buf.size()));
        // The read was 1000 frames, so the position moves from 0 to exactly 8000 or 4000 bytes.
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 1000 * c.frameBytes);

        ASSERT_TRUE(BASS_ChannelSetPosition(h, 22050 * c.frameBytes, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 22050 * c.frameBytes);
        // 50000 frames lies past the 44100-frame end, so the seek fails with BASS_ERROR_POSITION
        // and leaves the position at 22050 frames.
        EXPECT_FALSE(BASS_ChannelSetPosition(h, 50000 * c.frameBytes, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);

        // The file facts the player turns into a bit rate.
        const QWORD size = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
        // The end file position is the file's size on disk, header included, not the decoded
        // length.
        EXPECT_EQ(size, static_cast<QWORD>(QFileInfo(wav).size()));
        EXPECT_TRUE(BASS_StreamFree(h));
    }
    // A mixer has no length; its position counts what it mixed, in its own format.
    HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, BASS_MIXER_END);
    // All bits set is the length call's failure value, and NOTAVAIL says a mixer has no length to
    // report.
    EXPECT_EQ(BASS_ChannelGetLength(mix, BASS_POS_BYTE), ~0ull);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_TRUE(BASS_ChannelSetPosition(mix, 0, BASS_POS_BYTE));
    // The mixer was created without float, so its frame is 16-bit stereo, 4 bytes, and 44100 × 4
    // bytes is one second.
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(mix, 44100 * 4), 1.0);
}

TEST_F(EngineData, DecodingChannelGivesSamplesAndSpectrum)
{
    HSTREAM h = open(sine("k.wav", 1000, 2.0, 0.5), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    std::vector<float> fft(512);
    // FFT1024 fills 512 magnitudes, half the FFT size. The return value is the source bytes
    // consumed: 1024 frames × 2 channels × 4 bytes = 8192.
    const DWORD used = BASS_ChannelGetData(h, fft.data(), BASS_DATA_FFT1024);
    ASSERT_NE(used, 0xFFFFFFFFu);
    EXPECT_EQ(used, 1024u * 2 * 4);
    // Each bin spans 44100 / 1024 ≈ 43.07 Hz, so the 1000 Hz tone peaks near bin 23.
    const auto peak = std::max_element(fft.begin(), fft.end()) - fft.begin();
    EXPECT_NEAR(static_cast<double>(peak), 1000.0 * 1024 / 44100, 1.0); // bin 23.2
    EXPECT_GT(fft[static_cast<std::size_t>(peak)], 0.3f);

    const DWORD level = BASS_ChannelGetLevel(h);
    ASSERT_NE(level, 0xFFFFFFFFu);
    // The level packs left in the low 16 bits and right in the high 16 bits, on a 0..32768 scale,
    // so a 0.5 sine reads about 16384 on each side.
    EXPECT_NEAR(static_cast<double>(level & 0xFFFF) / 32768.0, 0.5, 0.01);
    EXPECT_NEAR(static_cast<double>(level >> 16) / 32768.0, 0.5, 0.01);

    // 16-bit samples unless float is asked for.
    HSTREAM s16 = open(sine("k16.wav", 1000, 0.5, 0.5), BASS_STREAM_DECODE);
    std::vector<std::int16_t> pcm(2000);
    // 4000 bytes are 2000 int16 values, that is 1000 stereo frames.
    EXPECT_EQ(BASS_ChannelGetData(s16, pcm.data(), 4000), 4000u);
    const auto maxPcm = *std::max_element(pcm.begin(), pcm.end());
    EXPECT_NEAR(maxPcm, 16384, 200);
    std::vector<float> f(2000);
    // BASS_DATA_FLOAT converts this 16-bit channel's output. 8000 bytes are 2000 floats,
    // continuing from where the previous read stopped.
    EXPECT_EQ(BASS_ChannelGetData(s16, f.data(), 8000 | BASS_DATA_FLOAT), 8000u);
    EXPECT_NEAR(*std::max_element(f.begin(), f.end()), 0.5, 0.01);
}

TEST_F(EngineData, PlayingChannelAnswersFromWhatItMixed)
{
    // Real time here, so that the channel is still playing while it is asked.
    BASS_Free();
    // m_inited follows the library across the re-init: it is false after BASS_Free and true again
    // only once BASS_Init below succeeds.
    m_inited = false;
    AudioLayer::TestOutput t;
    t.speed = 1;
    t.periodFrames = 256;
    AudioLayer::setTestOutput(t);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    m_inited = true;
    HSTREAM h = open(sine("long.wav", 2000, 5.0, 0.25), 0);
    ASSERT_NE(h, 0u);
    // Before playback a normal channel has nothing mixed to measure, so the level call fails with
    // NOPLAY.
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    // 44100 bytes at 16-bit stereo is 11025 frames, about a quarter second of real-time play.
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 44100; }));
    const DWORD level = BASS_ChannelGetLevel(h);
    EXPECT_NEAR(static_cast<double>(level & 0xFFFF) / 32768.0, 0.25, 0.01);
    std::vector<float> fft(256);
    ASSERT_NE(BASS_ChannelGetData(h, fft.data(), BASS_DATA_FFT512), 0xFFFFFFFFu);
    const auto peak = std::max_element(fft.begin(), fft.end()) - fft.begin();
    EXPECT_NEAR(static_cast<double>(peak), 2000.0 * 512 / 44100, 1.0); // bin 23.2
    // Reading a playing channel does not take anything away from it.
    const QWORD before = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    std::vector<float> samples(1024);
    EXPECT_EQ(BASS_ChannelGetData(h, samples.data(), 4096 | BASS_DATA_FLOAT), 4096u);
    // The bound allows for real-time playback between the two position reads. The 4096 bytes read
    // are not counted against the position.
    EXPECT_LE(BASS_ChannelGetPosition(h, BASS_POS_BYTE) - before, 44100u);
    EXPECT_TRUE(BASS_StreamFree(h));
}
