/*
 * Tests opening audio through URLs against a local TestHttpServer: whole files, an endless stream,
 * an HLS playlist, failing and stalling servers, and HTTPS with an untrusted certificate. Each
 * test gets a fresh server with a 3 s tone MP3 registered as "tone.mp3". The fixture skips every
 * test when the ffmpeg command is missing, because that tool makes the fixture files. Time limits
 * on opening and closing are measured with a steady clock.
 */
#include "decodedsource.h"
#include "fixtures.h"
#include "httpserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace AudioFixtures;
using Clock = std::chrono::steady_clock;

namespace {

// Returned as a double so sub-second limits such as 1.0 can be compared.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A missing log gives an empty string, so a failed assertion simply prints nothing extra.
std::string readLog(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Collects frames until want is reached, the source finishes, or 5 s pass with nothing new; the
// result can exceed want by up to one 4096-frame block.
std::vector<float> readFrames(DecodedSource& s, std::size_t want)
{
    std::vector<float> out;
    std::vector<float> block(4096 * std::size_t(s.outputFormat().channels));
    while (out.size() / std::size_t(s.outputFormat().channels) < want && !s.finished()) {
        // A timeout without an end stops the loop, so a stalled stream returns what arrived
        // instead of hanging.
        if (s.waitAvailable(4096, 5000) == 0 && !s.finished())
            break;
        const std::size_t n = s.read(block.data(), 4096);
        out.insert(out.end(), block.begin(),
                   block.begin() + std::ptrdiff_t(n * std::size_t(s.outputFormat().channels)));
    }
    return out;
}

class DecodeNet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body as well.
        if (!TestSupport::haveCommand(QStringLiteral("ffmpeg")))
            GTEST_SKIP() << "ffmpeg command not installed";
        ASSERT_TRUE(server.listening());
        tone.seconds = 3.0;
        mp3 = toneFile(tone, "mp3");
        ASSERT_FALSE(mp3.isEmpty());
        // Registered before any test opens a URL, because the server looks names up at request
        // time.
        server.addFile("tone.mp3", mp3);
    }

    TestHttpServer server;
    Tone tone;
    QString mp3;
};

} // namespace

TEST_F(DecodeNet, HttpFileDecodesAndReportsFilePositions)
{
    int error = -99;
    SourceOptions o;
    auto src = openUrlSource(server.url("/file/tone.mp3").toStdString(), o, error);
    ASSERT_TRUE(src) << "error " << error;
    EXPECT_EQ(src->fileSize(), QFile(mp3).size());
    EXPECT_GT(src->fileDownloaded(), 0);
    EXPECT_LE(src->fileCurrent(), src->fileDownloaded());
    const auto pcm = readFrames(*src, 1u << 30);
    // Three seconds at 44100 Hz is 132300 frames; the slack is one MP3 frame of 1152 samples.
    EXPECT_NEAR(double(pcm.size() / 2), 3 * 44100.0, 1152.0);
    // Skipping 8820 floats skips 4410 stereo frames (0.1 s) of fade-in before one second is
    // measured.
    EXPECT_NEAR(frequency(pcm.data() + 8820, 44100, 2, 44100), 1000.0, 2.0);
    EXPECT_EQ(src->fileDownloaded(), QFile(mp3).size());
    EXPECT_TRUE(src->finished());
}

TEST_F(DecodeNet, EndlessStreamHasNoSizeAndClosesPromptly)
{
    int error = -99;
    auto src = openUrlSource(server.url("/endless/tone.mp3").toStdString(), {}, error);
    ASSERT_TRUE(src) << "error " << error;
    // -1 marks an unknown size and length, since this route sends no Content-Length; seeking is
    // refused as well.
    EXPECT_EQ(src->fileSize(), -1);
    EXPECT_EQ(src->lengthFrames(), -1);
    EXPECT_FALSE(src->seek(1000));
    // More than one pass of the file: it really is endless.
    const auto pcm = readFrames(*src, 4 * 44100);
    // Four seconds exceeds the 3 s file, so at least one repeat was decoded.
    EXPECT_GE(pcm.size() / 2, 4u * 44100u);
    EXPECT_FALSE(src->finished());
    // More bytes than the file holds were fetched, which shows the server's repeats were read.
    EXPECT_GT(src->fileDownloaded(), QFile(mp3).size());
    const auto start = Clock::now();
    src->close();
    // close must not wait for the stream to end, which never happens on this route.
    EXPECT_LT(secondsSince(start), 1.0);
}

TEST_F(DecodeNet, HlsPlaylist)
{
    TestSupport::TempDir dir;
    QString out;
    // Cuts the 3 s tone into roughly one-second AAC segments plus a playlist in dir, which the
    // server then serves under /dir/.
    const int rc = runTool("ffmpeg",
                           {"-nostdin", "-loglevel", "error", "-i", toneFile(tone, "wav"), "-c:a",
                            "aac", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                            "-hls_segment_filename", dir.file("seg%d.ts"), dir.file("list.m3u8")},
                           &out);
    ASSERT_EQ(rc, 0) << out.toStdString();
    server.setDirectory(dir.path());
    int error = -99;
    auto src = openUrlSource(server.url("/dir/list.m3u8").toStdString(), {}, error);
    ASSERT_TRUE(src) << "error " << error;
    const auto pcm = readFrames(*src, 1u << 30);
    // Looser than the plain-file check, because AAC priming and segment edges add up to a few
    // thousand frames.
    EXPECT_NEAR(double(pcm.size() / 2), 3 * 44100.0, 4096.0);
    EXPECT_NEAR(frequency(pcm.data() + 8820, 44100, 2, 44100), 1000.0, 2.0);
    // Every response closes its connection, so each fetch counts as one accepted connection.
    EXPECT_GE(server.connections(), 4); // the playlist and three segments
}

