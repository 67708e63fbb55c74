/*
 * Checks accent folding and first-letter capitals, the mapping of network paths to drive paths,
 * the audio file count and the default-route rule, each against fixed inputs and expected outputs.
 * The path tests create real files in temporary folders. The ResolveCaminho test switches the
 * current folder there and restores it at its end.
 */
#include "connectivity.h"
#include "paths.h"
#include "testsupport.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(Texts, RemoveAcentosFoldsOnlyTheTableLetters)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("Canção Nº 1"), QStringLiteral("Cancao No 1")},
        {QStringLiteral("àâáãÃÁÂÀ éêÊÉíÍ õôóÕÓÔ úüÚÜçÇºª"),
         QStringLiteral("aaaaAAAA eeEEiI oooOOO uuUUcCoa")},
        // Letters outside the table, the en dash and the degree sign stay.
        {QStringLiteral("è ì ò ù ñ È Ì Ò Ù – 30°"), QStringLiteral("è ì ò ù ñ È Ì Ò Ù – 30°")},
        {QStringLiteral("Locução Manhã Ação Ação"), QStringLiteral("Locucao Manha Acao Acao")},
        {QString(), QString()},
    };
    // ç becomes c, º and ª become o and a, and every character outside the table, including other
    // accented letters, passes through.
    for (const auto& c : cases)
        EXPECT_EQ(RemoveAcentos(c.in), c.out) << c.in.toStdString();
}

TEST(Texts, PrimeiraMaiusculaChangesOnlyAToZ)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("vinhetas"), QStringLiteral("Vinhetas")},
        {QStringLiteral("ábaco"), QStringLiteral("ábaco")},
        {QStringLiteral("a"), QStringLiteral("A")},
        {QStringLiteral("z b c"), QStringLiteral("Z b c")},
        {QStringLiteral("Efeitos"), QStringLiteral("Efeitos")},
        {QStringLiteral("1 trilha"), QStringLiteral("1 trilha")},
        {QString(), QString()},
    };
    // Only a leading a to z is raised; an accented, digit or already upper-case first character
    // stays as it is.
    for (const auto& c : cases)
        EXPECT_EQ(PrimeiraMaiuscula(c.in), c.out) << c.in.toStdString();
}

TEST(Paths, CaminhoRedeParaLocal)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("C:\\Musicas"), QStringLiteral("C:\\Musicas")},
        {QStringLiteral("\\\\PC\\E\\Vinhetas\\x.mp3"), QStringLiteral("E:\\Vinhetas\\x.mp3")},
        {QStringLiteral("\\\\ESTUDIO\\C\\Musicas\\a.mp3"), QStringLiteral("C:\\Musicas\\a.mp3")},
        // A share name longer than one letter is still taken as a drive letter.
        {QStringLiteral("\\\\ESTUDIO\\Audio\\a.mp3"), QStringLiteral("A:udio\\a.mp3")},
        // Blanks around the part after the host are dropped.
        {QStringLiteral("\\\\PC\\  D\\x.mp3  "), QStringLiteral("D:\\x.mp3")},
        {QStringLiteral("Musicas\\x.mp3"), QString()},
        {QString(), QString()},
        {QStringLiteral("\\\\"), QString()},
        // A colon anywhere, or a leading "/", means the path is already local.
        {QStringLiteral("\\\\PC\\E\\a:b.mp3"), QStringLiteral("\\\\PC\\E\\a:b.mp3")},
        {QStringLiteral("/srv/musicas/a.mp3"), QStringLiteral("/srv/musicas/a.mp3")},
        {QStringLiteral("/mnt/pc\\\\share"), QStringLiteral("/mnt/pc\\\\share")},
    };
    // \\PC\E\Vinhetas\x.mp3 becomes E: followed by \Vinhetas\x.mp3, because the first character
    // after the host becomes the drive letter and the rest is kept. That is why the share Audio
    // gives A:udio. Paths that are neither network nor local give an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(CaminhoRedeParaLocal(c.in), c.out) << c.in.toStdString();
}

