// The button grid: building from the current profile, targets by type, icons, shortcuts and the
// layout arithmetic.

#include "botaogradiente.h"
#include "gridfixture.h"
#include "peresources.h"
#include "ui_frmvavizidez.h"

#include <QAction>
#include <QDir>
#include <QScrollArea>
#include <QTest>

using namespace GridTest;
using namespace DataFixture;

namespace {

// Builds n buttons captioned B1 to Bn, each given the file that tom(1.0, 1000.0) returns, called
// once per button.
std::vector<Botao> botoes(int n)
{
    std::vector<Botao> v;
    for (int i = 1; i <= n; ++i)
        v.push_back({QStringLiteral("B%1").arg(i), tom(1.0, 1000.0)});
    return v;
}

} // namespace

TEST_F(Soundboard, LayoutFollowsTheProfileSizeAndTheGridWidth)
{
    criaBase(100, botoes(9));
    abre(4.0, false, 776);
    ASSERT_EQ(w->ArrayBotao.size(), 9);
    // 755 div 100 = 7 columns; 751 div 7 = 107 pixels; one pixel apart.
    EXPECT_EQ(botao(0)->geometry(), QRect(2, 2, 107, 107));
    // Position 6 is the last of the seven columns: x = 2 + 6 * 108 = 650, since each step is the
    // 107-pixel side plus the one-pixel gap.
    EXPECT_EQ(botao(6)->geometry(), QRect(2 + 6 * 108, 2, 107, 107));
    // Position 7 wraps to the second row at x = 2, and y = 2 + 108 = 110.
    EXPECT_EQ(botao(7)->geometry(), QRect(2, 110, 107, 107));
    EXPECT_EQ(botao(8)->geometry(), QRect(110, 110, 107, 107));
    for (int p = 0; p < 9; ++p) {
        EXPECT_EQ(botao(p)->parentWidget(), w->gradeBotoes());
        EXPECT_EQ(botao(p)->text(), QStringLiteral("B%1").arg(p + 1));
    }
    EXPECT_EQ(w->ui()->Vidizared->widget(), w->gradeBotoes());
    // Two rows need at least 2 + 216 = 218 pixels, so the grid widget must grow at least that tall
    // for the scroll area to reach the second row.
    EXPECT_GE(w->gradeBotoes()->height(), 2 + 2 * 108);

    // Resizing lays the same buttons out again: 1021 div 100 = 10 columns, 1017 div 10 = 101.
    TBotaoGradiente* primeiro = botao(0);
    w->ui()->Vidizared->setFixedWidth(1042);
    w->FormResize();
    // The same pointer shows that FormResize only moves the existing buttons and does not build
    // new ones.
    EXPECT_EQ(botao(0), primeiro);
    // With ten columns, position 8 stays on the first row: x = 2 + 8 * 102 = 818.
    EXPECT_EQ(botao(8)->geometry(), QRect(2 + 8 * 102, 2, 101, 101));
}

// Degenerate widths: no column fits, or the profile gives no size. One column of buttons at the
// profile's own size (80 pixels when it has none).
TEST_F(Soundboard, NarrowGridGivesOneColumnAtTheProfileSize)
{
    // tamanho is the profile's button size, largura the grid width, and esperado the side every
    // button should get.
    const struct
    {
        int tamanho, largura;
        int esperado;
    } casos[] = {{100, 110, 100}, {100, 20, 100}, {0, 776, 80}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.largura);
        // Each case drops the window, then the data module, then the database file, so that
        // criaBase builds a fresh database for the next size.
        w.reset();
        dm.reset();
        QFile::remove(db);
        criaBase(c.tamanho, botoes(3));
        abre(4.0, false, c.largura);
        ASSERT_EQ(w->ArrayBotao.size(), 3);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(botao(p)->geometry(),
                      QRect(2, 2 + p * (c.esperado + 1), c.esperado, c.esperado));
    }
}

TEST_F(Soundboard, EmptyProfileHasNoButtonNoActionAndDisabledSequenceButtons)
{
    criaBase(140, {});
    abre();
    // The sequence buttons, PlaySeq and the counter are set to non-idle values first, so the
    // checks below show that rebuilding an empty profile resets them.
    w->ui()->BPlaySeq->setEnabled(true);
    w->ui()->BLimpaSeq->setEnabled(true);
    w->PlaySeq = true;
    w->ContadorPlaylist = 4;
    w->ProcessaBotoes();
    EXPECT_TRUE(w->ArrayBotao.isEmpty());
    EXPECT_TRUE(w->ArrayWaveOut.isEmpty());
    EXPECT_TRUE(w->AL.isEmpty());
    EXPECT_FALSE(w->ui()->BPlaySeq->isEnabled());
    EXPECT_FALSE(w->ui()->BLimpaSeq->isEnabled());
    EXPECT_FALSE(w->PlaySeq);
    EXPECT_EQ(w->ContadorPlaylist, 0);
    EXPECT_EQ(w->ui()->BPlaySeq->text(), QStringLiteral("Tocar sequência"));
    EXPECT_TRUE(w->gradeBotoes()->findChildren<TBotaoGradiente*>().isEmpty());
}

