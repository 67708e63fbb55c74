/*
 * Checks IniFile against a handwritten file with a comment, CRLF endings and spaces around '='.
 * Reading ignores the case of section and key names, trims the value, and gives the default or a
 * null string when a key or section is missing. Writing rewrites a value in place without the
 * spaces, adds a new key at the end of its section before the blank line, appends a new section
 * after a blank line, and leaves every other line as it was.
 */
#include "inifile.h"
#include "testsupport.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(IniFile, ReadsWritesAndKeepsOtherLines)
{
    TestSupport::TempDir dir;
    const QString name = dir.file(QStringLiteral("a.ini"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; comentario\r\n[BANCO]\r\nCAMINHO = C:\\Zarpo\\db.fdb\r\n\r\n[OUTRA]\r\nK=v\r\n");
    f.close();
    IniFile ini(name);
    EXPECT_EQ(ini.readString(QStringLiteral("banco"), QStringLiteral("caminho")), QStringLiteral("C:\\Zarpo\\db.fdb"));
    EXPECT_EQ(ini.readString(QStringLiteral("BANCO"), QStringLiteral("FALTA"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.readString(QStringLiteral("NENHUMA"), QStringLiteral("K")), QString());
    ASSERT_TRUE(ini.writeString(QStringLiteral("BANCO"), QStringLiteral("CONECTA_ZARPO_PLAY"), QStringLiteral("S")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("BANCO"), QStringLiteral("CAMINHO"), QStringLiteral("/srv/x.fdb")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("NOVA"), QStringLiteral("A"), QStringLiteral("1")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("; comentario\r\n[BANCO]\r\nCAMINHO=/srv/x.fdb\r\nCONECTA_ZARPO_PLAY=S\r\n\r\n"
                             "[OUTRA]\r\nK=v\r\n\r\n[NOVA]\r\nA=1\r\n"));
}
