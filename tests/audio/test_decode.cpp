#include "decodedsource.h"
#include "fixtures.h"
#include "testsupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

using namespace AudioFixtures;

namespace {

// Everything the source delivers, read the way an output faster than real time reads it.
std::vector<float> decodeAll(DecodedSource& s, std::size_t limitFrames = 1u << 24)
{
    std::vector<float> out;
    std::vector<float> block(4096 * std::size_t(s.outputFormat().channels));
    std::size_t frames = 0;
    while (!s.finished() && frames < limitFrames) {
        s.waitAvailable(4096, 5000);
        const std::size_t n = s.read(block.data(), 4096);
        if (n == 0 && !s.finished() && s.available() == 0)
            break; // nothing within the time limit: the caller's checks will fail
        out.insert(out.end(), block.begin(),
                   block.begin() + std::ptrdiff_t(n * s.outputFormat().channels));
        frames += n;
    }
    return out;
}

std::unique_ptr<DecodedSource> openFile(const QString& path, bool prescan, int& error)
{
    SourceOptions o;
    o.prescan = prescan;
    return openFileSource(path.toStdString(), o, error);
}

bool haveFfmpeg()
{
    return TestSupport::haveCommand(QStringLiteral("ffmpeg"));
}

struct FormatCase
{
    const char* extension;
    int nativeRate;
    std::int64_t lengthTolerance; // frames the decoded length may differ from the original
    double levelTolerance;        // relative RMS error allowed
};

} // namespace

class DecodeFormats : public ::testing::TestWithParam<FormatCase>
{
};

// A 1 kHz tone at half scale comes out of every decoder at the right pitch and level, the
// prescanned length matches both the original and what is actually decoded, and the output
// format conversion keeps the pitch.
TEST_P(DecodeFormats, ToneKeepsPitchLevelAndLength)
{
    const FormatCase c = GetParam();
    if (std::string(c.extension) != "wav" && !haveFfmpeg())
        GTEST_SKIP() << "ffmpeg command not installed";
    Tone tone;
    tone.seconds = 2.0;
    const QString path = toneFile(tone, QString::fromLatin1(c.extension));
    ASSERT_FALSE(path.isEmpty()) << "could not make the ." << c.extension << " fixture";

    int error = -99;
    auto src = openFile(path, true, error);
    ASSERT_TRUE(src) << "error " << error;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(src->nativeFormat().sampleRate, c.nativeRate);
    EXPECT_EQ(src->nativeFormat().channels, 2);
    src->setOutputFormat({44100, 2});
    const std::int64_t length = src->lengthFrames();
    const auto pcm = decodeAll(*src);
    const std::size_t frames = pcm.size() / 2;

    EXPECT_NEAR(double(length), 88200.0, double(c.lengthTolerance));
    // What the source says it holds is what it delivers (a resampler may add or drop a few).
    // Raw AC-3 carries no gapless information and its time stamps are coarse: one codec frame.
    const double slack =
        (c.nativeRate == 44100 ? 0.0 : 64.0) + (c.lengthTolerance == 1536 ? 1536 : 0);
    EXPECT_NEAR(double(frames), double(length), slack);
    EXPECT_EQ(src->framesRead(), std::int64_t(frames));
    ASSERT_GT(frames, 44100u);
    // Skip the edges, where lossy codecs fade in.
    const float* mid = pcm.data() + 4410 * 2;
    const std::size_t span = frames - 8820;
    EXPECT_NEAR(frequency(mid, span, 2, 44100, 0), 1000.0, 2.0);
    EXPECT_NEAR(frequency(mid, span, 2, 44100, 1), 1000.0, 2.0);
    EXPECT_NEAR(level(mid, span, 2).rms, 0.5 / std::sqrt(2.0),
                0.5 / std::sqrt(2.0) * c.levelTolerance);
    EXPECT_TRUE(src->finished());
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, DecodeFormats,
    ::testing::Values(FormatCase{"wav", 44100, 0, 0.001}, FormatCase{"flac", 44100, 0, 0.001},
                      FormatCase{"wv", 44100, 0, 0.001}, FormatCase{"tta", 44100, 0, 0.001},
                      FormatCase{"mp3", 44100, 0, 0.05}, FormatCase{"ogg", 44100, 0, 0.05},
                      FormatCase{"opus", 48000, 2, 0.05}, FormatCase{"m4a", 44100, 0, 0.05},
                      FormatCase{"m4b", 44100, 0, 0.05}, FormatCase{"aac", 44100, 2048, 0.05},
                      FormatCase{"ac3", 44100, 1536, 0.05}),
    [](const auto& info) { return std::string(info.param.extension); });

