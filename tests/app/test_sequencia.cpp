// The play sequence: marking, running, advancing, stopping and clearing, checked in the order of
// the tones in the captured output.

#include "botaogradiente.h"
#include "gridfixture.h"
#include "ui_frmvavizidez.h"
#include "zarpoplayer.h"

#include <QToolButton>

using namespace GridTest;
using PlayerTest::waitUntil;

namespace {

constexpr double A = 440.0, B = 660.0, C = 880.0, D = 1000.0;

} // namespace

class Sequencia : public Soundboard
{
protected:
    void marca(std::initializer_list<int> posicoes)
    {
        w->ui()->CbSequencia->setChecked(true);
        for (int p : posicoes)
            botao(p)->click();
        w->ui()->CbSequencia->setChecked(false);
    }
    QToolButton* play() const { return w->ui()->BPlaySeq; }
    QToolButton* limpa() const { return w->ui()->BLimpaSeq; }
    // The run has ended: the rebuild disabled the sequence buttons.
    bool esperaFim(int timeoutMs = 30000)
    {
        return waitUntil([&] { return !w->PlaySeq && !play()->isEnabled(); }, timeoutMs);
    }
};

TEST_F(Sequencia, MarkedButtonsPlayInOrderAndTheEndClearsTheMarks)
{
    criaBase(
        100,
        {{"A", tom(0.5, A)}, {"B", tom(0.5, B, "mp3")}, {"C", tom(0.5, C)}, {"D", tom(0.5, D)}});
    abre(4.0, true);
    marca({0, 1, 2, 1}); // a second click on B changes nothing
    EXPECT_EQ(w->ContadorPlaylist, 3);
    EXPECT_EQ(botao(0)->Sequencia, 1);
    EXPECT_EQ(botao(1)->Sequencia, 2);
    EXPECT_EQ(botao(2)->Sequencia, 3);
    EXPECT_EQ(botao(3)->Sequencia, 0);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(botao(p)->imagemAtual(), w->ImageSeq.at(p));
    EXPECT_FALSE(w->botaoAtivo(0)); // marking plays nothing
    EXPECT_TRUE(play()->isEnabled());
    EXPECT_TRUE(limpa()->isEnabled());

    play()->click();
    EXPECT_TRUE(w->PlaySeq);
    EXPECT_EQ(play()->text(), QStringLiteral("Parar sequência"));
    EXPECT_FALSE(limpa()->isEnabled());
    EXPECT_TRUE(w->botaoAtivo(0));
    ASSERT_TRUE(esperaFim());
    EXPECT_EQ(play()->text(), QStringLiteral("Tocar sequência"));
    EXPECT_FALSE(limpa()->isEnabled());
    EXPECT_EQ(w->ContadorPlaylist, 0);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(botao(p)->Sequencia, 0);
    const auto s = captura();
    EXPECT_EQ(tonsEmOrdem(s, rate, chans, {A, B, C, D}), (std::vector<double>{A, B, C}));
}

TEST_F(Sequencia, FadingTheActiveButtonMovesTheRunOn)
{
    criaBase(100, {{"A", tom(0.5, A)}, {"B", tom(10.0, B)}, {"C", tom(0.5, C)}}, 1000);
    abre(4.0, true);
    marca({0, 1, 2});
    play()->click();
    ASSERT_TRUE(esperaAtivo(1));
    ASSERT_TRUE(waitUntil([&] { return w->ArrayWaveOut[1]->Position() >= 500; }));
    botao(1)->click();
    ASSERT_TRUE(esperaFim());
    const auto s = captura();
    EXPECT_EQ(tonsEmOrdem(s, rate, chans, {A, B, C}), (std::vector<double>{A, B, C}));
    EXPECT_LT(segundos(s, chans, rate), 4.0); // B did not play its ten seconds
}

