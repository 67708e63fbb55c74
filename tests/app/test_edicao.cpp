// Editing from the grid: the popup menu and its subject, deleting and moving buttons, and the
// profile list's questions while buttons play. Real window, real database, real players on the
// no-sound clock.

#include "botaogradiente.h"
#include "dialogs.h"
#include "dm.h"
#include "gridfixture.h"
#include "ui_frmvavizidez.h"
#include "zarpoplayer.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace GridTest;

namespace {

const QStringList Inicial = {"B1", "B2", "B3", "B4", "B5"};

class Edicao : public Soundboard
{
protected:
    // Profile 1 ("Principal") with B1..B5 at orders 1..5, profile 2 ("Tarde") with T1; every
    // button plays a long tone, so a started one keeps playing for the whole test.
    void monta()
    {
        const QString arquivo = tom(30.0, 440.0);
        std::vector<Botao> botoes;
        for (const QString& d : Inicial)
            botoes.push_back(Botao{d, arquivo});
        criaBase(100, botoes);
        FbTransaction& tr = DM->Trans_Audio();
        FbQuery(tr, QStringLiteral("UPDATE TB_CONFIGURACAO SET CFG_PLACAVAVIZIDEZ = 0")).execute();
        FbQuery(tr,
                QStringLiteral("INSERT INTO TB_PERFILBOTOES VALUES (GEN_ID(GEN_PERFILBOTOES, 1), "
                               "'Tarde', 100)"))
            .execute();
        FbQuery t1(tr,
                   QStringLiteral("INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, BT_ARQUIVO, BT_DESCRICAO, "
                                  "BT_LOOP, PBO_CODIGO, BT_TIPO, BT_ORDEM) VALUES "
                                  "(GEN_ID(GEN_VAVIZIDEZ, 1), :A, 'T1', 'N', 2, 'E', 1)"));
        t1.bind(QStringLiteral("A"), arquivo);
        t1.execute();
        tr.commitRetaining();
        DM->Q_PerfilBotoes->refresh();
        abre(1.0);
        ASSERT_EQ(legendas(), Inicial);
    }

    QStringList legendas() const
    {
        QStringList out;
        for (const auto& b : w->ArrayBotao)
            out << (b ? b->text() : QStringLiteral("?"));
        return out;
    }

    // The buttons of profile 1 in the database, in order, and their order numbers.
    QStringList naBase() const
    {
        QStringList out;
        for (const QVariant& v : DataFixture::column(
                 db, QStringLiteral("SELECT BT_DESCRICAO FROM TB_VAVIZIDEZ WHERE PBO_CODIGO = 1 "
                                    "ORDER BY BT_ORDEM, BT_CODIGO")))
            out << v.toString();
        return out;
    }
    QList<int> ordens() const
    {
        QList<int> out;
        for (const QVariant& v : DataFixture::column(
                 db, QStringLiteral("SELECT BT_ORDEM FROM TB_VAVIZIDEZ WHERE PBO_CODIGO = 1 "
                                    "ORDER BY BT_ORDEM, BT_CODIGO")))
            out << v.toInt();
        return out;
    }

    // Puts profile 1 back to B1..B5 at orders 1..5 and rebuilds the grid.
    void restaura()
    {
        FbTransaction& tr = DM->Trans_Audio();
        for (int i = 0; i < Inicial.size(); ++i) {
            FbQuery q(tr, QStringLiteral(
                              "UPDATE TB_VAVIZIDEZ SET BT_ORDEM = :O WHERE BT_DESCRICAO = :D"));
            q.bind(QStringLiteral("O"), i + 1);
            q.bind(QStringLiteral("D"), Inicial[i]);
            q.execute();
        }
        tr.commitRetaining();
        w->ProcessaBotoes();
        QCoreApplication::processEvents();
    }

    // A right click on a control of the grid, as the mouse makes it; the menu is closed again.
    void menuSobre(QWidget* controle, QPoint local = {})
    {
        if (local.isNull())
            local = controle->rect().center();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, local, controle->mapToGlobal(local));
        QApplication::sendEvent(controle, &ev);
        w->PopupMenu1->hide();
    }
    void menuNoFundo()
    {
        QWidget* vp = w->ui()->Vidizared->viewport();
        menuSobre(vp, QPoint(vp->width() - 5, vp->height() - 5));
    }
    void menuNoBotao(int p) { menuSobre(botao(p)); }