TEST_F(Soundboard, RebuildReplacesEveryButtonAndAction)
{
    criaBase(100, botoes(3));
    abre();
    const QPointer<TBotaoGradiente> velho = botao(0);
    const QPointer<QAction> acao = w->AL.value(0);
    w->ProcessaBotoes();
    // Deferred deletions are flushed before the checks, so old objects removed with deleteLater
    // are gone by the time the QPointers are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(velho.isNull());
    EXPECT_TRUE(acao.isNull());
    ASSERT_EQ(w->AL.size(), 3);
    QStringList nomes;
    for (QAction* a : w->AL)
        nomes << a->objectName();
    EXPECT_EQ(nomes, (QStringList{"Action1", "Action2", "Action3"}));
    EXPECT_EQ(w->actions().size(), 3); // the old actions left the window
}

TEST_F(Soundboard, TargetsByTypeAndDescription)
{
    const QString arquivo = tom(1.0, 1000.0);
    // Captions and folders carry surrounding spaces here, which the expectations below show being
    // trimmed.
    criaBase(100, {{"  Abertura  ", arquivo},
                   {"hora certa", arquivo},
                   {"Temperatura", arquivo},
                   {"Hora", " /radio/Horas ", "H"},
                   {"Hora sem pasta", "", "H"},
                   {"Vinheta sem base", "", "V", "N", "", "", 0, 3}});
    abre();
    // Type E buttons play their file, unless the description is hora certa or temperatura, matched
    // case-insensitively, which gives the upper-case target instead. Every H button targets HORA
    // CERTA and keeps its trimmed folder.
    const struct
    {
        QString caption, alvo, pasta;
    } esperado[] = {
        {"Abertura", arquivo, ""},
        {"hora certa", "HORA CERTA", ""},
        {"Temperatura", "TEMPERATURA", ""},
        {"Hora", "HORA CERTA", "/radio/Horas"},
        {"Hora sem pasta", "HORA CERTA", ""},
        // Without the sibling database there is no item to read: nothing to play.
        {"Vinheta sem base", "", ""},
    };
    ASSERT_EQ(w->ArrayBotao.size(), 6);
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(botao(p)->text(), esperado[p].caption);
        EXPECT_EQ(botao(p)->Alvo, esperado[p].alvo);
        EXPECT_EQ(botao(p)->PastaHora, esperado[p].pasta);
        // No button starts marked in the sequence.
        EXPECT_EQ(botao(p)->Sequencia, 0);
    }
}

TEST(SoundboardIntegrated, SiblingItemsGiveTheTargetsOfTheirFolders)
{
    TestSupport::TempDir home;
    const QString db = home.file(QStringLiteral("VAVIZIDEZDB.FDB"));
    createProgramDatabase(db);
    const QString sibling = home.file(QStringLiteral("zp/zarpodb/ZARPODB.FDB"));
    QDir().mkpath(home.file(QStringLiteral("zp/zarpodb")));
    // The sibling database sits under zp/zarpodb. The zp folder beside it is the root of the item
    // folders expected below.
    createDatabase(sibling, {QStringLiteral("zarpoplay-teste.sql")});
    {
        FbDatabase conn;
        conn.setPath(sibling);
        conn.connect();
        auto sql = [&](const char* s) {
            FbQuery(conn.transaction(), QString::fromUtf8(s)).execute();
        };
        sql("INSERT INTO TB_PERFILBOTOES VALUES (7, 'Zarpo', 100)");
        // Each item's fourth value is its type; item 5 has no file.
        const char* itens[] = {
            "(1, 'v', '00:05', 'V', 'a.mp3', 5)", "(2, 'e', '00:05', 'E', 'b.mp3', 5)",
            "(3, 's', '00:05', 'S', 'c.mp3', 5)", "(4, 'l', '00:05', 'L', 'd.mp3', 5)",
            "(5, 'w', '00:05', 'W', NULL, 5)",    "(6, 'x', '00:05', 'X', 'f.mp3', 5)",
            "(7, 'h', '00:05', 'V', 'g.mp3', 5)"};
        for (const char* i : itens)
            sql((std::string("INSERT INTO TB_VINHETAS VALUES ") + i).c_str());
        // Types other than "E" read their item; "H" is a time check whatever the item says;
        // item 99 does not exist.
        const char* botoes[] = {"(1, NULL, 'V', 1, 7, 'V', 1)", "(2, NULL, 'E', 2, 7, 'V', 2)",
                                "(3, NULL, 'S', 3, 7, 'V', 3)", "(4, NULL, 'L', 4, 7, 'V', 4)",
                                "(5, NULL, 'W', 5, 7, 'V', 5)", "(6, NULL, 'X', 6, 7, 'V', 6)",
                                "(7, '/h', 'H', 7, 7, 'H', 7)", "(8, NULL, 'N', 99, 7, 'V', 8)"};
        for (const char* b : botoes)
            sql((std::string("INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, BT_ARQUIVO, BT_DESCRICAO, "
                             "VIN_CODIGO, PBO_CODIGO, BT_TIPO, BT_ORDEM) VALUES ") +
                 b)
                    .c_str());
        conn.transaction().commit();
    }
    writeIni(home.path(), db, QStringLiteral("S"), sibling, home.file(QStringLiteral("zp/Botoes")));
    // The data module is created before the window, and the grid is built explicitly with
    // ProcessaBotoes.
    TDM dm;
    Janela w;
    w.ProcessaBotoes();
    const QString zp = home.file(QStringLiteral("zp/"));
    // The item type chooses the folder under zp/: V goes to Vinhetas, E to Efeitos, S to Trilhas
    // and L to Locucoes. W gives TEMPERATURA and X gives nothing. Button 7 is type H, so it gets
    // HORA CERTA even though its item is a V. Button 8 points at a missing item and gets an empty
    // target.
    const QStringList esperado{zp + "Vinhetas/a.mp3", zp + "Efeitos/b.mp3",
                               zp + "Trilhas/c.mp3",  zp + "Locucoes/d.mp3",
                               "TEMPERATURA",         "",
                               "HORA CERTA",          ""};
    QStringList alvos;
    for (const auto& b : w.ArrayBotao)
        alvos << b->Alvo;
    EXPECT_EQ(alvos, esperado);
    EXPECT_EQ(w.ArrayBotao[6]->PastaHora, QStringLiteral("/h"));
}

