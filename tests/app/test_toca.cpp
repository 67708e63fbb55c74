// Pressing grid buttons: playback on a player of their own, progress bars, fade-out, looping, the
// spoken time check and the buttons that must stay silent. The sound is checked in the captured
// output of device 0.

#include "botaogradiente.h"
#include "clock.h"
#include "gridfixture.h"
#include "ui_frmvavizidez.h"
#include "zarpoplayer.h"

#include <QDir>
#include <QFile>
#include <QTimer>

using namespace GridTest;
using PlayerTest::waitUntil;

TEST_F(Soundboard, PressPlaysWithAMovingBarAndEndsIdle)
{
    criaBase(100, {{"um", tom(3.0, 1000.0)}});
    abre(3.0, true);
    botao(0)->click();
    ASSERT_TRUE(w->botaoAtivo(0));
    TProgressoGradiente* bar = w->ArrayProgressao[0];
    const QRect b = botao(0)->geometry();
    EXPECT_EQ(bar->geometry(), QRect(b.x() + 3, b.y() + b.height() - 17, b.width() - 8, 13));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    ASSERT_TRUE(w->ArrayTimer[0]);
    EXPECT_EQ(w->ArrayTimer[0]->interval(), 30);
    EXPECT_TRUE(w->ArrayTimer[0]->isActive());
    TZarpoPlayer* player = w->ArrayWaveOut[0];
    ASSERT_TRUE(player);
    EXPECT_EQ(player->parent(), botao(0));
    EXPECT_TRUE(player->Estado().Contains(esTocando));

    // The bar follows the sound.
    EXPECT_TRUE(waitUntil([&] { return bar && bar->value() >= 20; }));
    const int meio = bar->value();
    EXPECT_LT(meio, 100);
    // A re-layout moves the bar with its button.
    w->FormResize();
    EXPECT_EQ(bar->geometry(), QRect(b.x() + 4, b.y() + b.height() - 17, b.width() - 8, 13));

    ASSERT_TRUE(esperaOcioso(0));
    EXPECT_FALSE(w->ArrayTimer[0]->isActive());
    EXPECT_EQ(w->ArrayWaveOut[0], player); // the player stays until the next start
    EXPECT_TRUE(player->Estado().Contains(esParado));
    const auto s = captura();
    EXPECT_NEAR(segundos(s, chans, rate), 3.0, 0.1);
    EXPECT_NEAR(AudioFixtures::frequency(s.data(), s.size() / chans, chans, rate), 1000.0, 5.0);
}

TEST_F(Soundboard, TwoButtonsSoundTogether)
{
    criaBase(100, {{"um", tom(2.0, 440.0, "wav", 0.3)}, {"dois", tom(2.0, 1000.0, "mp3", 0.3)}});
    abre(3.0, true);
    botao(0)->click();
    botao(1)->click();
    ASSERT_TRUE(w->botaoAtivo(0));
    ASSERT_TRUE(w->botaoAtivo(1));
    EXPECT_NE(w->ArrayWaveOut[0], w->ArrayWaveOut[1]);
    EXPECT_TRUE(waitUntil([&] {
        return w->ArrayProgressao[0] && w->ArrayProgressao[1] &&
               w->ArrayProgressao[0]->value() > 10 && w->ArrayProgressao[1]->value() > 10;
    }));
    ASSERT_TRUE(esperaOcioso(0));
    ASSERT_TRUE(esperaOcioso(1));
    const auto s = captura();
    // Mixed, not one after the other: about two seconds whose middle peaks at both levels added.
    EXPECT_LT(segundos(s, chans, rate), 2.5);
    EXPECT_GT(PlayerTest::peakBetween(s, rate, chans, 0.5, 1.5), 0.5);
}

// The second press hides the bar and fades over CFG_FADEOUT; the button turns idle only when the
// player has stopped. 0 and NULL stop at once.
TEST_F(Soundboard, SecondPressFadesOverTheConfiguredTime)
{
    const struct
    {
        QVariant fade;
        double segundos;
    } casos[] = {{3000, 3.0}, {0, 0.0}, {QVariant(), 0.0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fade.toString().toStdString());
        w.reset();
        dm.reset();
        criaBase(100, {{"longo", tom(10.0, 1000.0)}}, c.fade);
        abre(4.0, true);
        botao(0)->click();
        TZarpoPlayer* player = w->ArrayWaveOut[0];
        ASSERT_TRUE(waitUntil([&] { return player->Position() >= 1000; }));
        const double pressionado = player->Position() / 1000.0;
        botao(0)->click();
        EXPECT_TRUE(w->botaoAtivo(0));
        EXPECT_FALSE(w->ArrayProgressao[0]->isVisible());
        EXPECT_EQ(w->BotaoAtual, 0);
        ASSERT_TRUE(esperaOcioso(0));
        const auto s = captura();
        const double total = segundos(s, chans, rate);
        EXPECT_NEAR(total, pressionado + c.segundos, 0.4);
        if (c.segundos > 0) {
            // Full level before, half way down in the middle of the fade, silent at its end.
            EXPECT_GT(PlayerTest::peakBetween(s, rate, chans, pressionado - 0.5, pressionado - 0.1),
                      0.45);
            const double meio = PlayerTest::peakBetween(s, rate, chans, total - 1.6, total - 1.4);
            EXPECT_GT(meio, 0.15);
            EXPECT_LT(meio, 0.35);
            EXPECT_LT(PlayerTest::peakBetween(s, rate, chans, total - 0.05, total), 0.05);
        }
    }
}

