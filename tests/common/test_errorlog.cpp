/*
 * Tests the error log. GravaLogErro appends records to Erros.log in the folder named by
 * ZARPO_HOME, and DataHoraLogErro formats each record's time. The fixture points that variable at
 * a temporary folder and fixes the clock and the application title, then puts the variable and the
 * title back afterwards. Expected bytes are built from CRLF-terminated lines, and the date comes
 * from the system locale, so the checks hold in any locale.
 */
#include "clock.h"
#include "errorlog.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Points the program folder at a folder of the test's choosing and fixes the clock.
class ErrorLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is saved before it is changed so TearDown can put it back for later tests.
        savedHome = qgetenv("ZARPO_HOME");
        setHome(dir.path());
        // A fixed clock makes the Data/Hora line predictable.
        Clock::setFixed(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
        savedTitle = QGuiApplication::applicationDisplayName();
    }
    void TearDown() override
    {
        qputenv("ZARPO_HOME", savedHome);
        Clock::setFixed(QDateTime());
        QGuiApplication::setApplicationDisplayName(savedTitle);
    }
    static void setHome(const QString& folder) { qputenv("ZARPO_HOME", folder.toUtf8()); }
    QByteArray logBytes() const
    {
        QFile file(dir.file(QStringLiteral("Erros.log")));
        // When the file is absent, a marker is returned in its place, so a failed comparison shows
        // that no file was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    TestSupport::TempDir dir;
    QByteArray savedHome;
    QString savedTitle;
};

QByteArray crlfLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

} // namespace

TEST_F(ErrorLog, NewFileGetsTheBannerOnceAndLaterRecordsTheSeparator)
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zarpo Vidizared"));
    const QString date = QLocale::system().toString(QDate(2024, 3, 7), QLocale::ShortFormat);

    ASSERT_EQ(GravaLogErro(QStringLiteral("FrmVavizidez"), QStringLiteral("João"),
                           QStringLiteral("Dispositivo inválido"), QStringLiteral("EBassError"),
                           QStringLiteral("Configuração do player")),
              0);
    const QByteArray first = logBytes();
    ASSERT_TRUE(first.startsWith("Zarpo Sistemas - Zarpo Vidizared\r\n")) << first.constData();
    // indexOf finds the start of the line of 62 '=' signs; adding 62 plus the 4 bytes of
    // "\r\n\r\n" cuts the banner after its blank line.
    const QByteArray banner = first.left(first.indexOf(QByteArray(62, '=')) + 62 + 4);
    EXPECT_EQ(banner.count("\r\n"), 6) << "four contact lines, the equals line, an empty line";
    EXPECT_TRUE(banner.endsWith(QByteArray(62, '=') + "\r\n\r\n"));

    // The second record, with every argument empty, still writes all seven lines.
    Clock::setFixed(QDateTime(QDate(2024, 3, 8), QTime(0, 0)));
    // The title changes after the file already exists, and the expected bytes still hold only the
    // first banner, so no new banner is written.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Outro título"));
    ASSERT_EQ(GravaLogErro({}, {}, {}, {}, {}), 0);

    const QString midnight = QLocale::system().toString(QDate(2024, 3, 8), QLocale::ShortFormat);
    // The record lines do not follow the argument order: the third argument is shown as Descrição
    // and the fourth as Tipo de Erro. Records are divided by a blank line, 62 dashes and another
    // blank line, and the midnight record shows only the date.
    const QByteArray expected =
        banner + crlfLines({
                     QStringLiteral("Data/Hora............: ") + date + QStringLiteral(" 14:05:09"),
                     QStringLiteral("Tela...........: FrmVavizidez"),
                     QStringLiteral("Usuario..........: João"),
                     QStringLiteral("Tipo de Erro...........: EBassError"),
                     QStringLiteral("Descrição..........: Dispositivo inválido"),
                     QStringLiteral("Processo....: Configuração do player"),
                     QString(),
                     QString(62, QLatin1Char('-')),
                     QString(),
                     QStringLiteral("Data/Hora............: ") + midnight,
                     QStringLiteral("Tela...........: "),
                     QStringLiteral("Usuario..........: "),
                     QStringLiteral("Tipo de Erro...........: "),
                     QStringLiteral("Descrição..........: "),
                     QStringLiteral("Processo....: "),
                     QString(),
                 });
    EXPECT_EQ(logBytes(), expected);
}

TEST(ErrorLogDate, TimeIsHHmmssAndLeftOutOnlyAtExactMidnight)
{
    const QDate day(2023, 12, 31);
    const QString date = QLocale::system().toString(day, QLocale::ShortFormat);
    const struct
    {
        QTime time;
        QString expected;
    } cases[] = {
        {QTime(9, 3, 4), date + QStringLiteral(" 09:03:04")},
        {QTime(23, 59, 59), date + QStringLiteral(" 23:59:59")},
        {QTime(0, 0), date},
        {QTime(0, 0, 0, 500), date + QStringLiteral(" 00:00:00")},
        {QTime(0, 0, 1), date + QStringLiteral(" 00:00:01")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataHoraLogErro(QDateTime(day, c.time)), c.expected)
            << c.time.toString().toStdString();
}

TEST_F(ErrorLog, FailuresGiveMinusOneWithoutThrowing)
{
    // The program folder does not exist.
    setHome(dir.file(QStringLiteral("missing")));
    // When the folder is missing, no file is made.
    EXPECT_EQ(GravaLogErro(QStringLiteral("t"), {}, {}, {}, {}), -1);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing/Erros.log"))));

    // "Erros.log" exists but cannot be opened for appending.
    setHome(dir.file(QStringLiteral("blocked")));
    // A folder with the log's name cannot be opened as a file.
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("blocked/Erros.log"))));
    EXPECT_EQ(GravaLogErro(QStringLiteral("t"), {}, {}, {}, {}), -1);

    // A full disk: the log is a link to a device that refuses every write.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        const QString full = dir.file(QStringLiteral("full"));
        ASSERT_TRUE(QDir().mkpath(full));
        // /dev/full refuses every write with "no space left", so the failure happens at the write
        // and not at the open.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full + QStringLiteral("/Erros.log")));
        setHome(full);
        EXPECT_EQ(GravaLogErro(QStringLiteral("t"), {}, {}, {}, {}), -1);
    }

    // A read-only program folder (the superuser writes there anyway).
    if (geteuid() != 0) {
        const QString readOnly = dir.file(QStringLiteral("readonly"));
        ASSERT_TRUE(QDir().mkpath(readOnly));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        setHome(readOnly);
        EXPECT_EQ(GravaLogErro(QStringLiteral("t"), {}, {}, {}, {}), -1);
        // Write permission is given back to the folder.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}