TEST_F(Soundboard, IconsGoOnTheButtonsThatHaveThem)
{
    const QString icones =
        qEnvironmentVariable("ZARPO_BUILD_DIR") + QStringLiteral("/icons/Icones.dll");
    const QString arquivo = tom(1.0, 1000.0);
    criaBase(100, {{"sem", arquivo},
                   {"tres", arquivo, "E", "N", "", icones, 3},
                   {"indice que falta", arquivo, "E", "N", "", icones, 9999},
                   {"arquivo que falta", arquivo, "E", "N", "", home.file("nada.dll"), 0},
                   {"zero", arquivo, "E", "N", "", icones, 0}});
    abre();
    const PeResources lib(icones);
    // Index 3 must exist in the library for the comparison at position 1 to mean anything.
    ASSERT_GT(lib.iconCount(), 3);
    // Only two buttons get a picture: those with index 3 and index 0 in the existing file. A
    // missing index or a missing file leaves the button without one.
    EXPECT_EQ(w->ImageBotoes.size(), 2);
    EXPECT_TRUE(botao(0)->imagemAtual().isNull());
    // Each picture is compared at 32 by 32 pixels, the size the button holds.
    EXPECT_EQ(botao(1)->imagemAtual(), lib.iconImage(3, QSize(32, 32)));
    EXPECT_TRUE(botao(2)->imagemAtual().isNull());
    EXPECT_TRUE(botao(3)->imagemAtual().isNull());
    EXPECT_EQ(botao(4)->imagemAtual(), lib.iconImage(0, QSize(32, 32)));
    // The sequence pictures come from IconList.dll: 20 of them.
    EXPECT_EQ(w->ImageSeq.size(), 20);
}

// Shortcuts reach the button of their action: with "Marcar sequência" ticked a shortcut marks
// its button, which shows exactly which one it reached.
TEST_F(Soundboard, ShortcutsReachTheirButtons)
{
    const QString arquivo = tom(1.0, 1000.0);
    criaBase(100, {{"a", arquivo, "E", "N", "Ctrl+F5"},
                   {"b", arquivo, "E", "N", ""},
                   {"c", arquivo, "E", "N", "Nada+Z9"},
                   {"d", arquivo, "E", "N", "Shift+A"}});
    abre();
    ASSERT_EQ(w->AL.size(), 4);
    EXPECT_EQ(w->AL[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
    // A button with no shortcut text gets an empty key sequence, and so does one with unparseable
    // text such as Nada+Z9.
    EXPECT_TRUE(w->AL[1]->shortcut().isEmpty());
    EXPECT_TRUE(w->AL[2]->shortcut().isEmpty());
    EXPECT_EQ(w->AL[3]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_A));

    w->activateWindow();
    // The key clicks below reach the window's shortcuts only once it is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->ui()->CbSequencia->setChecked(true);
    QTest::keyClick(w.get(), Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(w.get(), Qt::Key_F5, Qt::ControlModifier);
    // Marks are numbered in the order the keys arrive, so Shift+A marks d first and Ctrl+F5 marks
    // a second. Button b, which has no shortcut, stays at 0.
    EXPECT_EQ(botao(3)->Sequencia, 1);
    EXPECT_EQ(botao(0)->Sequencia, 2);
    EXPECT_EQ(botao(1)->Sequencia, 0);
    // The counter equals the number of buttons marked so far.
    EXPECT_EQ(w->ContadorPlaylist, 2);
    // After the shortcuts fire, the grid area keeps the keyboard focus.
    EXPECT_TRUE(w->ui()->Vidizared->hasFocus());
}
