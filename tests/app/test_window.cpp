/*
 * Checks how the main window starts up: the order of its start steps, the window state and title,
 * the profile list read from the database, the grid built later by a timer, layout on resize, the
 * hidden labels that hold message texts, and starting without a database. The Window fixture gives
 * each test a fresh temporary home with a program database, one extra profile and an ini file,
 * then creates the TDM. StartWindow replaces the update check, audio start, grid build and button
 * layout with versions that write into a shared Steps record, so each test can read back which
 * steps ran and in what order.
 */
#include "datafixture.h"
#include "dialogs.h"
#include "dm.h"
#include "frmvavizidez.h"
#include "ui_frmvavizidez.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace DataFixture;

namespace {

// Each test gets its own temporary home, so no database or ini file is carried over from the test
// before.
class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dialogs::clearShown();
        db = home.file(QStringLiteral("VAVIZIDEZDB.FDB"));
        createProgramDatabase(db);
        FbDatabase conn;
        conn.setPath(db);
        conn.connect();
        // GEN_ID draws the next id from the generator; this second profile is why the combo box is
        // expected to hold two entries.
        FbQuery(conn.transaction(), QStringLiteral("INSERT INTO TB_PERFILBOTOES VALUES (GEN_ID(GEN_PERFILBOTOES, 1), 'Tarde', 100)")).execute();
        // The insert must be committed before disconnecting, or the row would not be there when
        // the TDM and window read the profiles.
        conn.transaction().commit();
        conn.disconnect();
        writeIni(home.path(), db, QStringLiteral("N"));
        dm = std::make_unique<TDM>();
    }
    void TearDown() override { dm.reset(); }

    TestSupport::TempDir home;
    QString db;
    std::unique_ptr<TDM> dm;
};

// Shared record of the overridden start steps, in call order; `failAudio` makes the audio step
// throw.
struct Steps
{
    QStringList calls;
    bool failAudio = false;
};

class StartWindow : public TFrmVavizidez
{
public:
    explicit StartWindow(Steps& s) : m_steps(s) {}
    // Always throws, so every start exercises the path where the update check fails.
    void VerificaAtualizacao() override
    {
        m_steps.calls << QStringLiteral("versao");
        throw std::runtime_error("sem rede"); // a failing check never stops the start
    }
    void IniciaAudio() override
    {
        m_steps.calls << QStringLiteral("audio");
        if (m_steps.failAudio)
            throw std::runtime_error("versão errada");
    }
    // Only records the call, so the tests can see when the grid is built and how many times.
    void ProcessaBotoes() override { m_steps.calls << QStringLiteral("grade"); }
    // Keeps the column count the window computed, so the resize test can check its layout without
    // laying out real buttons.
    void PosicionaBotoes(int columns) override { lastColumns = columns; }
    // -1 means the layout has not been called since this was last reset.
    int lastColumns = -1;

private:
    // The Steps object must outlive the window; in every test it is declared first, so it is
    // destroyed after the window.
    Steps& m_steps;
};

} // namespace

TEST_F(Window, StartShowsTheProfilesMaximisedWithTheVersionInTheTitle)
{
    Steps steps;
    StartWindow w(steps);
    w.start();
    // Only these two steps run inside start(); the grid is not built here.
    EXPECT_EQ(steps.calls, (QStringList{QStringLiteral("versao"), QStringLiteral("audio")}));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zarpo Vidizared - 1.0.0"));
    EXPECT_TRUE(w.ArquivoUnico);
    QComboBox* cb = w.ui()->CBPerfil;
    ASSERT_EQ(cb->count(), 2);
    EXPECT_EQ(cb->currentText(), QStringLiteral("Principal"));
    EXPECT_EQ(cb->itemText(1), QStringLiteral("Tarde"));
    EXPECT_EQ(w.selectedProfile(), 1);
    // The grid is built once, about 200 ms after the window shows.
    EXPECT_TRUE(w.TimerIcones->isActive());
    EXPECT_EQ(w.TimerIcones->interval(), 200);
    EXPECT_FALSE(steps.calls.contains(QStringLiteral("grade")));
    // QTRY keeps processing events for up to 3 s, which gives the 200 ms timer time to fire.
    QTRY_VERIFY_WITH_TIMEOUT(steps.calls.contains(QStringLiteral("grade")), 3000);
    EXPECT_FALSE(w.TimerIcones->isActive());
    EXPECT_EQ(steps.calls.count(QStringLiteral("grade")), 1);
}

