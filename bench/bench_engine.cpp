// Engine benchmarks, each figure next to a baseline measured in the same run:
//   1. trigger (BASS_StreamCreateFile + BASS_ChannelPlay) to the first non-silent frame at the
//      device callback (no-sound clock, real time, 256-frame periods)  vs  plain FFmpeg open +
//      first decoded samples of the same file;
//   2. MP3 channels decoded and mixed in real time: underruns at 250, 500, 1000 (and more) players,
//      each a decoder in a mixer as the player builds it;
//   3. offline mixing of 120 inputs through a decoding mixer  vs  ffmpeg -filter_complex amix.
// Usage: bench_engine [work folder] [max players] [parts to run, default "123"]
#include "audiolib.h"
#include "ffmpegbaseline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "benchsupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs ffmpeg with no console input, errors-only logging and overwriting of outputs; false when it
// fails to start, runs past 600000 ms (ten minutes) or exits nonzero.
bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

std::u16string u16(const QString& s)
{
    return s.toStdU16String();
}

// The path goes to BASS as UTF-16 with BASS_UNICODE, so non-ASCII folders work; offset 0 and
// length 0 open the whole file.
HSTREAM openFile(const QString& path, DWORD flags)
{
    const std::u16string p = u16(path);
    return BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, flags | BASS_UNICODE);
}

// The player's file path: decoder -> mixer (44100 Hz stereo) with the player's flags.
HSTREAM playerChannel(const QString& path, HSTREAM& source)
{
    // The decoder only decodes and makes no sound of its own; the mixer pulls its float samples,
    // so the mixer is the handle that gets played.
    source = openFile(path, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_FX);
    if (!source)
        return 0;
    // With BASS_MIXER_END the mixer ends once its source has ended.
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_MIXER_END | BASS_MIXER_POSEX);
    // BASS_STREAM_AUTOFREE frees the source when it ends; callers still receive both handles and
    // free both.
    BASS_Mixer_StreamAddChannel(
        mixer, source, BASS_MIXER_CHAN_NORAMPIN | BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_BUFFER);
    return mixer;
}

// Steady-clock ticks at the first non-silent sample, written by the render probe on the audio
// thread and polled by the benchmark thread; 0 means nothing heard yet, so it is reset before each
// trigger.
std::atomic<std::int64_t> g_firstSound{0};

// Once a time is stored every later call returns at once, so only the first audible period of a
// run counts. The samples are interleaved, so 256 frames of stereo are 512 values to scan;
// anything at or below 1e-4 in magnitude counts as silence.
void probe(int, const float* frames, std::size_t count, int channels, void*)
{
    if (g_firstSound.load(std::memory_order_relaxed) != 0)
        return;
    for (std::size_t i = 0; i < count * static_cast<std::size_t>(channels); ++i) {
        if (std::fabs(frames[i]) > 1e-4f) {
            g_firstSound.store(std::chrono::steady_clock::now().time_since_epoch().count());
            return;
        }
    }
}

using BenchSupport::median;
using BenchSupport::percentile;