TEST_F(DecodeNet, FailuresAreQuickAndCoded)
{
    SourceOptions o;
    // The 1 s network timeout bounds the /stall case, and that case's 3 s limit leaves room above
    // it.
    o.netTimeoutMs = 1000;
    struct Case
    {
        QString url;
        int error;
        double maxSeconds;
    };
    // Nothing listens on this port, so the first case fails at connect without reaching the
    // server.
    const int refused = TestHttpServer::refusedPort();
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/tone.mp3").arg(refused), 32, 1.0},
        {server.url("/stall"), 40, 3.0},
        {server.url("/html"), 41, 3.0},
        {server.url("/file/nothing.mp3"), 2, 3.0},
        {QStringLiteral("gopher://127.0.0.1/tone.mp3"), 2, 1.0},
    };
    for (const Case& c : cases) {
        // Taken per case to check that URLs not aimed at the server never reach it.
        const int before = server.connections();
        int error = 0;
        const auto start = Clock::now();
        auto src = openUrlSource(c.url.toStdString(), o, error);
        EXPECT_FALSE(src) << c.url.toStdString();
        EXPECT_EQ(error, c.error) << c.url.toStdString();
        EXPECT_LT(secondsSince(start), c.maxSeconds) << c.url.toStdString();
        // The refused-port and gopher URLs do not name the server's port, so for them the count
        // must not change.
        if (!c.url.contains(QString::number(server.port()))) {
            EXPECT_EQ(server.connections(), before) << c.url.toStdString();
        }
    }
}

TEST_F(DecodeNet, CloseDoesNotWaitForAStalledServer)
{
    int error = -99;
    SourceOptions o;
    // Long enough that a close waiting on the network timeout would clearly break the 1 s limit
    // below.
    o.netTimeoutMs = 20000;
    auto src = openUrlSource(server.url("/stallafter/tone.mp3").toStdString(), o, error);
    ASSERT_TRUE(src) << "error " << error;
    // Reads some audio first, so close is called on an open source whose server has gone silent.
    readFrames(*src, 1000);
    const auto start = Clock::now();
    src->close();
    EXPECT_LT(secondsSince(start), 1.0);
}

// A server whose certificate no trusted authority signed must be refused, while the same server
// serves the file to a client that does not check (so the refusal is the check, not the server).
TEST_F(DecodeNet, HttpsRefusesAnUntrustedCertificate)
{
    if (!TestSupport::haveCommand(QStringLiteral("openssl")))
        GTEST_SKIP() << "openssl command not installed";
    TestSupport::TempDir dir;
    ASSERT_TRUE(QFile::copy(mp3, dir.file("tone.mp3")));
    QString out;
    ASSERT_EQ(runTool("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                       dir.file("key.pem"), "-out", dir.file("cert.pem")},
                      &out),
              0)
        << out.toStdString();
    // Used here only to find a free port for s_server to listen on.
    const int port = TestHttpServer::refusedPort();
    ToolProcess tls;
    // -WWW makes s_server serve files from its working directory, dir, which holds the copy of
    // tone.mp3.
    ASSERT_TRUE(tls.start("openssl",
                          {"s_server", "-quiet", "-accept", QString::number(port), "-cert",
                           dir.file("cert.pem"), "-key", dir.file("key.pem"), "-WWW"},
                          dir.path(), dir.file("s_server.log")));
    const std::string url = QStringLiteral("https://127.0.0.1:%1/tone.mp3").arg(port).toStdString();
    // Wait until it listens: a plain client that skips verification gets the file.
    bool served = false;
    // Up to 50 tries 100 ms apart give s_server about 5 s to start; tls_verify set to 0 turns off
    // FFmpeg's certificate check, so a success proves the server itself works.
    for (int i = 0; i < 50 && !served; ++i) {
        AVFormatContext* fmt = nullptr;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "tls_verify", "0", 0);
        served = avformat_open_input(&fmt, url.c_str(), nullptr, &opts) >= 0;
        av_dict_free(&opts);
        // Runs after both outcomes; a failed avformat_open_input has already freed the context and
        // set fmt to null.
        avformat_close_input(&fmt);
        if (!served)
            QThread::msleep(100);
    }
    ASSERT_TRUE(served) << readLog(dir.file("s_server.log"));

    int error = 0;
    SourceOptions o;
    o.netTimeoutMs = 3000;
    auto src = openUrlSource(url, o, error);
    EXPECT_FALSE(src);
    // The same code as the refused connection in FailuresAreQuickAndCoded.
    EXPECT_EQ(error, 32);
    tls.stop();
}
