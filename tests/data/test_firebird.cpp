/*
 * Tests the database wrapper, the script splitter and the schema directly, without TDM. The
 * FirebirdDb fixture builds an empty program database in a temporary folder for each test and
 * keeps one connection open; every helper runs in that connection's transaction, so their
 * uncommitted rows are visible to each other and to the checks. move performs, in this order, the
 * steps the two order procedures are expected to be called in: make room, set the button's order,
 * renumber the profile. Other cases cover parameters, column length, generators, cascade delete,
 * uniqueness, dialect 1 quoting, lock conflicts and files that cannot be opened.
 */
#include "datafixture.h"
#include "firebird.h"
#include "scriptrunner.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace DataFixture;

TEST(Firebird, RemotePathRule)
{
    // A path counts as remote only when a host, optionally with /port, comes before the colon; a
    // drive-letter path and the empty path are local.
    struct Case
    {
        const char* path;
        bool remote;
    } cases[] = {
        {"/srv/zarpodb/VAVIZIDEZDB.FDB", false},
        {"relative/dir/X.FDB", false},
        {"C:\\Zarpo\\Zarpo Vidizared\\zarpodb\\VAVIZIDEZDB.FDB", false},
        {"127.0.0.1:/srv/x.fdb", true},
        {"estudio:/srv/x.fdb", true},
        {"estudio/3051:/srv/x.fdb", true},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FbDatabase::isRemotePath(QString::fromUtf8(c.path)), c.remote) << c.path;
}

TEST(Firebird, ScriptSplitterFollowsIsqlRules)
{
    // Comments holding semicolons are skipped, SET TERM changes the terminator and is not
    // returned, and a semicolon inside quotes is kept: 5 statements from the 7 terminated ones.
    const QStringList s = ScriptRunner::split(QStringLiteral(
        "SET SQL DIALECT 1;\n-- a comment; with a semicolon\nCREATE TABLE A (X INTEGER);\n"
        "/* block; comment */ INSERT INTO A VALUES (1);\nSET TERM ^ ;\n"
        "CREATE PROCEDURE P AS BEGIN EXIT; END^\nSET TERM ; ^\nINSERT INTO T VALUES ('a;b');"));
    ASSERT_EQ(s.size(), 5);
    EXPECT_EQ(s[0], QStringLiteral("SET SQL DIALECT 1"));
    EXPECT_EQ(s[1], QStringLiteral("CREATE TABLE A (X INTEGER)"));
    // Only the end is checked, since the text before INSERT may still hold the block comment.
    EXPECT_TRUE(s[2].endsWith(QStringLiteral("INSERT INTO A VALUES (1)")));
    EXPECT_EQ(s[3], QStringLiteral("CREATE PROCEDURE P AS BEGIN EXIT; END"));
    EXPECT_EQ(s[4], QStringLiteral("INSERT INTO T VALUES ('a;b')"));
}

class FirebirdDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.file(QStringLiteral("t.fdb"));
        createProgramDatabase(path, false);
        db.setPath(path);
        db.connect();
    }
    void insertProfile(int code, const QString& name = QStringLiteral("P"))
    {
        FbQuery q(db.transaction(), QStringLiteral("INSERT INTO TB_PERFILBOTOES VALUES (:C, :D, 140)"));
        q.bind(QStringLiteral("C"), code);
        q.bind(QStringLiteral("D"), name);
        q.execute();
    }
    void insertButton(int code, int profile, const QVariant& order)
    {
        FbQuery q(db.transaction(), QStringLiteral(
            "INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, PBO_CODIGO, BT_ORDEM) VALUES (?, ?, ?)"));
        q.bind(0, code);
        q.bind(1, profile);
        q.bind(2, order);
        q.execute();
    }
    QVector<int> codesInOrder(int profile)
    {
        FbQuery q(db.transaction(), QStringLiteral(
            "SELECT BT_CODIGO FROM TB_VAVIZIDEZ WHERE PBO_CODIGO = :P ORDER BY BT_ORDEM, BT_CODIGO"));
        q.bind(QStringLiteral("P"), profile);
        QVector<int> out;
        for (const auto& r : q.fetchAll())
            out << r[0].toInt();
        return out;
    }
    // Moving down, the target is one past the requested place: for 12 at order 2 to position 4, n
    // is 5, and the expected result puts it fourth. Moving up uses the requested place: 14 at
    // order 3 to position 2 gives n 2.
    void move(int code, int profile, int v)
    {
        FbQuery o(db.transaction(), QStringLiteral("SELECT BT_ORDEM FROM TB_VAVIZIDEZ WHERE BT_CODIGO = ?"));
        o.bind(0, code);
        const int current = o.scalar().toInt();
        const int n = current < v ? v + 1 : v;
        fbExecuteProcedure(db.transaction(), QStringLiteral("SP_ALTERA_ORDEM_VAVIZIDEZ"),
                           {{QStringLiteral("ORDEM"), n}, {QStringLiteral("PERFIL"), profile}});
        FbQuery u(db.transaction(), QStringLiteral("UPDATE TB_VAVIZIDEZ SET BT_ORDEM = ? WHERE BT_CODIGO = ?"));
        u.bind(0, n);
        u.bind(1, code);
        u.execute();
        fbExecuteProcedure(db.transaction(), QStringLiteral("SP_REORDENAR_VAVIZIDEZ"),
                           {{QStringLiteral("PERFIL"), profile}});
    }

    TestSupport::TempDir dir;
    QString path;
    FbDatabase db;
};

