/*
 * Builds the soundboard test fixture: a program database filled through its own connection, the
 * data module over it, and the window playing on device 0. Tests call criaBase, which makes the
 * data module, before abre, which makes the window; TearDown destroys them in the reverse order.
 * The free functions analyse what device 0 captured: tonsEmOrdem reduces the samples to the
 * sequence of known tones heard and segundos gives their length.
 */
#include "gridfixture.h"

#include "botaogradiente.h"
#include "clock.h"
#include "dialogs.h"
#include "ui_frmvavizidez.h"

#include <QFile>
#include <QScrollArea>
#include <QTimer>

#include <cmath>

using namespace DataFixture;

namespace GridTest {

void Soundboard::SetUp()
{
    Dialogs::clearShown();
    db = home.file(QStringLiteral("VAVIZIDEZDB.FDB"));
    // The sequence-number pictures the build ships next to the program.
    QFile::copy(qEnvironmentVariable("ZARPO_BUILD_DIR") + QStringLiteral("/icons/IconList.dll"),
                home.file(QStringLiteral("IconList.dll")));
}

void Soundboard::TearDown()
{
    // The window goes before the data module it was built over.
    w.reset();
    dm.reset();
    Clock::setFixed(QDateTime());
}

void Soundboard::criaBase(int tamanho, const std::vector<Botao>& botoes, const QVariant& fadeOut)
{
    createProgramDatabase(db);
    FbDatabase conn;
    conn.setPath(db);
    conn.connect();
    // There is no WHERE clause, so every profile row takes the size.
    FbQuery perfil(conn.transaction(),
                   QStringLiteral("UPDATE TB_PERFILBOTOES SET PBO_TAMANHO = :T"));
    perfil.bind(QStringLiteral("T"), tamanho);
    perfil.execute();
    FbQuery cfg(conn.transaction(), QStringLiteral("UPDATE TB_CONFIGURACAO SET CFG_FADEOUT = :F"));
    cfg.bind(QStringLiteral("F"), fadeOut);
    cfg.execute();
    int ordem = 0;
    for (const Botao& b : botoes) {
        FbQuery q(
            conn.transaction(),
            QStringLiteral("INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, BT_ARQUIVO, BT_DESCRICAO, "
                           "BT_LOOP, BT_ATALHO, VIN_CODIGO, PBO_CODIGO, BT_TIPO, "
                           "BT_ARQUIVOICONE, BT_INDEXICONE, BT_ORDEM) VALUES "
                           "(GEN_ID(GEN_VAVIZIDEZ, 1), :ARQ, :DESCR, :LOOP, :ATALHO, :VIN, 1, "
                           ":TIPO, :ICONE, :INDICE, :ORDEM)"));
        // Empty texts bind as NULL, so an unset Botao field stores NULL rather than an empty
        // string.
        auto nulo = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
        q.bind(QStringLiteral("ARQ"), nulo(b.arquivo));
        q.bind(QStringLiteral("DESCR"), nulo(b.descricao));
        q.bind(QStringLiteral("LOOP"), b.loop);
        q.bind(QStringLiteral("ATALHO"), nulo(b.atalho));
        q.bind(QStringLiteral("VIN"), b.vinCodigo);
        q.bind(QStringLiteral("TIPO"), b.tipo);
        q.bind(QStringLiteral("ICONE"), nulo(b.icone));
        q.bind(QStringLiteral("INDICE"), b.indiceIcone);
        // Pre-increment numbers the buttons 1, 2, 3 in the order given.
        q.bind(QStringLiteral("ORDEM"), ++ordem);
        q.execute();
    }
    // The rows are committed and the connection closed before the data module opens the file, so
    // the module sees them.
    conn.transaction().commit();
    conn.disconnect();
    writeIni(home.path(), db, QStringLiteral("N"));
    dm = std::make_unique<TDM>();
}

void Soundboard::abre(double speed, bool capturar, int larguraGrade)
{
    // The counter lives across tests, so each capture in one test program gets its own file:
    // saida1.wav, saida2.wav.
    static int n = 0;
    arquivoCaptura = capturar ? home.file(QStringLiteral("saida%1.wav").arg(++n)) : QString();
    // Device 0 is set up before the window exists, so the window's players use it.
    PlayerTest::useDevice0(speed, arquivoCaptura);
    w = std::make_unique<Janela>();
    w->show();
    w->TimerIcones->stop(); // the tests build the grid themselves
    w->setWindowState(Qt::WindowNoState);
    w->resize(1000, 600);
    w->ui()->Vidizared->setFixedWidth(larguraGrade);
    // These events let the show, resize and fixed width take effect before ProcessaBotoes builds
    // the grid; the second pass handles what the building posted.
    QCoreApplication::processEvents();
    w->ProcessaBotoes();
    QCoreApplication::processEvents();
}

TBotaoGradiente* Soundboard::botao(int p) const
{
    // value() gives null for a position with no button instead of failing.
    return w->ArrayBotao.value(p);
}

bool Soundboard::esperaOcioso(int p, int timeoutMs)
{
    // Polls until the button at p stops playing; returns false when timeoutMs passes first.
    return PlayerTest::waitUntil([&] { return !w->botaoAtivo(p); }, timeoutMs);
}

bool Soundboard::esperaAtivo(int p, int timeoutMs)
{
    return PlayerTest::waitUntil([&] { return w->botaoAtivo(p); }, timeoutMs);
}

std::vector<float> Soundboard::captura()
{
    std::vector<float> s;
    // Also fills rate and chans, which tonsEmOrdem and segundos take.
    const bool lido = PlayerTest::readCapture(arquivoCaptura, s, rate, chans);
    // Device 0 makes its capture file when a sound first starts on it.
    EXPECT_TRUE(lido || !QFile::exists(arquivoCaptura)) << arquivoCaptura.toStdString();
    return s;
}

QString tom(double seconds, double frequency, const QString& ext, double level)
{
    AudioFixtures::Tone t;
    t.seconds = seconds;
    t.frequency = frequency;
    t.level = level;
    return AudioFixtures::toneFile(t, ext);
}

std::vector<double> tonsEmOrdem(const std::vector<float>& s, int rate, int chans,
                                const std::vector<double>& candidatas)
{
    std::vector<double> out;
    if (rate <= 0 || chans <= 0)
        return out;
    // Each window holds 20 ms of frames: at 44100 Hz that is 882 frames. A trailing part shorter
    // than a window is not examined.
    const std::size_t janela = std::size_t(rate) / 50;
    const std::size_t frames = s.size() / std::size_t(chans);
    for (std::size_t f = 0; f + janela <= frames; f += janela) {
        const float* w = s.data() + f * std::size_t(chans);
        // Windows quieter than RMS 0.05 count as silence and are skipped, so a tone broken by
        // silence still counts once: 440, silence, 440 gives one 440, while 440, 880, 440 gives
        // three entries.
        if (AudioFixtures::level(w, janela, chans).rms < 0.05)
            continue;
        const double hz = AudioFixtures::frequency(w, janela, chans, rate);
        for (double c : candidatas) {
            // The tolerance is 3 % of the candidate: 440 Hz accepts 426.8 to 453.2 Hz. The first
            // matching candidate wins.
            if (std::abs(hz - c) <= c * 0.03) {
                if (out.empty() || out.back() != c)
                    out.push_back(c);
                break;
            }
        }
    }
    return out;
}

double segundos(const std::vector<float>& s, int chans, int rate)
{
    // Samples divided by channels and rate: 88200 stereo samples at 44100 Hz give 1.0 s. A zero
    // rate or channel count gives 0.
    return rate > 0 && chans > 0 ? double(s.size()) / chans / rate : 0.0;
}

} // namespace GridTest