    bool tocando(int p) const
    {
        TZarpoPlayer* player = w->ArrayWaveOut.value(p);
        return player && player->Estado().Contains(esTocando);
    }
    void toca(int p)
    {
        botao(p)->click();
        ASSERT_TRUE(tocando(p)) << p;
    }
};

struct Itens
{
    bool excluir, alterar, posicao, adicionar;
    bool operator==(const Itens&) const = default;
};

Itens habilitados(const TFrmVavizidez& w)
{
    return {w.ExcluirBoto1->isEnabled(), w.AlterarBoto1->isEnabled(), w.AlterarPosio1->isEnabled(),
            w.AdicionarBoto1->isEnabled()};
}
Itens visiveis(const TFrmVavizidez& w)
{
    return {w.ExcluirBoto1->isVisible(), w.AlterarBoto1->isVisible(), w.AlterarPosio1->isVisible(),
            w.AdicionarBoto1->isVisible()};
}

void PrintTo(const Itens& i, std::ostream* os)
{
    *os << '{' << i.excluir << i.alterar << i.posicao << i.adicionar << '}';
}

} // namespace

TEST_F(Edicao, PopupMenuFollowsItsSubjectAndLocksWhileAButtonPlays)
{
    monta();
    const Itens doBotao{true, true, true, false}, doFundo{false, false, false, true},
        nenhum{false, false, false, false};

    menuNoBotao(1);
    EXPECT_EQ(w->FAlvoPopup, botao(1));
    EXPECT_EQ(habilitados(*w), doBotao);
    EXPECT_EQ(visiveis(*w), doBotao);

    menuNoFundo();
    EXPECT_EQ(w->FAlvoPopup, w->ui()->Vidizared);
    EXPECT_EQ(habilitados(*w), doFundo);
    EXPECT_EQ(visiveis(*w), doFundo);

    // While any button plays every item is disabled, and each keeps the visibility it had.
    toca(0);
    menuNoFundo();
    EXPECT_EQ(habilitados(*w), nenhum);
    EXPECT_EQ(visiveis(*w), doFundo);
    menuNoBotao(1);
    EXPECT_EQ(w->FAlvoPopup, botao(1));
    EXPECT_EQ(habilitados(*w), nenhum);
    EXPECT_EQ(visiveis(*w), doFundo);

    // The bar of an active button lies over it: a click there still has the button as subject.
    QWidget* barra = w->ArrayProgressao.value(0);
    ASSERT_NE(barra, nullptr);
    menuSobre(barra);
    EXPECT_EQ(w->FAlvoPopup, botao(0));

    // A right click outside the grid opens no menu.
    w->FAlvoPopup = nullptr;
    menuSobre(w->ui()->CBPerfil);
    EXPECT_EQ(w->FAlvoPopup, nullptr);
}

TEST_F(Edicao, DeleteAsksAndDeletesOnlyOnYesLeavingTheOrdersAlone)
{
    monta();
    menuNoBotao(1);
    Dialogs::clearShown();
    Dialogs::setNextAnswer(Dialogs::Answer::No);
    w->ExcluirBoto1->trigger();
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_EQ(Dialogs::shown()[0].kind, Dialogs::Shown::Question);
    EXPECT_EQ(Dialogs::shown()[0].text, QString::fromUtf8("Deseja realmente excluir este botão?"));
    EXPECT_EQ(Dialogs::shown()[0].caption, QString::fromUtf8("Confirmação"));
    EXPECT_EQ(naBase(), Inicial);
    EXPECT_EQ(legendas(), Inicial);

    menuNoBotao(1);
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    w->ExcluirBoto1->trigger();
    QCoreApplication::processEvents();
    const QStringList restantes = {"B1", "B3", "B4", "B5"};
    EXPECT_EQ(naBase(), restantes);
    EXPECT_EQ(ordens(), (QList<int>{1, 3, 4, 5}));
    EXPECT_EQ(legendas(), restantes);
}