TEST_F(Sequencia, StopFadesTheActiveButtonAndKeepsTheMarks)
{
    criaBase(100, {{"A", tom(10.0, A)}, {"B", tom(0.5, B)}}, 0);
    abre(4.0, true);
    marca({0, 1});
    play()->click();
    ASSERT_TRUE(w->botaoAtivo(0));
    play()->click();
    EXPECT_FALSE(w->PlaySeq);
    EXPECT_EQ(play()->text(), QStringLiteral("Tocar sequência"));
    EXPECT_TRUE(limpa()->isEnabled());
    ASSERT_TRUE(esperaOcioso(0));
    PlayerTest::spin(200);
    EXPECT_FALSE(w->botaoAtivo(1)); // nothing else starts
    EXPECT_EQ(botao(0)->Sequencia, 1);
    EXPECT_EQ(botao(1)->Sequencia, 2);
    // Starting again begins with the first button.
    play()->click();
    EXPECT_TRUE(w->botaoAtivo(0));
    EXPECT_FALSE(w->botaoAtivo(1));
}

TEST_F(Sequencia, AnUnmarkedButtonEndingStartsTheFirstAgain)
{
    criaBase(100, {{"A", tom(0.3, A)}, {"B", tom(10.0, B)}, {"D", tom(0.3, D)}});
    abre(4.0);
    marca({0, 1});
    play()->click();
    ASSERT_TRUE(esperaAtivo(1));
    ASSERT_FALSE(w->botaoAtivo(0));
    botao(2)->click();
    ASSERT_TRUE(esperaOcioso(2));
    EXPECT_TRUE(w->botaoAtivo(0)); // D's number is 0, so number 1 follows
    EXPECT_TRUE(w->botaoAtivo(1));
}

TEST_F(Sequencia, TwentyFiveMarksPlayInOrderTheLastFiveWithoutPicture)
{
    std::vector<Botao> botoes;
    std::vector<double> tons;
    for (int i = 0; i < 25; ++i) {
        tons.push_back(300.0 + 50.0 * i);
        botoes.push_back({QStringLiteral("B%1").arg(i + 1), tom(0.3, tons.back())});
    }
    criaBase(100, botoes);
    abre(8.0, true);
    w->ui()->CbSequencia->setChecked(true);
    for (int p = 0; p < 25; ++p)
        botao(p)->click();
    EXPECT_EQ(w->ContadorPlaylist, 25);
    for (int p = 0; p < 25; ++p) {
        EXPECT_EQ(botao(p)->Sequencia, p + 1);
        EXPECT_EQ(botao(p)->imagemAtual().isNull(), p >= 20) << p;
    }
    play()->click(); // also unticks "Marcar sequência"
    EXPECT_FALSE(w->ui()->CbSequencia->isChecked());
    ASSERT_TRUE(esperaFim(60000));
    const auto s = captura();
    EXPECT_EQ(tonsEmOrdem(s, rate, chans, tons), tons);
}

// A marked button that cannot start does not hold the run: the next number follows, and when it
// was the last the run ends.
TEST_F(Sequencia, AButtonThatCannotStartIsPassedOver)
{
    criaBase(100, {{"A", tom(0.5, A)},
                   {"falta", home.file("falta.wav")},
                   {"C", tom(0.5, C)},
                   {"Temperatura", ""}});
    abre(4.0, true);
    marca({0, 1, 2, 3});
    play()->click();
    ASSERT_TRUE(esperaFim());
    EXPECT_EQ(w->ContadorPlaylist, 0);
    const auto s = captura();
    EXPECT_EQ(tonsEmOrdem(s, rate, chans, {A, C}), (std::vector<double>{A, C}));
}

// The rebuild at the end of a run stops every sound, the unmarked ones too; "Limpar sequência"
// does the same.
TEST_F(Sequencia, TheEndOfTheRunStopsOtherSounds)
{
    criaBase(100, {{"A", tom(0.5, A)}, {"D", tom(10.0, D)}});
    abre(4.0, true);
    marca({0});
    botao(1)->click();
    play()->click();
    ASSERT_TRUE(esperaFim());
    EXPECT_FALSE(w->botaoAtivo(1));
    PlayerTest::spin(200);
    const auto s = captura();
    EXPECT_LT(segundos(s, chans, rate), 1.5);

    marca({0});
    botao(1)->click();
    ASSERT_TRUE(w->botaoAtivo(1));
    limpa()->click();
    EXPECT_FALSE(w->botaoAtivo(1));
    EXPECT_EQ(botao(0)->Sequencia, 0);
    EXPECT_FALSE(play()->isEnabled());
    EXPECT_FALSE(limpa()->isEnabled());
}