TEST_F(Soundboard, LoopingButtonRepeatsUntilPressed)
{
    criaBase(100, {{"loop", tom(0.5, 1000.0), "E", "S"}}, 0);
    abre(4.0, true);
    botao(0)->click();
    TZarpoPlayer* primeiro = w->ArrayWaveOut[0];
    ASSERT_TRUE(primeiro);
    EXPECT_TRUE(primeiro->Looping());
    EXPECT_EQ(primeiro->BufferSize(), 152);
    // Two restarts, each with a fresh player and a fresh bar.
    QList<TZarpoPlayer*> vistos{primeiro};
    ASSERT_TRUE(waitUntil([&] {
        TZarpoPlayer* agora = w->ArrayWaveOut[0];
        if (agora && !vistos.contains(agora))
            vistos << agora;
        return vistos.size() >= 3;
    }));
    EXPECT_TRUE(w->botaoAtivo(0));
    botao(0)->click();
    ASSERT_TRUE(esperaOcioso(0));
    PlayerTest::spin(300);
    EXPECT_FALSE(w->botaoAtivo(0));
    const auto s = captura();
    EXPECT_GT(segundos(s, chans, rate), 1.0);
}

TEST_F(Soundboard, ButtonsThatCannotSoundStayOrReturnIdle)
{
    TestSupport::TempDir dir;
    QFile ruim(dir.file("ruim.mp3"));
    ASSERT_TRUE(ruim.open(QIODevice::WriteOnly));
    ruim.write("this is not sound");
    ruim.close();
    criaBase(100, {{"Temperatura", tom(1.0, 1000.0)},
                   {"falta", dir.file("falta.wav")},
                   {"ruim", ruim.fileName()},
                   {"vazio", ""}});
    abre(4.0, true);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        botao(p)->click();
        // Not even for a moment active: a file that cannot be decoded returns to idle at once.
        EXPECT_FALSE(w->botaoAtivo(p));
        EXPECT_FALSE(w->ArrayTimer[p] && w->ArrayTimer[p]->isActive());
    }
    EXPECT_FALSE(w->ArrayWaveOut[0]); // ignored presses make no player
    EXPECT_TRUE(w->ArrayWaveOut[2]);  // the undecodable one had one
    PlayerTest::spin(100);
    EXPECT_TRUE(captura().empty());
}

// The spoken time check with a fixed clock. Files: name -> (frequency, seconds), in the program's
// "horas" folder or in the button's hour folder.
struct CasoHora
{
    const char* nome;
    const char* hora;
    std::vector<std::tuple<const char*, double, double>> horas, pastaBotao;
    const char* horaNoFim; // the clock when the hour half ends (null: unchanged)
    std::vector<double> tons;
};

class HoraCerta : public Soundboard, public ::testing::WithParamInterface<CasoHora>
{
};

TEST_P(HoraCerta, PlaysTheFilesOfTheTime)
{
    const CasoHora& c = GetParam();
    const QString horas = home.file("horas");
    const QString pasta = home.file("pasta da hora");
    QDir().mkpath(horas);
    QDir().mkpath(pasta);
    for (const auto& [nome, hz, s] : c.horas) {
        const QString ext = QString::fromLatin1(nome).section('.', -1);
        ASSERT_TRUE(QFile::copy(tom(s, hz, ext), horas + "/" + nome));
    }
    for (const auto& [nome, hz, s] : c.pastaBotao) {
        const QString ext = QString::fromLatin1(nome).section('.', -1);
        ASSERT_TRUE(QFile::copy(tom(s, hz, ext), pasta + "/" + nome));
    }
    const QDate dia(2024, 5, 6);
    Clock::setFixed(QDateTime(dia, QTime::fromString(c.hora, "HH:mm:ss")));
    // An "E" button named hora certa uses the program's folder; an "H" button its own.
    criaBase(100, {{"Hora Certa", "/nada.wav"}, {"Hora", pasta, "H"}});
    abre(4.0, true);
    const int p = c.pastaBotao.empty() ? 0 : 1;
    botao(p)->click();
    if (c.horaNoFim)
        Clock::setFixed(QDateTime(dia, QTime::fromString(c.horaNoFim, "HH:mm:ss")));
    ASSERT_TRUE(esperaOcioso(p));
    EXPECT_TRUE(w->ArquivoUnico);
    // The minutes are read again when the hour half ends.
    EXPECT_EQ(w->Hora, QString::fromLatin1(c.horaNoFim ? c.horaNoFim : c.hora));
    const auto s = captura();
    EXPECT_EQ(tonsEmOrdem(s, rate, chans, {440.0, 660.0, 880.0, 1000.0}), c.tons);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, HoraCerta,
    ::testing::Values(
        CasoHora{"WholeFileOnly",
                 "14:05:30",
                 {{"H14M05.wav", 1000.0, 0.5}, {"H14.mp3", 440.0, 0.5}, {"M05.wav", 880.0, 0.5}},
                 {},
                 nullptr,
                 {1000.0}},
        CasoHora{"SplitHourMp3ThenMinuteWav",
                 "14:05:30",
                 {{"M05.wav", 880.0, 0.5}},
                 {{"H14.mp3", 440.0, 0.5}},
                 nullptr,
                 {440.0, 880.0}},
        CasoHora{"MinutesReadWhenTheHourEnds",
                 "14:59:58",
                 {{"H14.wav", 440.0, 3.0}, {"M59.wav", 660.0, 0.5}, {"M00.wav", 880.0, 0.5}},
                 {},
                 "15:00:01",
                 {440.0, 880.0}},
        // Missing halves end the time check instead of leaving the button active and silent.
        CasoHora{"NoHourFile", "14:05:30", {{"M05.wav", 880.0, 0.5}}, {}, nullptr, {}},
        CasoHora{"NoMinuteFile", "14:05:30", {{"H14.wav", 440.0, 0.5}}, {}, nullptr, {440.0}}),
    [](const auto& info) { return std::string(info.param.nome); });