// The audio step throws, so start() stops there: no version in the title, no maximised window and
// no grid timer.
TEST_F(Window, FailedAudioStartLeavesTheStoredCaptionAndNoGrid)
{
    Steps steps;
    steps.failAudio = true;
    StartWindow w(steps);
    w.start();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zarpo Vidizared"));
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(w.TimerIcones->isActive());
}

TEST_F(Window, ResizeLaysOutByProfileSizeAndNotWhileClosing)
{
    Steps steps;
    StartWindow w(steps);
    w.start();
    w.resize(900, 600);
    QCoreApplication::processEvents();
    const int width = w.ui()->Vidizared->width();
    // One column for every 140 pixels after a 21-pixel margin, e.g. a width of 861 gives (861 -
    // 21) / 140 = 6.
    EXPECT_EQ(w.lastColumns, (width - 21) / 140);
    EXPECT_EQ(w.ui()->CBPerfil->width(), w.ui()->PPerfil->width() - 45);
    // While the window is closing, a resize must not lay out the buttons, so lastColumns stays at
    // -1.
    w.FFechar = true;
    w.lastColumns = -1;
    w.resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.lastColumns, -1);
}

TEST_F(Window, HiddenLabelsCarryTheMessageTexts)
{
    Steps steps;
    StartWindow w(steps);
    w.start();
    const struct
    {
        const char* name;
        const char* text;
    } labels[] = {
        {"lblTocarSequencia", "Tocar sequência"},
        {"lblPararSequencia", "Parar sequência"},
        {"lblDesejaRealmenteExcluirEsteBotao", "Deseja realmente excluir este botão?"},
        {"lblConfirmacao", "Confirmação"},
        {"lblDigiteNovaPosicaoBotao", "Digite a nova posição do botão"},
        {"lblPosicaoInformadaInvalida", "Posição informada inválida"},
        {"lblHaNovaAtualizacaoDisponivelDesejaAtualizarAgora",
         "Há uma nova atualização disponível. Deseja atualizar o sistema agora?"},
        {"lblHoraCerta", "HORA CERTA"},
        {"lblTemperatura", "TEMPERATURA"},
        {"lblDesejainterromperbotaoemexecucacao", "Deseja interromper o botão em execução?"},
    };
    // Each label must exist, carry its text and stay hidden; the texts are compared as UTF-8
    // because of the accented characters.
    for (const auto& l : labels) {
        auto* label = w.findChild<QLabel*>(QString::fromLatin1(l.name));
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->text(), QString::fromUtf8(l.text));
        EXPECT_FALSE(label->isVisibleTo(&w));
    }
    EXPECT_FALSE(w.ui()->BPlaySeq->isEnabled());
    EXPECT_FALSE(w.ui()->BLimpaSeq->isEnabled());
    EXPECT_EQ(w.ui()->CbSequencia->text(), QStringLiteral("Marcar sequência"));
    QStringList menu;
    for (QAction* a : w.PopupMenu1->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Excluir Botão"), QStringLiteral("Alterar Botão"),
                                 QStringLiteral("Alterar Posição"), QStringLiteral("-"),
                                 QStringLiteral("Adicionar Botão")}));
}

// The ini points at a database file that does not exist; the window still shows, with no profiles,
// no selected profile and nothing after the title's separator.
TEST(WindowWithoutData, StartsWithoutADatabase)
{
    TestSupport::TempDir home;
    Dialogs::clearShown();
    writeIni(home.path(), home.file(QStringLiteral("falta.fdb")), QStringLiteral("N"));
    TDM dm;
    Steps steps;
    StartWindow w(steps);
    w.start();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.ui()->CBPerfil->count(), 0);
    EXPECT_EQ(w.selectedProfile(), -1);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zarpo Vidizared - "));
}