TEST(DecodeFile, FloatWavIsBitExactAndSeeksToTheFrame)
{
    // A ramp: every frame's value names its index, so a seek off by one frame shows.
    const int frames = 100000;
    std::vector<float> ramp(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        ramp[std::size_t(i) * 2] = float(i) / frames;
        ramp[std::size_t(i) * 2 + 1] = -float(i) / frames;
    }
    TestSupport::TempDir dir;
    const QString path = dir.file("ramp.wav");
    ASSERT_TRUE(writeWav(path, ramp, 44100, 2, true));

    int error = -99;
    auto src = openFile(path, false, error);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->lengthFrames(), frames);
    EXPECT_EQ(decodeAll(*src), ramp);

    for (std::int64_t target : {12345, 0, 99999, 50000}) {
        ASSERT_TRUE(src->seek(target)) << target;
        EXPECT_EQ(src->framesRead(), 0);
        src->waitAvailable(1, 5000);
        float first[2] = {};
        ASSERT_EQ(src->read(first, 1), 1u) << target;
        EXPECT_FLOAT_EQ(first[0], float(target) / frames) << target;
        EXPECT_FLOAT_EQ(first[1], -float(target) / frames) << target;
    }
    EXPECT_FALSE(src->seek(frames + 1));
    EXPECT_TRUE(src->seek(frames));
    EXPECT_TRUE(decodeAll(*src).empty());
    EXPECT_TRUE(src->finished());

    // A seek given in another output rate lands on the same moment.
    src->setOutputFormat({48000, 2});
    EXPECT_EQ(src->lengthFrames(), std::llround(frames * 48000.0 / 44100.0));
    ASSERT_TRUE(src->seek(48000)); // one second in
    src->waitAvailable(64, 5000);
    float probe[2 * 64];
    ASSERT_EQ(src->read(probe, 64), 64u);
    EXPECT_NEAR(probe[32 * 2], (44100.0f + 32 * 44100.0f / 48000.0f) / frames, 2e-4f);
}

TEST(DecodeFile, LosslessSeekIsExactAndLossySeekWithinAFrame)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg command not installed";
    // Silence for 1 s, then a tone: after a seek to 0.75 s the tone must start 0.25 s in.
    Tone tone;
    tone.silenceBefore = 1.0;
    tone.seconds = 1.0;
    for (const auto& [ext, tolerance] : {std::pair{"flac", 0},
                                         {"wv", 0},
                                         {"mp3", 1152},
                                         {"ogg", 1024},
                                         {"m4a", 1024},
                                         {"opus", 960}}) {
        const QString path = toneFile(tone, ext);
        ASSERT_FALSE(path.isEmpty()) << ext;
        int error = -99;
        auto src = openFile(path, true, error);
        ASSERT_TRUE(src) << ext << " error " << error;
        src->setOutputFormat({44100, 2});
        ASSERT_TRUE(src->seek(33075)) << ext;
        const auto pcm = decodeAll(*src);
        const std::int64_t onset = firstNonSilentFrame(pcm.data(), pcm.size() / 2, 2, 0.05f);
        EXPECT_NEAR(double(onset), 11025.0, double(tolerance) + 2) << ext;
        EXPECT_NEAR(double(pcm.size() / 2), double(src->lengthFrames() - 33075),
                    double(tolerance) + 64)
            << ext;
    }
}

TEST(DecodeFile, PrescanGivesTheExactMp3Length)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg command not installed";
    Tone tone;
    tone.seconds = 100003.0 / 44100.0; // not a whole number of MP3 frames
    tone.frequency = 440;
    const QString path = toneFile(tone, "mp3");
    ASSERT_FALSE(path.isEmpty());
    int error = -99;
    auto scanned = openFile(path, true, error);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->lengthFrames(), 100003);
    EXPECT_EQ(std::int64_t(decodeAll(*scanned).size() / 2), 100003);
    // Without the scan the container's estimate is used: a number, but not the exact one.
    auto estimated = openFile(path, false, error);
    ASSERT_TRUE(estimated);
    EXPECT_GT(estimated->lengthFrames(), 90000);
}

