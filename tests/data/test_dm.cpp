/*
 * Tests TDM start-up and its datasets against a temporary home folder. Each case sets ZARPO_HOME,
 * directly or through writeIni, often builds the program database first, then constructs TDM and
 * checks the settings file, the connection state, which datasets are open and the exact texts
 * recorded by Dialogs. The fixture clears recorded messages and gives each test a fresh folder,
 * and start constructs TDM only when called, so the environment and files must be ready before it.
 * Later cases drive datasets through append, post, edit, cancel and remove and check the results
 * through a separate connection, and the last case kills a child process after a post.
 */
#include "datafixture.h"
#include "dialogs.h"
#include "dm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QCoreApplication>
#include <unistd.h>
#include <csignal>
#include <gtest/gtest.h>

using namespace DataFixture;

namespace {
// The exact texts expected when the main database or the sibling database cannot be opened; the
// tests compare whole strings, so any change to the wording has to be made here too.
const QString NoDb = QStringLiteral("Não foi possível Conectar com a Base de Dados");
const QString NoSibling = QStringLiteral("Não foi possível Conectar com a Base de Dados do Zarpo Play");

class DataModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dialogs::clearShown();
        dbPath = home.file(QStringLiteral("VAVIZIDEZDB.FDB"));
    }
    // TDM reads the settings and connects while it is constructed. The new instance is built
    // before the assignment destroys any previous one, so two can exist briefly.
    void start() { dm = std::make_unique<TDM>(); }

    TestSupport::TempDir home;
    QString dbPath;
    std::unique_ptr<TDM> dm;
};
} // namespace