void triggerToFirstFrame(const QString& dir, const QString& wav)
{
    constexpr int kRuns = 200;
    constexpr int kPeriod = 256;
    const std::vector<std::pair<QString, QStringList>> formats = {
        {"wav", {}},
        {"mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
        {"flac", {"-c:a", "flac"}},
        {"ogg", {"-c:a", "libvorbis"}},
        {"m4a", {"-c:a", "aac"}},
    };
    // Speed 1 makes the no-sound clock run in real time with 256-frame periods; both are set
    // before BASS_Init opens device 0.
    AudioLayer::TestOutput t;
    t.speed = 1;
    t.periodFrames = kPeriod;
    AudioLayer::setTestOutput(t);
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    AudioLayer::setRenderProbe(&probe, nullptr);
    // 1000 * 256 / 44100 gives about 5.8 ms per period, so the printed goals come to about 7.8 ms
    // for the median and 16.6 ms for the 99th percentile.
    const double periodMs = 1000.0 * kPeriod / 44100.0;
    std::printf("1. trigger to first non-silent frame at the device callback (%d runs, ms)\n",
                kRuns);
    std::printf("   no-sound clock in real time, %d-frame periods (%.1f ms): up to one period of\n",
                kPeriod, periodMs);
    std::printf("   waiting for the next callback is part of the figure; goal: median <= %.1f,\n",
                periodMs + 2.0);
    std::printf(
        "   99th percentile <= %.1f; \"calls\": open + play until BASS_ChannelPlay returns\n",
        2 * periodMs + 5.0);
    std::printf("   %-6s %12s %10s %10s %10s %8s %12s %10s\n", "format", "ffmpeg open", "median",
                "p99", "max", "ratio", "calls med", "calls p99");
    for (const auto& [ext, args] : formats) {
        const QString file = ext == "wav" ? wav : dir + "/short." + ext;
        // Encoded fixtures are made once and reused by later runs; a format whose encoding fails
        // is skipped rather than ending the benchmark.
        if (!QFileInfo::exists(file) && !ffmpeg(QStringList{"-i", wav} + args + QStringList{file}))
            continue;
        std::vector<double> base, ours, calls;
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer timer;
            timer.start();
            // The baseline is timed in the same loop as each engine run, so both see the same
            // machine load and file cache.
            FfmpegBaseline::openAndDecodeFirst(file.toStdString());
            base.push_back(double(timer.nsecsElapsed()) / 1e6);

            HSTREAM source = 0;
            g_firstSound.store(0);
            // t0 is taken before the streams are created, so "ours" covers open, play and the wait
            // for the device callback, while "calls" stops when BASS_ChannelPlay returns.
            const auto t0 = std::chrono::steady_clock::now();
            const HSTREAM mixer = playerChannel(file, source);
            BASS_ChannelPlay(mixer, FALSE);
            calls.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            // Polling gives up after 2 s so a stream that never sounds cannot hang the benchmark.
            while (g_firstSound.load() == 0 &&
                   std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2))
                std::this_thread::yield();
            // The stored tick count is turned back into a steady_clock time point, so it can be
            // subtracted from t0 on the same clock.
            const auto t1 = std::chrono::steady_clock::time_point(
                std::chrono::steady_clock::duration(g_firstSound.load()));
            ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            BASS_StreamFree(source);
            BASS_StreamFree(mixer);
            // Start the next trigger at a random point of the period, as a button press would.
            std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 2731) % 6000));
        }
        // The ratio is the engine median over the FFmpeg median, and percentile 1.0 is the largest
        // run.
        std::printf("   %-6s %12.2f %10.2f %10.2f %10.2f %8.2f %12.2f %10.2f\n", qPrintable(ext),
                    median(base), median(ours), percentile(ours, 0.99), percentile(ours, 1.0),
                    median(ours) / median(base), median(calls), percentile(calls, 0.99));
    }
    // The probe is removed before BASS_Free so no render callback touches it after the device is
    // gone.
    AudioLayer::setRenderProbe(nullptr, nullptr);
    BASS_Free();
}

void concurrentPlayers(const QString& mp3, int maxPlayers)
{
    std::printf("2. MP3 players (decoder in a mixer each) mixed in real time, 256-frame periods\n");
    std::printf("   5 s each; real time is 861 periods; underruns: a source short of frames;\n");
    std::printf("   late: a period rendered more than one period after its deadline\n");
    std::printf(
        "   mix: share of real time spent in the device callback (mixing only; decoding runs\n");
    std::printf("   on the decoder threads); the machine's load inflates it\n");
    std::printf("   %8s %10s %10s %10s %8s %12s\n", "players", "periods", "underruns", "late",
                "mix", "start (ms)");
    AudioLayer::TestOutput t;
    t.speed = 1;
    t.periodFrames = 256;
    AudioLayer::setTestOutput(t);
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    // The counts stop at the first one above maxPlayers: with a maximum of 1000 the rows are 250,
    // 500 and 1000.
    for (int n : {250, 500, 1000, 1200, 1500}) {
        if (n > maxPlayers)
            break;
        std::vector<std::pair<HSTREAM, HSTREAM>> players;
        QElapsedTimer start;
        start.start();
        // Building stops at the first player that fails to open, and the row then reports how many
        // players were actually made.
        for (int i = 0; i < n; ++i) {
            HSTREAM source = 0;
            const HSTREAM mixer = playerChannel(mp3, source);
            if (!mixer) {
                std::printf("   could not open player %d (error %d)\n", i, BASS_ErrorGetCode());
                break;
            }
            // At 0.001 volume many copies of the same tone sum to a low output level.
            BASS_ChannelSetAttribute(mixer, BASS_ATTRIB_VOL, 0.001f);
            players.emplace_back(source, mixer);
        }
        // startMs measures creating all the players, before any of them is started.
        const double startMs = double(start.nsecsElapsed()) / 1e6;
        for (auto& p : players)
            BASS_ChannelPlay(p.second, FALSE);
        // The counters are reset after every player is started, so the figures cover the 5 s of
        // playback and not the set-up.
        AudioLayer::resetStats();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const AudioLayer::Stats s = AudioLayer::stats();
        // 5 s at 44100 Hz is 220500 frames, or 5e9 ns of audio; a renderNs of 5e8 then prints as
        // 10.0% mix, and 220500 / 256 gives the 861 periods of real time.
        const double audioNs = double(s.framesOut) / 44100.0 * 1e9;
        std::printf("   %8d %10llu %10llu %10llu %7.1f%% %12.0f\n",
                    static_cast<int>(players.size()), static_cast<unsigned long long>(s.periods),
                    static_cast<unsigned long long>(s.underruns),
                    static_cast<unsigned long long>(s.late),
                    audioNs > 0 ? 100.0 * double(s.renderNs) / audioNs : 0.0, startMs);
        std::fflush(stdout);
        // Both handles are freed before the next, larger count is built.
        for (auto& p : players) {
            BASS_StreamFree(p.first);
            BASS_StreamFree(p.second);
        }
    }
    BASS_Free();
}

