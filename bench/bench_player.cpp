// Trigger to first frame through the play routine: what a button press costs minus the GUI. A
// new player is made, given the template's settings and started with TocaArquivo; the clock
// stops when the device has mixed the first frames of the file (the decoder's position moves).
// The baseline is plain FFmpeg opening the same file and decoding its first frame, in the same
// run. Device 0 runs as the accelerated no-sound clock, so no device period is waited for.
// Usage: bench_player [work folder]   (fixtures are made there with the ffmpeg command)
#include "audiolib.h"
#include "bass.h"
#include "dialogs.h"
#include "ffmpegbaseline.h"
#include "playroutines.h"
#include "zarpoplayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "benchsupport.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BenchSupport::ffmpeg;
using BenchSupport::median;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Dialogs::setTestMode(true);
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/zarpo-bench-player";
    QDir().mkpath(dir);
    const QString wav = dir + "/tone.wav";
    if (!QFileInfo::exists(wav) &&
        !ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:d=30", "-ac", "2", "-c:a", "pcm_s16le", wav}))
        return 1;
    const std::vector<std::pair<QString, QStringList>> formats = {
        {"wav", {}},
        {"mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
        {"m4a", {"-c:a", "aac"}},
    };

    AudioLayer::setTestOutput(0.0); // as fast as the decoders allow
    QObject host;
    TZarpoPlayer templ; // the window's template player
    templ.InicializarBASS(&host, nullptr, nullptr, TDevice::Output, 0);
    templ.SetBufferSize(152);

    const int runs = 200;
    std::printf("trigger to first frame through TocaArquivo (median of %d, ms)\n", runs);
    std::printf("(call: until TocaArquivo returns; ours: until the first frame is mixed;\n"
                " layer: the same channels made straight on the audio layer)\n");
    std::printf("%-6s %10s %10s %10s %10s %8s\n", "format", "ffmpeg", "layer", "call", "ours",
                "ratio");
    for (const auto& [ext, args] : formats) {
        const QString file = ext == "wav" ? wav : dir + "/tone." + ext;
        if (!QFileInfo::exists(file) && !ffmpeg(QStringList{"-i", wav} + args + QStringList{file}))
            return 1;
        const std::string path = file.toStdString();
        std::vector<double> base, ours, call, layer;
        int failures = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            FfmpegBaseline::openAndDecodeFirst(path);
            base.push_back(double(t.nsecsElapsed()) / 1e6);

            t.restart();
            auto p = std::make_unique<TZarpoPlayer>();
            p->InicializarBASS(&host, nullptr, templ.SpectrumProp(), templ.Device(),
                               static_cast<std::int16_t>(templ.DeviceID()));
            p->SetBufferSize(templ.BufferSize());
            const bool started =
                TocaArquivo(file, "bench", p.get(), 0, 0) && p->Estado().Contains(esTocando);
            call.push_back(double(t.nsecsElapsed()) / 1e6);
            QWORD pos = 0;
            while (started && t.elapsed() < 2000 &&
                   ((pos = BASS_ChannelGetPosition(p->Channel(), BASS_POS_BYTE)) == 0 ||
                    pos == static_cast<QWORD>(-1))) {
            }
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!started || pos == 0 || pos == static_cast<QWORD>(-1))
                ++failures;
            p.reset();
            QCoreApplication::processEvents();

            // The same channels made straight on the layer: what the player adds on top.
            t.restart();
            const HSTREAM src = BASS_StreamCreateFile(FALSE, file.utf16(), 0, 0, 0x80220180u);
            const HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, 0x12000);
            BASS_Mixer_StreamAddChannel(mix, src, 0x842000);
            BASS_ChannelPlay(mix, FALSE);
            while (t.elapsed() < 2000 &&
                   ((pos = BASS_ChannelGetPosition(src, BASS_POS_BYTE)) == 0 ||
                    pos == static_cast<QWORD>(-1))) {
            }
            layer.push_back(double(t.nsecsElapsed()) / 1e6);
            BASS_ChannelStop(mix);
            BASS_StreamFree(mix);
            BASS_StreamFree(src);
        }
        const double b = median(base), o = median(ours);
        std::printf("%-6s %10.3f %10.3f %10.3f %10.3f %8.2f%s\n", qPrintable(ext), b, median(layer),
                    median(call), o, o / b,
                    failures ? qPrintable(QString("  (%1 runs did not start)").arg(failures)) : "");
    }
    return 0;
}