TEST(DecodeFile, OutputFormatConversion)
{
    // A mono jingle plays at full level on both channels, and a rate change keeps pitch and length.
    Tone mono;
    mono.channels = 1;
    mono.level = 0.8;
    const QString path = toneFile(mono, "wav");
    int error = -99;
    auto src = openFile(path, false, error);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->nativeFormat().channels, 1);
    src->setOutputFormat({48000, 2});
    EXPECT_EQ(src->outputFormat().sampleRate, 48000);
    EXPECT_EQ(src->lengthFrames(), 48000);
    const auto pcm = decodeAll(*src);
    ASSERT_NEAR(double(pcm.size() / 2), 48000.0, 64.0);
    const float* mid = pcm.data() + 4800 * 2;
    EXPECT_NEAR(level(mid, 38400, 2, 0).peak, 0.8, 0.01);
    EXPECT_NEAR(level(mid, 38400, 2, 1).peak, 0.8, 0.01);
    EXPECT_NEAR(frequency(mid, 38400, 2, 48000), 1000.0, 1.0);

    // Stereo folds to mono by averaging; changing format after reading loses nothing buffered.
    Tone stereo;
    stereo.level = 0.6;
    auto src2 = openFile(toneFile(stereo, "wav"), false, error);
    ASSERT_TRUE(src2);
    src2->waitAvailable(1000, 5000);
    std::vector<float> head(1000 * 2);
    ASSERT_EQ(src2->read(head.data(), 1000), 1000u);
    src2->setOutputFormat({44100, 1});
    const auto rest = decodeAll(*src2);
    EXPECT_EQ(rest.size(), 44100u - 1000u);
    EXPECT_NEAR(level(rest.data() + 1000, 40000, 1).peak, 0.6, 0.01);
}

TEST(DecodeFile, FilePositions)
{
    Tone tone;
    const QString path = toneFile(tone, "wav");
    int error = -99;
    SourceOptions o;
    o.ringFrames = 4096;
    auto src = openFileSource(path.toStdString(), o, error);
    ASSERT_TRUE(src);
    const std::int64_t size = QFile(path).size();
    EXPECT_EQ(src->fileSize(), size);
    EXPECT_EQ(src->fileDownloaded(), size);
    src->waitAvailable(4096, 5000);
    const std::int64_t early = src->fileCurrent();
    EXPECT_GT(early, 44);
    EXPECT_LT(early, size);
    decodeAll(*src);
    EXPECT_EQ(src->fileCurrent(), size);
}