TEST_F(DataModule, FirstStartWritesDefaultsAndTriesTheDefaultDatabase)
{
    // The fresh folder has no settings file, so TDM writes defaults; the default database under
    // zarpodb does not exist, hence exactly one NoDb message and closed datasets.
    qputenv("ZARPO_HOME", QFile::encodeName(home.path()));
    start();
    const QString ini = home.file(QStringLiteral("ZarpoVavizidez.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Checks bytes, not just keys: CRLF line endings, CAMINHO before CONECTA_ZARPO_PLAY, and the
    // default database path built as home plus /zarpodb/VAVIZIDEZDB.FDB.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[BANCO]\r\nCAMINHO=") + home.path() +
                                QStringLiteral("/zarpodb/VAVIZIDEZDB.FDB\r\nCONECTA_ZARPO_PLAY=N\r\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("CAMINHO_ZARPO_PLAY=")));
    EXPECT_TRUE(text.contains(QStringLiteral("CAMINHO_BOTOES_ZARPO_PLAY=")));
    // The file may hold the database password: owner only.
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(Dialogs::shownTexts(), QStringList{NoDb});
    EXPECT_FALSE(dm->DB_Audio.connected());
    EXPECT_FALSE(dm->Q_PerfilBotoes->active());
    EXPECT_EQ(dm->strConectaZarpoPlay, QStringLiteral("N"));
    // FPath is expected to end with a separator, the home path plus '/'.
    EXPECT_EQ(dm->FPath, home.path() + QLatin1Char('/'));
}

TEST_F(DataModule, UnwritableFolderMeansNoDatabaseAndNoMessage)
{
    // A folder below a plain file cannot hold a settings file, whoever runs the test.
    QFile blocker(home.file(QStringLiteral("arquivo")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // ZARPO_HOME points below a regular file, so no folder can be made there; TDM is expected to
    // stay disconnected and to show no message at all.
    qputenv("ZARPO_HOME", QFile::encodeName(home.file(QStringLiteral("arquivo/programa"))));
    start();
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    EXPECT_FALSE(dm->DB_Audio.connected());
    EXPECT_FALSE(dm->Q_PerfilBotoes->active());
}

TEST_F(DataModule, SettingsFileRules)
{
    createProgramDatabase(dbPath);
    // Each case gives CAMINHO and CONECTA_ZARPO_PLAY, a null QString leaving that key out, then
    // whether the main database connects, whether integrated mode is on and the exact messages.
    // The last case asks for integration with no sibling path: the main database still connects,
    // integrated() is still true, and only the sibling message appears.
    struct Case
    {
        QString caminho, conecta;
        bool connected;
        bool integrated;
        QStringList messages;
    } cases[] = {
        {dbPath, QStringLiteral("N"), true, false, {}},
        {dbPath, QStringLiteral("s"), true, false, {}},          // only the exact "S" counts
        {dbPath, QString(), true, false, {}},                     // missing key reads as empty
        {QString(), QStringLiteral("N"), false, false, {NoDb}},   // no CAMINHO: empty path
        {home.file(QStringLiteral("nada.fdb")), QStringLiteral("N"), false, false, {NoDb}},
        {dbPath, QStringLiteral("S"), true, true, {NoSibling}},   // sibling path missing
    };
    for (const Case& c : cases) {
        // Messages from the previous case are cleared so each case compares only its own.
        Dialogs::clearShown();
        writeIni(home.path(), c.caminho, c.conecta);
        start();
        EXPECT_EQ(dm->DB_Audio.connected(), c.connected) << qPrintable(c.caminho + c.conecta);
        EXPECT_EQ(dm->integrated(), c.integrated);
        EXPECT_EQ(Dialogs::shownTexts(), c.messages);
        if (c.connected) {
            // With a connection, the first-contents script is expected to supply exactly one
            // profile and configuration version 1.0.0.
            EXPECT_EQ(dm->Q_PerfilBotoes->recordCount(), 1);
            EXPECT_EQ(dm->TB_Configuracao->asString(QStringLiteral("CFG_VERSAO")), QStringLiteral("1.0.0"));
        }
        // Destroying the instance before the next start keeps two TDM objects from being open on
        // the same database while the next one is constructed.
        dm.reset();
    }
}

TEST_F(DataModule, GarbageSettingsFileReadsAsEmptyKeys)
{
    qputenv("ZARPO_HOME", QFile::encodeName(home.path()));
    QFile f(home.file(QStringLiteral("ZarpoVavizidez.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Bytes that form no usable section or key; every key should then read as missing, so
    // CONECTA_ZARPO_PLAY is empty and the empty CAMINHO gives NoDb.
    f.write("\x01\x02 garbage ==\n[BANCO\nCAMINHO\n\xff\xfe");
    f.close();
    start();
    EXPECT_EQ(dm->strConectaZarpoPlay, QString());
    EXPECT_EQ(Dialogs::shownTexts(), QStringList{NoDb});
}

TEST_F(DataModule, ProfilesAndButtonsAreWrittenAndCommittedOnPost)
{
    // Without first contents the tables are empty and the generator is unused, so the new profile
    // gets code 1.
    createProgramDatabase(dbPath, false);
    writeIni(home.path(), dbPath, QStringLiteral("N"));
    start();
    Dataset* p = dm->Q_PerfilBotoes;
    p->append();
    // PBO_TAMANHO is already 140 on append, before any value is set.
    EXPECT_EQ(p->asInteger(QStringLiteral("PBO_TAMANHO")), 140); // before the user changes it
    EXPECT_EQ(p->asInteger(QStringLiteral("PBO_CODIGO")), 1);    // drawn from the generator
    p->setValue(QStringLiteral("PBO_DESCRICAO"), QStringLiteral("Manhã"));
    p->post();
    Dataset* b = dm->Q_Vavizidez;
    b->open();
    b->append();
    // On an empty table the new order is 0; the next test shows maximum plus one once rows exist.
    EXPECT_EQ(b->asInteger(QStringLiteral("BT_ORDEM")), 0); // empty table
    b->setValue(QStringLiteral("PBO_CODIGO"), 1);
    b->setValue(QStringLiteral("BT_DESCRICAO"), QStringLiteral("Vinheta"));
    // Both a null QString and an empty string are expected to be stored as NULL, which the count
    // query below checks.
    b->setValue(QStringLiteral("BT_ATALHO"), QString()); // empty text is stored as NULL
    b->setValue(QStringLiteral("BT_ARQUIVO"), QStringLiteral(""));
    b->post();
    // Another connection sees both rows: they were committed by the post.
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT PBO_DESCRICAO FROM TB_PERFILBOTOES")),
              QVariantList{QStringLiteral("Manhã")});
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT COUNT(*) FROM TB_VAVIZIDEZ WHERE BT_ATALHO IS NULL AND BT_ARQUIVO IS NULL")),
              QVariantList{1});
    b->edit();
    b->setValue(QStringLiteral("BT_DESCRICAO"), QStringLiteral("Outra"));
    b->post();
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT BT_DESCRICAO FROM TB_VAVIZIDEZ")), QVariantList{QStringLiteral("Outra")});
    // remove is also expected to commit at once, leaving a count of 0 for the other connection.
    b->remove();
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT COUNT(*) FROM TB_VAVIZIDEZ")), QVariantList{0});
}

TEST_F(DataModule, NewButtonOrderIsTheTableMaximumPlusOne)
{
    createProgramDatabase(dbPath, false);
    {
        FbDatabase db;
        db.setPath(dbPath);
        db.connect();
        // The rows are committed through a separate connection before TDM starts, so TDM finds
        // them as existing data.
        FbQuery(db.transaction(), QStringLiteral("INSERT INTO TB_PERFILBOTOES VALUES (1, 'A', 140)")).execute();
        FbQuery(db.transaction(), QStringLiteral("INSERT INTO TB_PERFILBOTOES VALUES (2, 'B', 140)")).execute();
        FbQuery(db.transaction(), QStringLiteral("INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, PBO_CODIGO, BT_ORDEM) VALUES (50, 1, 7)")).execute();
        // A NULL order, used below to check that it sorts before 7.
        FbQuery(db.transaction(), QStringLiteral("INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, PBO_CODIGO, BT_ORDEM) VALUES (51, 1, NULL)")).execute();
        db.transaction().commit();
    }
    writeIni(home.path(), dbPath, QStringLiteral("N"));
    start();
    // Profile 2 owns no buttons, yet append gives 8: the highest BT_ORDEM in the whole table, 7,
    // plus one, not the highest within the current profile.
    ASSERT_TRUE(dm->Q_PerfilBotoes->locate(QStringLiteral("PBO_CODIGO"), 2));
    dm->Q_Vavizidez->open();
    EXPECT_EQ(dm->Q_Vavizidez->recordCount(), 0);
    dm->Q_Vavizidez->append();
    EXPECT_EQ(dm->Q_Vavizidez->asInteger(QStringLiteral("BT_ORDEM")), 8);
    // cancel drops the appended row, so nothing is written.
    dm->Q_Vavizidez->cancel();
    // The detail follows the profile.
    ASSERT_TRUE(dm->Q_PerfilBotoes->locate(QStringLiteral("PBO_CODIGO"), 1));
    // Locating profile 1 reloads Q_Vavizidez with its buttons 50 and 51; 51 is current first
    // because its NULL order sorts before 7.
    EXPECT_EQ(dm->Q_Vavizidez->recordCount(), 2);
    EXPECT_EQ(dm->Q_Vavizidez->asInteger(QStringLiteral("BT_CODIGO")), 51); // NULL order first
}

TEST_F(DataModule, ConfigurationRowLifeCycle)
{
    createProgramDatabase(dbPath, false);
    writeIni(home.path(), dbPath, QStringLiteral("N"));
    start();
    Dataset* c = dm->TB_Configuracao;
    ASSERT_TRUE(c->active());
    EXPECT_EQ(c->recordCount(), 0);
    // Cancelling on an empty table: insert state with code 1, nothing written.
    c->edit();
    c->cancel();
    EXPECT_EQ(c->state(), Dataset::Insert);
    EXPECT_EQ(c->asInteger(QStringLiteral("CFG_CODIGO")), 1);
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT COUNT(*) FROM TB_CONFIGURACAO")), QVariantList{0});
    // The first save inserts the row; it stays in editing; later saves modify it.
    c->setValue(QStringLiteral("CFG_FADEOUT"), 3000);
    // The first post inserts row 1 and leaves the dataset in edit, so the next setValue and post
    // update that same row. The cancel afterwards drops only the unposted CFG_SKIN change, and one
    // row reading 1:500 remains.
    c->post();
    EXPECT_EQ(c->state(), Dataset::Edit);
    c->setValue(QStringLiteral("CFG_FADEOUT"), 500);
    c->post();
    c->setValue(QStringLiteral("CFG_SKIN"), QStringLiteral("x"));
    c->cancel();
    EXPECT_EQ(c->state(), Dataset::Edit);
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT CFG_CODIGO || ':' || CFG_FADEOUT FROM TB_CONFIGURACAO")),
              QVariantList{QStringLiteral("1:500")});
}

TEST_F(DataModule, IntegratedModeKeepsProfilesAndButtonsInTheSiblingDatabase)
{
    createProgramDatabase(dbPath);
    // FPath is later expected to be .../zp/, the folder above zarpodb: .../zp/zarpodb/ZARPODB.FDB
    // gives .../zp/.
    const QString sibling = home.file(QStringLiteral("zp/zarpodb/ZARPODB.FDB"));
    QDir().mkpath(home.file(QStringLiteral("zp/zarpodb")));
    // The sibling database is built from its own test script, not from the program scripts.
    createDatabase(sibling, {QStringLiteral("zarpoplay-teste.sql")});
    {
        FbDatabase db;
        db.setPath(sibling);
        db.connect();
        FbQuery(db.transaction(), QStringLiteral("INSERT INTO TB_PERFILBOTOES VALUES (7, 'Do Zarpo Play', 120)")).execute();
        FbQuery(db.transaction(), QStringLiteral("INSERT INTO TB_VINHETAS VALUES (3, 'Abertura', '00:05', 'V', 'abertura.mp3', 5)")).execute();
        db.transaction().commit();
    }
    writeIni(home.path(), dbPath, QStringLiteral("S"), sibling, home.file(QStringLiteral("zp/Botoes")));
    start();
    // No messages, and Q_PerfilBotoes is expected to show the sibling's profile 7 rather than the
    // main database's profile.
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    EXPECT_TRUE(dm->integrated());
    EXPECT_EQ(dm->Q_PerfilBotoes->asString(QStringLiteral("PBO_DESCRICAO")), QStringLiteral("Do Zarpo Play"));
    EXPECT_EQ(dm->Q_VinhetasBotoes->asString(QStringLiteral("VIN_NOME")), QStringLiteral("Abertura"));
    EXPECT_EQ(dm->FPath, home.file(QStringLiteral("zp/")));
    EXPECT_EQ(dm->strCaminhoBotoesZarpoPlay, home.file(QStringLiteral("zp/Botoes")));
    EXPECT_EQ(dm->TB_Configuracao->asString(QStringLiteral("CFG_VERSAO")), QStringLiteral("1.0.0"));
    dm->Q_Vavizidez->open();
    dm->Q_Vavizidez->append();
    dm->Q_Vavizidez->setValue(QStringLiteral("PBO_CODIGO"), 7);
    dm->Q_Vavizidez->setValue(QStringLiteral("VIN_CODIGO"), 3);
    dm->Q_Vavizidez->setValue(QStringLiteral("BT_TIPO"), QStringLiteral("V"));
    dm->Q_Vavizidez->post();
    // The button is expected in the sibling's TB_VAVIZIDEZ, and after TDM is destroyed the main
    // database's table still holds none.
    EXPECT_EQ(column(sibling, QStringLiteral("SELECT VIN_CODIGO FROM TB_VAVIZIDEZ")), QVariantList{3});
    dm.reset();
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT COUNT(*) FROM TB_VAVIZIDEZ")), QVariantList{0});
}

TEST_F(DataModule, UnreachableSiblingShowsItsMessageOnceAndUsesTheOwnDatabase)
{
    createProgramDatabase(dbPath);
    // The sibling path is given but no file exists there.
    writeIni(home.path(), dbPath, QStringLiteral("S"), home.file(QStringLiteral("zp/zarpodb/ZARPODB.FDB")));
    start();
    EXPECT_EQ(Dialogs::shownTexts(), QStringList{NoSibling});
    // Profiles fall back to the main database's first-contents row "Principal", while FPath is
    // still derived from the configured sibling path.
    EXPECT_EQ(dm->Q_PerfilBotoes->asString(QStringLiteral("PBO_DESCRICAO")), QStringLiteral("Principal"));
    EXPECT_FALSE(dm->Q_VinhetasBotoes->active());
    EXPECT_EQ(dm->FPath, home.file(QStringLiteral("zp/")));
}

TEST_F(DataModule, QuietCommitKeepsEverythingWorking)
{
    createProgramDatabase(dbPath);
    writeIni(home.path(), dbPath, QStringLiteral("N"));
    start();
    // commitAtQuietMoment runs while TB_Configuracao is in edit; the test expects that edit to
    // survive, so the following setValue and post succeed and both tables hold the new values.
    dm->TB_Configuracao->edit();
    dm->commitAtQuietMoment();
    dm->TB_Configuracao->setValue(QStringLiteral("CFG_FADEOUT"), 1234);
    dm->TB_Configuracao->post();
    dm->Q_PerfilBotoes->edit();
    dm->Q_PerfilBotoes->setValue(QStringLiteral("PBO_TAMANHO"), 80);
    dm->Q_PerfilBotoes->post();
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT CFG_FADEOUT FROM TB_CONFIGURACAO")), QVariantList{1234});
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT PBO_TAMANHO FROM TB_PERFILBOTOES")), QVariantList{80});
}

// Durability: a child process posts a button and is killed with SIGKILL; the row is there.
TEST(DataModuleChild, PostAndWait)
{
    // This variable serves only as a switch; TDM still takes the database path from the settings
    // file under the ZARPO_HOME that the parent sets.
    const QString db = qEnvironmentVariable("ZARPO_CHILD_DB");
    if (db.isEmpty())
        GTEST_SKIP() << "runs only as the child of the durability test";
    TDM dm;
    ASSERT_TRUE(dm.DB_Audio.connected());
    dm.Q_Vavizidez->open();
    dm.Q_Vavizidez->append();
    // Uses the current profile's code so the new button belongs to an existing profile.
    dm.Q_Vavizidez->setValue(QStringLiteral("PBO_CODIGO"), dm.Q_PerfilBotoes->value(QStringLiteral("PBO_CODIGO")));
    dm.Q_Vavizidez->setValue(QStringLiteral("BT_DESCRICAO"), QStringLiteral("sobrevive"));
    dm.Q_Vavizidez->post();
    std::printf("POSTED\n");
    // Standard output goes to a pipe, where it is buffered; without the flush the marker could
    // stay buffered until exit, which SIGKILL never reaches.
    std::fflush(stdout);
    // Keeps the process alive with TDM undestroyed, so the kill comes before any cleanup that
    // could commit on the way out.
    QThread::sleep(60);
}

TEST_F(DataModule, PostedButtonSurvivesAKilledProcess)
{
    createProgramDatabase(dbPath);
    writeIni(home.path(), dbPath, QStringLiteral("N"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZARPO_CHILD_DB"), dbPath);
    env.insert(QStringLiteral("ZARPO_HOME"), home.path());
    child.setProcessEnvironment(env);
    // Runs this same test binary filtered to the child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DataModuleChild.PostAndWait")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    // Stops once the marker has arrived or when 30 seconds pass with no new output.
    while (!out.contains("POSTED") && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("POSTED")) << out.constData();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The row posted before the kill must be readable by a new connection after the process has
    // died.
    child.waitForFinished();
    EXPECT_EQ(column(dbPath, QStringLiteral("SELECT BT_DESCRICAO FROM TB_VAVIZIDEZ")),
              QVariantList{QStringLiteral("sobrevive")});
}
