// The soundboard window, offscreen:
//  - ProcessaBotoes for a profile of 120 buttons, each with an icon of Icones.dll and a shortcut
//    (goal: 30 ms);
//  - program start to the first grid: data module, window, FormCreate, the 200 ms icon timer and
//    the build (goal: 0.5 s plus the timer);
//  - press to first frame: a click on a grid button until the device has mixed the first frames
//    of its file, against plain FFmpeg opening the same file and decoding its first frame in the
//    same run. Device 0 runs as fast as the decoders allow, so no device period is waited for.
// Usage: bench_app [work folder]
#include "audiolib.h"
#include "botaogradiente.h"
#include "dialogs.h"
#include "dm.h"
#include "ffmpegbaseline.h"
#include "frmvavizidez.h"
#include "scriptrunner.h"
#include "zarpoplayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "benchsupport.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BenchSupport::ffmpeg;
using BenchSupport::median;

void createDb(const QString& path, int buttons, const QStringList& files)
{
    QFile::remove(path);
    FbDatabase db;
    db.setPath(path);
    db.create();
    ScriptRunner::runFile(db, QStringLiteral(ZARPO_SCHEMA_DIR "/vavizidez.sql"));
    ScriptRunner::runFile(db, QStringLiteral(ZARPO_SCHEMA_DIR "/vavizidez-inicial.sql"));
    for (int i = 0; i < buttons; ++i) {
        FbQuery q(
            db.transaction(),
            "INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, BT_ARQUIVO, BT_DESCRICAO, BT_LOOP, BT_ATALHO, "
            "PBO_CODIGO, BT_TIPO, BT_ARQUIVOICONE, BT_INDEXICONE, BT_ORDEM) VALUES "
            "(GEN_ID(GEN_VAVIZIDEZ, 1), :A, :D, 'N', :K, 1, 'E', :I, :X, :O)");
        q.bind("A", files.at(i % files.size()));
        q.bind("D", QStringLiteral("Botão %1").arg(i + 1));
        q.bind("K", i < 24 ? QStringLiteral("Ctrl+F%1").arg(i + 1) : QVariant());
        q.bind("I", QStringLiteral(ZARPO_ICONS_DIR "/Icones.dll"));
        q.bind("X", i % 200);
        q.bind("O", i + 1);
        q.execute();
    }
    db.transaction().commit();
}

// The window as the program makes it, without the network version check.
class Window : public TFrmVavizidez
{
public:
    void VerificaAtualizacao() override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Dialogs::setTestMode(true);
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/zarpo-bench-app";
    QDir().mkpath(dir + "/zarpodb");
    qputenv("ZARPO_HOME", QFile::encodeName(dir));
    for (const char* lib : {"Icones.dll", "IconList.dll"}) {
        QFile::remove(dir + "/" + lib);
        QFile::copy(QStringLiteral(ZARPO_ICONS_DIR "/") + lib, dir + "/" + lib);
    }
    const QString wav = dir + "/tone.wav";
    if (!QFileInfo::exists(wav) &&
        !ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:d=30", "-ac", "2", "-c:a", "pcm_s16le", wav}))
        return 1;
    const QString mp3 = dir + "/tone.mp3";
    if (!QFileInfo::exists(mp3) && !ffmpeg({"-i", wav, "-c:a", "libmp3lame", "-q:a", "4", mp3}))
        return 1;
    createDb(dir + "/zarpodb/VAVIZIDEZDB.FDB", 120, {wav, mp3});
    QFile::remove(dir + "/ZarpoVavizidez.ini"); // the data module writes the defaults
    AudioLayer::setTestOutput(0.0);

    // Program start to first grid.
    std::vector<double> start;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        TDM dm;
        Window w;
        w.start();
        while (w.ArrayBotao.size() < 120 && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        start.push_back(double(t.nsecsElapsed()) / 1e6);
        if (w.ArrayBotao.size() != 120) {
            std::printf("the first grid did not come\n");
            return 1;
        }
    }
    std::printf("program start to first grid of 120 buttons: %.1f ms median of 5 "
                "(goal 500 ms + the 200 ms icon timer = 700 ms)\n",
                median(start));

    TDM dm;
    Window w;
    w.start();
    while (w.ArrayBotao.size() < 120)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::vector<double> build;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        w.ProcessaBotoes();
        build.push_back(double(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents(); // frees the old grid
    }
    std::printf("ProcessaBotoes, 120 buttons with icons: %.2f ms median of 30 (goal 30 ms)\n",
                median(build));

    std::printf("press to first frame through the window (median of 100, ms)\n");
    std::printf("(call: until the click returns; window: until the first frame is mixed)\n");
    std::printf("%-6s %10s %10s %10s %8s\n", "format", "ffmpeg", "call", "window", "ratio");
    for (int f = 0; f < 2; ++f) {
        const QString file = f == 0 ? wav : mp3;
        std::vector<double> base, ours, call;
        int failures = 0;
        for (int i = 0; i < 100; ++i) {
            const int p = f + 2 * (i % 50); // buttons alternate wav, mp3
            QElapsedTimer t;
            t.start();
            FfmpegBaseline::openAndDecodeFirst(file.toStdString());
            base.push_back(double(t.nsecsElapsed()) / 1e6);

            TBotaoGradiente* b = w.ArrayBotao[p];
            t.restart();
            b->click();
            call.push_back(double(t.nsecsElapsed()) / 1e6);
            TZarpoPlayer* player = w.ArrayWaveOut[p];
            QWORD pos = 0;
            while (player && player->Channel() != 0 && t.elapsed() < 2000 &&
                   ((pos = BASS_ChannelGetPosition(player->Channel(), BASS_POS_BYTE)) == 0 ||
                    pos == static_cast<QWORD>(-1))) {
            }
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!player || pos == 0 || pos == static_cast<QWORD>(-1))
                ++failures;
            if (player)
                player->Stop(); // ends the button through its stop event
            QCoreApplication::processEvents();
        }
        const double bm = median(base), om = median(ours);
        std::printf("%-6s %10.3f %10.3f %10.3f %8.2f%s\n", f == 0 ? "wav" : "mp3", bm, median(call),
                    om, om / bm,
                    failures ? qPrintable(QString("  (%1 presses did not start)").arg(failures))
                             : "");
    }
    return 0;
}