void offlineMix(const QString& mp3)
{
    constexpr int kInputs = 120;
    std::printf("3. offline mix of %d MP3 inputs (30 s each) to 44100 Hz stereo float\n", kInputs);
    // ffmpeg: the same inputs through amix, output discarded.
    QStringList args;
    for (int i = 0; i < kInputs; ++i)
        args << "-i" << mp3;
    // normalize=0 makes amix sum its inputs without scaling; the float stereo 44100 Hz output is
    // written to /dev/null, so only decoding and mixing are timed.
    args << "-filter_complex" << QString("amix=inputs=%1:normalize=0").arg(kInputs) << "-f"
         << "f32le"
         << "-ar"
         << "44100"
         << "-ac"
         << "2"
         << "-y"
         << "/dev/null";
    // The ffmpeg figure includes starting the process and opening all 120 inputs, just as the
    // engine figure includes opening them.
    QElapsedTimer timer;
    timer.start();
    const bool ok = ffmpeg(args);
    const double ffmpegMs = double(timer.nsecsElapsed()) / 1e6;

    AudioLayer::setTestOutput(0, {});
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    timer.restart();
    // A decoding mixer is not played on a device; BASS_ChannelGetData pulls it as fast as it can,
    // and BASS_MIXER_END lets it end when every input has ended, which ends the loop.
    const HSTREAM mixer =
        BASS_Mixer_StreamCreate(44100, 2, BASS_MIXER_END | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    for (int i = 0; i < kInputs; ++i) {
        const HSTREAM s = openFile(mp3, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        // AUTOFREE frees each input once it ends, so only the mixer is freed afterwards.
        BASS_Mixer_StreamAddChannel(mixer, s, BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_NORAMPIN);
    }
    // 4096 stereo float frames make 32768 bytes per call.
    std::vector<float> buf(4096 * 2);
    std::uint64_t bytes = 0;
    for (;;) {
        const DWORD r = BASS_ChannelGetData(mixer, buf.data(), static_cast<DWORD>(buf.size() * 4));
        // The loop stops on the error return (-1) and on 0, the end of all inputs.
        if (r == 0xFFFFFFFFu || r == 0)
            break;
        bytes += r;
    }
    const double oursMs = double(timer.nsecsElapsed()) / 1e6;
    BASS_StreamFree(mixer);
    BASS_Free();
    // A stereo float frame is 8 bytes, so 30 s of output is 10584000 bytes, which prints as 30.0
    // s.
    std::printf(
        "   ffmpeg amix %s: %.0f ms; engine: %.0f ms for %.1f s of output; speed-up %.2fx\n",
        ok ? "ok" : "FAILED", ffmpegMs, oursMs, double(bytes) / 8 / 44100, ffmpegMs / oursMs);
}

} // namespace

// Fixtures are made once in the work folder: a 3 s 1 kHz stereo WAV and a 30 s 440 Hz MP3; if
// either cannot be made the program exits with 1.
int main(int argc, char** argv)
{
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/zarpo-bench-engine";
    // By default the player counts run up to 1200, so the 1500 row is skipped; a non-numeric
    // argument gives 0, and part 2 then prints only its headers.
    const int maxPlayers = argc > 2 ? std::atoi(argv[2]) : 1200;
    QDir().mkpath(dir);
    const QString wav = dir + "/short.wav";
    const QString mp3 = dir + "/long.mp3";
    if (!QFileInfo::exists(wav) &&
        !ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:d=3", "-ac", "2", "-c:a", "pcm_s16le", wav}))
        return 1;
    if (!QFileInfo::exists(mp3) && !ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=30", "-ac", "2",
                                            "-c:a", "libmp3lame", "-q:a", "4", mp3}))
        return 1;
    // Each digit in the parts argument selects one benchmark: "13" runs the first and the third.
    const QString parts = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("123");
    if (parts.contains('1'))
        triggerToFirstFrame(dir, wav);
    if (parts.contains('2'))
        concurrentPlayers(mp3, maxPlayers);
    if (parts.contains('3'))
        offlineMix(mp3);
    return 0;
}