TEST(DecodeFile, BrokenFilesFailWithTheirCodes)
{
    TestSupport::TempDir dir;
    auto write = [&](const char* name, const QByteArray& data) {
        QFile f(dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return dir.file(name);
    };
    std::mt19937 rng(7);
    QByteArray noise(64 * 1024, 0);
    for (auto& b : noise)
        b = char(rng());
    // A valid WAV header whose format tag (0x1234) no decoder knows.
    Tone tone;
    writeWav(dir.file("codec.wav"), tone);
    QFile cf(dir.file("codec.wav"));
    cf.open(QIODevice::ReadWrite);
    QByteArray wav = cf.readAll();
    wav[20] = char(0x34);
    wav[21] = char(0x12);
    cf.seek(0);
    cf.write(wav);
    cf.close();

    struct Case
    {
        QString path;
        int error;
    };
    std::vector<Case> cases = {
        {dir.file("missing.mp3"), 2},
        {dir.path(), 2},
        {write("empty.mp3", {}), 41},
        {write("noise.mp3", noise), 41},
        {write("noise.flac", noise), 41},
        {write("text.wav", "RIFF? no, just text pretending to be audio\n"), 41},
        {write("page.m4a", "<html><body>not audio</body></html>"), 41},
        {dir.file("codec.wav"), 44},
    };
    if (haveFfmpeg()) {
        QFile mp3(toneFile(tone, "mp3"));
        ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
        cases.push_back({write("cut.mp3", mp3.read(300)), 41});
        QFile m4a(toneFile(tone, "m4a"));
        ASSERT_TRUE(m4a.open(QIODevice::ReadOnly));
        cases.push_back({write("cut.m4a", m4a.read(200)), 41});
    }
    for (const Case& c : cases) {
        int error = 0;
        auto src = openFile(c.path, true, error);
        EXPECT_FALSE(src) << c.path.toStdString();
        EXPECT_EQ(error, c.error) << c.path.toStdString();
    }
}

TEST(DecodeFile, MisnamedAndTruncatedFilesPlayWhatTheyHold)
{
    // The content decides, not the extension; a WAV cut in half plays its half and says so.
    Tone tone;
    tone.seconds = 2.0;
    TestSupport::TempDir dir;
    QFile::copy(toneFile(tone, "wav"), dir.file("really-a-wav.mp3"));
    int error = -99;
    auto named = openFile(dir.file("really-a-wav.mp3"), false, error);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->lengthFrames(), 88200);
    // The other way round too: a .wav name alone does not make the file a WAV.
    if (haveFfmpeg()) {
        QFile::copy(toneFile(tone, "mp3"), dir.file("really-an-mp3.wav"));
        auto mp3 = openFile(dir.file("really-an-mp3.wav"), true, error);
        ASSERT_TRUE(mp3) << "error " << error;
        EXPECT_NEAR(double(mp3->lengthFrames()), 88200.0, 1152.0);
        EXPECT_NEAR(double(decodeAll(*mp3).size() / 2), 88200.0, 1152.0);
    }

    QFile full(toneFile(tone, "wav"));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    QFile cut(dir.file("cut.wav"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(full.read(44 + 44100 * 4));
    cut.close();
    auto half = openFile(dir.file("cut.wav"), true, error);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->lengthFrames(), 44100);
    EXPECT_EQ(decodeAll(*half).size(), 44100u * 2);
    EXPECT_TRUE(half->finished());
}

TEST(DecodeFile, OpenAndSeekHaveTheFirstBlockReady)
{
    // A channel starts playing as soon as it is opened or moved: the first block is decoded by
    // the call itself, not later by the worker.
    Tone tone;
    tone.seconds = 3.0;
    for (const char* ext : {"wav", "mp3", "flac"}) {
        const QString path = toneFile(tone, ext);
        if (path.isEmpty())
            continue; // no ffmpeg to make it
        int error = -99;
        auto src = openFile(path, false, error);
        ASSERT_TRUE(src) << ext << " error " << error;
        EXPECT_GE(src->available(), 1024u) << ext;
        ASSERT_TRUE(src->seek(44100)) << ext;
        EXPECT_GE(src->available(), 1024u) << ext;
        EXPECT_EQ(src->framesRead(), 0) << ext;
    }
}

TEST(DecodeFile, SeekWhileTheConsumerReadsNeverMixesPositions)
{
    // A ramp whose every sample names its frame. A consumer thread reads the way the device
    // callback does while the control side keeps moving the source: every read must hand out
    // consecutive frames of one position, never a ring half reset.
    constexpr std::size_t kFrames = 441000;
    constexpr float kStep = 1.0f / 1048576.0f; // exact in float for every frame number here
    std::vector<float> ramp(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        ramp[i] = float(i) * kStep;
    TestSupport::TempDir dir;
    ASSERT_TRUE(writeWav(dir.file("ramp.wav"), ramp, 44100, 1, true));
    int error = -99;
    auto src = openFile(dir.file("ramp.wav"), false, error);
    ASSERT_TRUE(src);

    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    std::atomic<int> reads{0};
    std::thread consumer([&] {
        float block[256];
        while (!stop.load()) {
            const std::size_t n = src->read(block, 256);
            for (std::size_t f = 1; f < n; ++f)
                if (std::lround(block[f] / kStep) != std::lround(block[f - 1] / kStep) + 1)
                    broken.fetch_add(1);
            if (n > 0)
                reads.fetch_add(1);
            else
                std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(src->seek(std::int64_t(i) * 7919 % 400000));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    stop.store(true);
    consumer.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST(DecodeFile, CloseStopsTheWorkerAndReadsNothing)
{
    Tone tone;
    tone.seconds = 5.0;
    int error = -99;
    auto src = openFile(toneFile(tone, "wav"), false, error);
    ASSERT_TRUE(src);
    src->waitAvailable(100, 5000);
    src->close();
    float buf[64];
    EXPECT_EQ(src->read(buf, 32), 0u);
    EXPECT_EQ(src->available(), 0u);
    EXPECT_TRUE(src->finished());
    src->close(); // twice is harmless
    // Many sources opened and dropped at once: no hang, no leak (checked under the sanitizers).
    for (int i = 0; i < 20; ++i)
        auto s = openFile(toneFile(tone, "wav"), true, error);
}
