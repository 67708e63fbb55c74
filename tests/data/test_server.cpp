// Shared use through a Firebird server on this machine. CI starts one and names it in
// ZARPO_TEST_FBSERVER (host), ZARPO_TEST_FBSERVER_DIR (a folder the server may write) and
// ZARPO_DB_USER / ZARPO_DB_PASSWORD.
#include "datafixture.h"
#include "dialogs.h"
#include "dm.h"
#include "scriptrunner.h"

#include <QDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace DataFixture;

namespace {

class ServerDb : public ::testing::Test
{
protected:
    // Tests skip unless both variables are set.
    void SetUp() override
    {
        host = qEnvironmentVariable("ZARPO_TEST_FBSERVER");
        dir = qEnvironmentVariable("ZARPO_TEST_FBSERVER_DIR");
        if (host.isEmpty() || dir.isEmpty())
            GTEST_SKIP() << "no Firebird server (ZARPO_TEST_FBSERVER and ZARPO_TEST_FBSERVER_DIR unset)";
        // A fresh UUID per test keeps parallel runs from sharing a file; Id128 gives plain hex
        // digits with no braces, usable in a file name.
        file = dir + QStringLiteral("/t-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
        // The URL takes the host:path form that FbDatabase classifies as remote.
        url = host + QLatin1Char(':') + file;
        FbDatabase db;
        db.setPath(url);
        db.setLogin(databaseLogin(nullptr));
        db.create();
        ScriptRunner::runFile(db, schemaFile(QStringLiteral("vavizidez.sql")));
        ScriptRunner::runFile(db, schemaFile(QStringLiteral("vavizidez-inicial.sql")));
        db.transaction().commit();
        db.disconnect();
    }
    void TearDown() override
    {
        // An empty name means SetUp skipped before naming a file. Removal goes through the local
        // file system, as the server folder is on this machine.
        if (!file.isEmpty())
            QFile::remove(file);
    }
    FbDatabase* attach()
    {
        auto* db = new FbDatabase;
        db->setPath(url);
        db->setLogin(databaseLogin(nullptr));
        db->connect();
        // Connections stay owned by the fixture so the pointers remain valid for the whole test.
        owned.emplace_back(db);
        return db;
    }

    QString host, dir, file, url;
    std::vector<std::unique_ptr<FbDatabase>> owned;
};

} // namespace

TEST_F(ServerDb, TwoTerminalsShareTheDatabaseAndALockConflictFailsAtOnce)
{
    FbDatabase* a = attach();
    FbDatabase* b = attach();
    FbQuery upA(a->transaction(), QStringLiteral("UPDATE TB_PERFILBOTOES SET PBO_TAMANHO = 80"));
    upA.execute();
    FbQuery upB(b->transaction(), QStringLiteral("UPDATE TB_PERFILBOTOES SET PBO_TAMANHO = 100"));
    try {
        // The second terminal updates rows the first holds uncommitted; this must throw row-busy
        // at once.
        upB.execute();
        FAIL() << "no wait: the second terminal must fail at once";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isRowBusy()) << qPrintable(e.message());
    }
    // After the commit, the second terminal reads 80 and the same update now succeeds, since its
    // transaction sees committed data.
    a->transaction().commitRetaining();
    // Read committed: once committed, the other terminal sees the change and may write.
    FbQuery read(b->transaction(), QStringLiteral("SELECT PBO_TAMANHO FROM TB_PERFILBOTOES"));
    EXPECT_EQ(read.scalar().toInt(), 80);
    upB.execute();
}

TEST_F(ServerDb, DataModuleOpensAServerPathAndItsPostsReachOtherTerminals)
{
    TestSupport::TempDir home;
    Dialogs::clearShown();
    // The settings point TDM at the server URL with integration off.
    writeIni(home.path(), url, QStringLiteral("N"));
    TDM dm;
    ASSERT_TRUE(dm.DB_Audio.connected()) << qPrintable(Dialogs::shownTexts().join(QLatin1Char('|')));
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    dm.Q_PerfilBotoes->edit();
    dm.Q_PerfilBotoes->setValue(QStringLiteral("PBO_DESCRICAO"), QStringLiteral("Compartilhado"));
    dm.Q_PerfilBotoes->post();
    FbDatabase* other = attach();
    FbQuery q(other->transaction(), QStringLiteral("SELECT PBO_DESCRICAO FROM TB_PERFILBOTOES"));
    EXPECT_EQ(q.scalar().toString(), QStringLiteral("Compartilhado"));
    // A row the other terminal holds: the dataset operation raises the error to its caller.
    FbQuery hold(other->transaction(), QStringLiteral("UPDATE TB_PERFILBOTOES SET PBO_TAMANHO = 200"));
    // The other terminal holds the row uncommitted, so TDM's post must pass FbError on to its
    // caller.
    hold.execute();
    dm.Q_PerfilBotoes->edit();
    dm.Q_PerfilBotoes->setValue(QStringLiteral("PBO_TAMANHO"), 80);
    EXPECT_THROW(dm.Q_PerfilBotoes->post(), FbError);
}

TEST(ServerUnreachable, WrongServerGivesTheMessageAndNoCrash)
{
    TestSupport::TempDir home;
    Dialogs::clearShown();
    // Port 1 on loopback refuses at once.
    writeIni(home.path(), QStringLiteral("127.0.0.1/1:/nada/x.fdb"), QStringLiteral("N"));
    TDM dm;
    EXPECT_FALSE(dm.DB_Audio.connected());
    EXPECT_EQ(Dialogs::shownTexts(), QStringList{QStringLiteral("Não foi possível Conectar com a Base de Dados")});
}