TEST_F(FirebirdDb, ValuesAreParametersNeverSqlText)
{
    // Quote, statement end, comment marker, double quote and non-ASCII text; bound as a parameter
    // it is stored unchanged and no delete runs, so 2 rows remain.
    const QString hostile = QStringLiteral("x'); DELETE FROM TB_PERFILBOTOES; --\"ção");
    insertProfile(1, hostile);
    insertProfile(2);
    FbQuery q(db.transaction(), QStringLiteral("SELECT PBO_DESCRICAO FROM TB_PERFILBOTOES WHERE PBO_CODIGO = 1"));
    EXPECT_EQ(q.scalar().toString(), hostile);
    FbQuery count(db.transaction(), QStringLiteral("SELECT COUNT(*) FROM TB_PERFILBOTOES"));
    EXPECT_EQ(count.scalar().toInt(), 2);
}

TEST_F(FirebirdDb, TextTooLongForItsColumnIsAnError)
{
    // The column takes 45 characters; 46 throws FbError, while 45 accented characters still fit.
    EXPECT_THROW(insertProfile(1, QString(46, QLatin1Char('a'))), FbError);
    insertProfile(2, QString(45, QChar(0x00E7))); // 45 accented characters fit
}

TEST_F(FirebirdDb, GeneratorsCountUpFromOne)
{
    // A fresh database has an unused generator, so the first value is 1.
    EXPECT_EQ(fbNextGeneratorValue(db.transaction(), QStringLiteral("GEN_VAVIZIDEZ")), 1);
    EXPECT_EQ(fbNextGeneratorValue(db.transaction(), QStringLiteral("GEN_VAVIZIDEZ")), 2);
    // A name that is not a plain identifier is rejected with FbError instead of being run as SQL.
    EXPECT_THROW(fbNextGeneratorValue(db.transaction(), QStringLiteral("GEN; DROP")), FbError);
}

TEST_F(FirebirdDb, MovingButtonsFollowsTheReorderingContract)
{
    insertProfile(1);
    insertProfile(2);
    for (int i = 1; i <= 5; ++i)
        insertButton(10 + i, 1, i);   // codes 11..15 at orders 1..5
    insertButton(99, 2, 3);           // another profile is never touched
    move(12, 1, 4);                   // order 2 to position 4: fourth
    EXPECT_EQ(codesInOrder(1), (QVector<int>{11, 13, 14, 12, 15}));
    move(14, 1, 2);                   // the button now at order 3 to position 2: second
    EXPECT_EQ(codesInOrder(1), (QVector<int>{11, 14, 13, 12, 15}));
    move(11, 1, 40);                  // beyond the last: last
    EXPECT_EQ(codesInOrder(1), (QVector<int>{14, 13, 12, 15, 11}));
    FbQuery orders(db.transaction(), QStringLiteral(
        "SELECT BT_ORDEM FROM TB_VAVIZIDEZ WHERE PBO_CODIGO = 1 ORDER BY BT_ORDEM"));
    QVector<int> got;
    for (const auto& r : orders.fetchAll())
        got << r[0].toInt();
    EXPECT_EQ(got, (QVector<int>{1, 2, 3, 4, 5})); // renumbered without gaps
    FbQuery other(db.transaction(), QStringLiteral("SELECT BT_ORDEM FROM TB_VAVIZIDEZ WHERE BT_CODIGO = 99"));
    EXPECT_EQ(other.scalar().toInt(), 3);
}

