// Decoder benchmarks. Prints each figure next to a baseline measured in the same run:
//   open + first samples of our file source   vs  plain FFmpeg (ffmpegbaseline); closing our
//   source (stopping its worker thread) is timed apart, as a player closes a file long after
//   the sound started
//   exact length (prescan) of a 60-minute VBR MP3  vs  `ffprobe -count_packets` on that file
// Usage: bench_decode [work folder]   (fixtures are made there with the ffmpeg command)
#include "decodedsource.h"
#include "ffmpegbaseline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "benchsupport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchSupport::ffmpeg;
using BenchSupport::median;

template <typename F> double medianMs(int runs, F f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/zarpo-bench-decode";
    QDir().mkpath(dir);
    const QString wav = dir + "/tone.wav";
    if (!QFileInfo::exists(wav) &&
        !ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:d=30", "-ac", "2", "-c:a", "pcm_s16le", wav}))
        return 1;
    const std::vector<std::pair<QString, QStringList>> formats = {
        {"wav", {}},
        {"mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
        {"flac", {"-c:a", "flac"}},
        {"opus", {"-c:a", "libopus"}},
        {"m4a", {"-c:a", "aac"}},
    };
    std::printf("open + first samples (median of 200, ms)\n");
    std::printf("%-6s %10s %10s %8s %10s\n", "format", "ffmpeg", "ours", "ratio", "our close");
    for (const auto& [ext, args] : formats) {
        const QString file = ext == "wav" ? wav : dir + "/tone." + ext;
        if (!QFileInfo::exists(file) && !ffmpeg(QStringList{"-i", wav} + args + QStringList{file}))
            return 1;
        const std::string path = file.toStdString();
        const double base = medianMs(200, [&] { FfmpegBaseline::openAndDecodeFirst(path); });
        std::vector<double> openMs, closeMs;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer timer;
            timer.start();
            int error = 0;
            auto s = openFileSource(path, {}, error);
            if (!s)
                break;
            s->waitAvailable(1, 1000);
            openMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            s.reset();
            closeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        if (openMs.empty())
            return 1;
        const double ours = median(openMs);
        std::printf("%-6s %10.3f %10.3f %8.2f %10.3f\n", qPrintable(ext), base, ours, ours / base,
                    median(closeMs));
    }

    // An hour of VBR MP3 (a sweep, so the frames really vary in size).
    const QString hour = dir + "/hour.mp3";
    if (!QFileInfo::exists(hour) &&
        !ffmpeg({"-f", "lavfi", "-i",
                 "aevalsrc=0.4*sin(2*PI*(200+150*sin(t/7))*t)|0.3*sin(2*PI*523*t):d=3600:s=44100",
                 "-c:a", "libmp3lame", "-q:a", "5", hour}))
        return 1;
    std::int64_t frames = -1;
    const double ours = medianMs(5, [&] {
        int error = 0;
        SourceOptions o;
        o.prescan = true;
        auto s = openFileSource(hour.toStdString(), o, error);
        frames = s ? s->lengthFrames() : -1;
    });
    QString probeOut;
    const double probe = medianMs(5, [&] {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "a",
                            "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", hour});
        p.waitForFinished(600000);
        probeOut = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    });
    std::printf("\nexact length of a 60-minute VBR MP3 (median of 5, ms)\n");
    std::printf("ffprobe -count_packets %10.1f  (%s packets)\n", probe, qPrintable(probeOut));
    std::printf("prescan open           %10.1f  (%lld frames = %.3f s)  ratio %.2f\n", ours,
                static_cast<long long>(frames), double(frames) / 44100.0, ours / probe);
    return 0;
}