TEST(Paths, ResolveCaminhoKeepsAnExistingFileUnlessAlwaysConverting)
{
    // On this system a backslash is an ordinary file-name character, so a file can carry the
    // network path as its (relative) name.
    TestSupport::TempDir dir;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString existing = QStringLiteral("\\\\PC\\C\\a.mp3");
    const QString folder = QStringLiteral("\\\\PC\\D\\pasta");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkdir(folder));

    // An existing file is returned as it stands unless the second argument forces conversion.
    EXPECT_EQ(ResolveCaminho(existing, false), existing);
    EXPECT_EQ(ResolveCaminho(existing, true), QStringLiteral("C:\\a.mp3"));
    // A network path that names no existing file is converted.
    EXPECT_EQ(ResolveCaminho(QStringLiteral("\\\\PC\\C\\b.mp3"), false),
              QStringLiteral("C:\\b.mp3"));
    EXPECT_EQ(ResolveCaminho(folder, false), QStringLiteral("D:\\pasta")) << "a folder is no file";
    EXPECT_EQ(ResolveCaminho(QStringLiteral("Musicas\\x.mp3"), false), QString());
    QDir::setCurrent(saved);
}

TEST(Paths, ContaArquivosAudioCountsMp3AndWavFilesInAnyCase)
{
    TestSupport::TempDir dir;
    for (const char* name : {"a.mp3", "b.WAV", "c.ogg", "e.mp3.bak", "f.wave"}) {
        QFile file(dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("d.mp3"))));
    QFile inner(dir.file(QStringLiteral("d.mp3/inner.mp3")));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));

    // Only a.mp3 and b.WAV count. The other extensions, longer suffixes such as .mp3.bak, the
    // folder d.mp3 and the file inside it are left out.
    EXPECT_EQ(ContaArquivosAudio(dir.path() + QLatin1Char('/')), 2);

    QFile mixed(dir.file(QStringLiteral("g.Mp3")));
    ASSERT_TRUE(mixed.open(QIODevice::WriteOnly));
    EXPECT_EQ(ContaArquivosAudio(dir.path() + QLatin1Char('/')), 3);

    // A missing folder counts 0; inside d.mp3, only inner.mp3 is found.
    EXPECT_EQ(ContaArquivosAudio(dir.file(QStringLiteral("missing/"))), 0);
    EXPECT_EQ(ContaArquivosAudio(dir.file(QStringLiteral("d.mp3/"))), 1);
}

TEST(Connectivity, DefaultRouteRule)
{
    // The inputs follow the Linux kernel's IPv4 route table text, which has a header line, and its
    // IPv6 route table text, which has none.
    const QByteArray header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray v4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray v4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // The same default route, but with a flags value lacking the up bit.
    const QByteArray v4DefaultDown = "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    // A default route through the loopback interface, which does not count.
    const QByteArray v4DefaultLo = "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray zeros(32, '0');
    const QByteArray v6Default = zeros + " 00 " + zeros +
                                 " 00 fd000000000000000000000000000001 "
                                 "00000400 00000002 00000000 00000003     eth0\n";
    const QByteArray v6Reject =
        zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200 eth0\n";
    // A link-local prefix with length 0x40, so it is not a default route.
    const QByteArray v6Link = "fe800000000000000000000000000000 40 " + zeros + " 00 " + zeros +
                              " 00000100 00000002 00000000 00000001     eth0\n";

    const struct
    {
        const char* what;
        QByteArray v4, v6;
        bool expected;
    } cases[] = {
        {"IPv4 default route", header + v4Subnet + v4Default, {}, true},
        {"subnet only", header + v4Subnet, v6Link, false},
        {"default route down", header + v4DefaultDown, {}, false},
        {"default through loopback", header + v4DefaultLo, v6Reject, false},
        {"IPv6 default route", header, v6Link + v6Default, true},
        {"IPv6 reject route", header, v6Reject, false},
        {"no tables", {}, {}, false},
    };
    // TemRotaPadrao takes both tables as text. A default route in either one is enough, and empty
    // tables give false.
    for (const auto& c : cases)
        EXPECT_EQ(TemRotaPadrao(c.v4, c.v6), c.expected) << c.what;
}