TEST_F(FirebirdDb, ReorderingPutsNullOrdersFirstAndBreaksTiesByCode)
{
    insertProfile(1);
    // Codes 3 and 1 tie at order 7 and code 2 has no order; NULL first and ties by code give 2, 1,
    // 3.
    insertButton(3, 1, 7);
    insertButton(1, 1, 7);
    insertButton(2, 1, QVariant());
    fbExecuteProcedure(db.transaction(), QStringLiteral("SP_REORDENAR_VAVIZIDEZ"), {{QStringLiteral("PERFIL"), 1}});
    EXPECT_EQ(codesInOrder(1), (QVector<int>{2, 1, 3}));
}

TEST_F(FirebirdDb, DeletingAProfileDeletesItsButtons)
{
    insertProfile(1);
    insertProfile(2);
    insertButton(1, 1, 1);
    insertButton(2, 1, 2);
    insertButton(3, 2, 1);
    // The check below expects the schema to delete profile 1's buttons 1 and 2 with it, keeping
    // only button 3.
    FbQuery d(db.transaction(), QStringLiteral("DELETE FROM TB_PERFILBOTOES WHERE PBO_CODIGO = 1"));
    d.execute();
    FbQuery q(db.transaction(), QStringLiteral("SELECT BT_CODIGO FROM TB_VAVIZIDEZ"));
    const auto rows = q.fetchAll();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 3);
}

TEST_F(FirebirdDb, ConfigurationCodeIsUnique)
{
    FbQuery a(db.transaction(), QStringLiteral("INSERT INTO TB_CONFIGURACAO (CFG_CODIGO) VALUES (1)"));
    a.execute();
    FbQuery b(db.transaction(), QStringLiteral("INSERT INTO TB_CONFIGURACAO (CFG_CODIGO) VALUES (1)"));
    EXPECT_THROW(b.execute(), FbError);
}

TEST_F(FirebirdDb, DialectOneTreatsDoubleQuotesAsText)
{
    FbQuery q(db.transaction(), QStringLiteral("SELECT \"texto\" FROM RDB$DATABASE"));
    EXPECT_EQ(q.scalar().toString(), QStringLiteral("texto"));
}

TEST_F(FirebirdDb, ARowHeldByAnotherConnectionFailsAtOnceAsBusy)
{
    insertProfile(1);
    // commitRetaining makes the profile visible to the second connection while this connection's
    // transaction stays open.
    db.transaction().commitRetaining();
    FbDatabase other;
    other.setPath(path);
    other.connect();
    FbQuery mine(db.transaction(), QStringLiteral("UPDATE TB_PERFILBOTOES SET PBO_TAMANHO = 80 WHERE PBO_CODIGO = 1"));
    mine.execute();
    // The row is held by the uncommitted update above; this update must throw at once with
    // isRowBusy instead of waiting.
    FbQuery theirs(other.transaction(), QStringLiteral("UPDATE TB_PERFILBOTOES SET PBO_TAMANHO = 100 WHERE PBO_CODIGO = 1"));
    try {
        theirs.execute();
        FAIL() << "the second update should fail at once";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isRowBusy()) << qPrintable(e.message());
    }
}

TEST(FirebirdOpen, MissingCorruptAndEmptyFilesFailWithAnError)
{
    TestSupport::TempDir dir;
    QFile garbage(dir.file(QStringLiteral("lixo.fdb")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 64 KiB of patterned bytes that are no database; together with an empty file, a missing file,
    // a folder and an empty path, each connect must throw and leave connected() false.
    QByteArray bytes(64 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) ^ (i >> 3));
    garbage.write(bytes);
    garbage.close();
    QFile empty(dir.file(QStringLiteral("vazio.fdb")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    for (const QString& p : {dir.file(QStringLiteral("nao-existe.fdb")), garbage.fileName(),
                             empty.fileName(), dir.path(), QString()}) {
        FbDatabase db;
        db.setPath(p);
        EXPECT_THROW(db.connect(), FbError) << qPrintable(p);
        EXPECT_FALSE(db.connected());
    }
}