TEST_F(Edicao, MovePutsTheButtonAtTheGivenPosition)
{
    monta();
    const struct
    {
        int posicao; // grid position of the moved button
        const char* resposta;
        QStringList ordem;
    } casos[] = {
        // From order 2 to 4: the button gets order 5 before renumbering and ends fourth.
        {1, "4", {"B1", "B3", "B4", "B2", "B5"}},
        // From order 4 to 2: order 2, so it ends second.
        {3, "2", {"B1", "B4", "B2", "B3", "B5"}},
        // Beyond the last button: last.
        {0, "99", {"B2", "B3", "B4", "B5", "B1"}},
        // Its own place: nothing moves.
        {2, "3", {"B1", "B2", "B3", "B4", "B5"}},
    };
    for (const auto& c : casos) {
        restaura();
        menuNoBotao(c.posicao);
        Dialogs::clearShown();
        Dialogs::setNextInput(QString::fromLatin1(c.resposta));
        w->AlterarPosio1->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(Dialogs::shown().size(), 1) << c.resposta;
        EXPECT_EQ(Dialogs::shown()[0].kind, Dialogs::Shown::Input);
        EXPECT_EQ(Dialogs::shown()[0].caption, QStringLiteral("Zarpo Vidizared"));
        EXPECT_EQ(Dialogs::shown()[0].text, QString::fromUtf8("Digite a nova posição do botão"));
        EXPECT_EQ(naBase(), c.ordem) << c.resposta;
        EXPECT_EQ(ordens(), (QList<int>{1, 2, 3, 4, 5})) << c.resposta;
        EXPECT_EQ(legendas(), c.ordem) << c.resposta;
    }
}

TEST_F(Edicao, APositionThatIsNotAPositiveNumberChangesNothing)
{
    monta();
    for (const char* resposta : {"abc", "0", "-2"}) {
        menuNoBotao(1);
        Dialogs::clearShown();
        Dialogs::setNextInput(QString::fromLatin1(resposta));
        w->AlterarPosio1->trigger();
        EXPECT_EQ(Dialogs::shownTexts().value(1), QString::fromUtf8("Posição informada inválida"))
            << resposta;
        EXPECT_EQ(naBase(), Inicial) << resposta;
        EXPECT_EQ(ordens(), (QList<int>{1, 2, 3, 4, 5}));
    }
    // An empty answer or a cancelled box ends silently.
    for (bool cancela : {false, true}) {
        menuNoBotao(1);
        Dialogs::clearShown();
        if (cancela)
            Dialogs::setNextInputCancelled();
        else
            Dialogs::setNextInput(QString());
        w->AlterarPosio1->trigger();
        EXPECT_EQ(Dialogs::shown().size(), 1) << cancela;
        EXPECT_EQ(naBase(), Inicial);
    }
}

TEST_F(Edicao, SwitchingProfileAsksForEachPlayingButtonAndNoKeepsTheOldGrid)
{
    monta();
    toca(0);
    toca(2);
    const QPointer<TZarpoPlayer> p0 = w->ArrayWaveOut[0], p2 = w->ArrayWaveOut[2];
    QComboBox* cb = w->ui()->CBPerfil;

    // The profile list notes the profile it had when it got the focus.
    w->nPerfilSelecinado = -1;
    QApplication::setActiveWindow(w.get());
    cb->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(w->nPerfilSelecinado, 1);

    auto escolhe = [&](int linha) {
        cb->setCurrentIndex(linha);
        emit cb->activated(linha);
        QCoreApplication::processEvents();
    };

    Dialogs::clearShown();
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    Dialogs::setNextAnswer(Dialogs::Answer::No);
    escolhe(1);
    ASSERT_EQ(Dialogs::shown().size(), 2);
    for (const Dialogs::Shown& s : Dialogs::shown()) {
        EXPECT_EQ(s.kind, Dialogs::Shown::Question);
        EXPECT_EQ(s.text, QString::fromUtf8("Deseja interromper o botão em execução?"));
        EXPECT_EQ(s.caption, w->windowTitle());
    }
    // No: the old profile is selected again, in the list and in the dataset, and both sounds go on.
    EXPECT_EQ(cb->currentText(), QStringLiteral("Principal"));
    EXPECT_EQ(DM->Q_PerfilBotoes->asInteger(QStringLiteral("PBO_CODIGO")), 1);
    EXPECT_EQ(legendas(), Inicial);
    EXPECT_TRUE(tocando(0));
    EXPECT_TRUE(tocando(2));

    // Yes to both: the new profile's grid; the old sounds are gone.
    Dialogs::clearShown();
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    escolhe(1);
    EXPECT_EQ(Dialogs::shown().size(), 2);
    EXPECT_EQ(legendas(), QStringList{"T1"});
    EXPECT_EQ(w->nPerfilSelecinado, 2);
    for (const auto& p : {p0, p2})
        EXPECT_TRUE(!p || p->Estado().Contains(esParado));

    // Nothing plays now: going back asks nothing.
    Dialogs::clearShown();
    escolhe(0);
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    EXPECT_EQ(legendas(), Inicial);
    EXPECT_EQ(w->nPerfilSelecinado, 1);
}
