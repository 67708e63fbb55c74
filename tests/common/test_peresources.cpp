/*
 * Builds small icon libraries and .ico files byte by byte, then checks how PeResources numbers
 * icon groups, picks and decodes the best entry, and finds raw data by name or number. The writers
 * below encode pictures as DIB or PNG entries inside an .ico container. Fixture passes those
 * files, with two data blobs, through a mingw windres and ld to make a real DLL. MingwLibrary
 * rebuilds that DLL in a fresh temporary folder before every test, once per toolchain prefix.
 * Further tests feed damaged or foreign bytes through PeResources::fromData and check the
 * libraries the build produces.
 */
#include "peresources.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using TestSupport::TempDir;

namespace {

// ---- Fixture writers: the Windows icon formats, written from their documented layout. ----------

void add16(QByteArray& b, quint16 v)
{
    // Little-endian, low byte first, as the icon formats store every multi-byte field: 0x1234
    // appends 0x34, then 0x12.
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void add32(QByteArray& b, quint32 v)
{
    // The low half goes first, so the four bytes come out in little-endian order.
    add16(b, quint16(v & 0xFFFF));
    add16(b, quint16(v >> 16));
}

// One entry of an .ico file: a DIB at `bpp` bits (indexes into `palette` up to 8 bits), or PNG.
struct Entry
{
    QImage picture; // ARGB32; alpha 0 marks the pixels the AND mask hides
    // Bits per pixel, written to the headers and used by dib() to choose the row packing. Depths
    // 1, 4 and 8 index the palette; 24 and 32 store colours directly.
    int bpp = 32;
    // Colours the indexed depths look pixels up in. It is written as the DIB colour table, so its
    // size also fills the colours-used field.
    QList<QRgb> palette;
    // When set, icoFile stores the picture as PNG and does not call dib(); bpp then only fills the
    // directory entry.
    bool png = false;
    bool alphaZeroed = false; // a 32-bit entry whose alpha bytes are all 0: the mask must decide
};

// Writes a BITMAPINFOHEADER, the colour table, the colour rows and the 1-bit AND mask, which is
// the layout an icon entry uses.
QByteArray dib(const Entry& e)
{
    const QImage& img = e.picture;
    const int w = img.width(), h = img.height();
    QByteArray d;
    // A header size of 40 marks the plain BITMAPINFOHEADER.
    add32(d, 40);
    add32(d, quint32(w));
    // The height is doubled because an icon DIB counts the colour rows and the AND mask rows
    // together.
    add32(d, quint32(2 * h));
    add16(d, 1);
    add16(d, quint16(e.bpp));
    for (int i = 0; i < 4; ++i) // compression, image size, resolution
        add32(d, 0);
    // The colours-used count equals the palette length, which is 0 for direct-colour depths. The
    // important-colours field after it stays 0.
    add32(d, quint32(e.palette.size()));
    add32(d, 0);
    for (QRgb c : e.palette) {
        // Each colour table entry is blue, green, red and a zero byte.
        d.append(char(qBlue(c)));
        d.append(char(qGreen(c)));
        d.append(char(qRed(c)));
        d.append(char(0));
    }
    // Rows are padded to a multiple of four bytes. A 16-pixel 4-bit row needs 64 bits: (64 + 31) /
    // 32 * 4 = 8 bytes. A 32-pixel 1-bit row takes 4 bytes.
    const int stride = ((w * e.bpp + 31) / 32) * 4;
    // Rows are written bottom-up, last picture row first, as DIBs store them.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb p = img.pixel(x, y);
            // Alpha is forced to 255 before the lookup, so a transparent pixel, stored as
            // transparent black, matches opaque black. A colour missing from the palette gives -1,
            // which is clamped to index 0 below.
            const int index = e.bpp <= 8 ? int(e.palette.indexOf(p | 0xFF000000u)) : 0;
            switch (e.bpp) {
            case 1:
            case 4:
            case 8: {
                // Pixels are packed most significant bits first. At 4 bits, x = 3 starts at bit
                // 12, so it lands in byte 1 with shift 8 - 4 - 4 = 0, the low nibble. At 1 bit, x
                // = 0 gets shift 7.
                const int bitAt = x * e.bpp;
                const int shift = 8 - e.bpp - bitAt % 8;
                row[bitAt / 8] = char(row[bitAt / 8] | (qMax(index, 0) << shift));
                break;
            }
            case 24:
                // Direct colours take three bytes per pixel, in the order blue, green, red.
                row[3 * x] = char(qBlue(p));
                row[3 * x + 1] = char(qGreen(p));
                row[3 * x + 2] = char(qRed(p));
                break;
            case 32:
                row[4 * x] = char(qBlue(p));
                row[4 * x + 1] = char(qGreen(p));
                row[4 * x + 2] = char(qRed(p));
                // With alphaZeroed every alpha byte is written as 0, so a reader has only the AND
                // mask to tell which pixels show.
                row[4 * x + 3] = char(e.alphaZeroed ? 0 : qAlpha(p));
                break;
            }
        }
        d.append(row);
    }
    // The AND mask has one bit per pixel and is padded the same way, so 16 pixels still take 4
    // bytes.
    const int maskStride = ((w + 31) / 32) * 4;
    // A set mask bit, most significant first, marks a pixel whose alpha is 0. Mask rows are also
    // written bottom-up.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(img.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        d.append(row);
    }
    return d;
}

// Writes the icon directory (reserved 0, type 1, entry count) and one 16-byte entry per picture,
// then all picture data in the same order.
QByteArray icoFile(const QList<Entry>& entries)
{
    QByteArray header, data;
    add16(header, 0);
    add16(header, 1);
    add16(header, quint16(entries.size()));
    // Picture data starts after the 6-byte header and the directory, so two entries put it at 6 +
    // 32 = 38. Each entry's offset is that start plus the data already appended.
    const int dataStart = 6 + 16 * int(entries.size());
    for (const Entry& e : entries) {
        QByteArray bytes;
        if (e.png) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            e.picture.save(&buffer, "PNG");
        } else {
            bytes = dib(e);
        }
        // Width and height go in single bytes, which is enough for the 16, 32 and 48 pixel
        // pictures used here.
        header.append(char(e.picture.width()));
        header.append(char(e.picture.height()));
        // The colour count is 1 << bpp for depths up to 4 bits (2 for 1-bit, 16 for 4-bit) and 0
        // for deeper entries.
        header.append(char(e.bpp <= 4 ? (1 << e.bpp) : 0));
        header.append(char(0));
        // Planes are always 1; the bit count, byte size and data offset follow.
        add16(header, 1);
        add16(header, quint16(e.bpp));
        add32(header, quint32(bytes.size()));
        add32(header, quint32(dataStart + data.size()));
        data.append(bytes);
    }
    return header + data;
}

// Builds a w × h ARGB32 image by calling pixel for each coordinate, row by row.
QImage picture(int w, int h, const std::function<QRgb(int, int)>& pixel)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, pixel(x, y));
    return img;
}

QImage filled(int side, QRgb colour)
{
    return picture(side, side, [=](int, int) { return colour; });
}

// Transparent pixels compare by alpha alone: their colour is not part of the picture.
::testing::AssertionResult samePicture(const QImage& actual, const QImage& expected)
{
    // A size mismatch reports the actual size and returns before any pixel is read.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height();
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            // Alpha must always match. RGB is compared only where the expected pixel is visible,
            // so a decoder may give masked pixels any colour.
            if (qAlpha(a) != qAlpha(e) || (qAlpha(e) != 0 && (a & 0xFFFFFF) != (e & 0xFFFFFF)))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << ": " << std::hex << a << " != " << e;
        }
    return ::testing::AssertionSuccess();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opened for writing and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// ---- The fixture library ------------------------------------------------------------------------
//
// Four icon groups, written to the .rc out of order. Windows numbers them named first, then by
// ascending number: ZLOGO (0), 2 (1), 5 (2), 10 (3).

const QList<QRgb> kBlackWhite{qRgb(0, 0, 0), qRgb(255, 255, 255)};

// Sixteen distinct colours for the 4-bit entry. Index i is (16i, 255 - 16i, 37i mod 256), so index
// 0 is pure green and black is not in the table.
QList<QRgb> sixteenColours()
{
    QList<QRgb> p;
    for (int i = 0; i < 16; ++i)
        p.append(qRgb(i * 16, 255 - i * 16, (i * 37) % 256));
    return p;
}

// Holds the expected pictures and raw blobs and writes them into the icon files and resource
// script that build() compiles. The tests compare decoded results against these same members.
struct Fixture
{
    // Group ZLOGO: 1-bit 32 × 32 and 4-bit 16 × 16.
    QImage logo32 = picture(32, 32, [](int x, int y) {
        // The top-left 8 × 8 corner is transparent. The rest is black on the left half and white
        // from x = 16, so both palette indices and the mask are used.
        return x < 8 && y < 8 ? qRgba(0, 0, 0, 0) : (x >= 16 ? kBlackWhite[1] : kBlackWhite[0]);
    });
    QImage logo16 = picture(16, 16, [](int x, int y) {
        // Colours step through all sixteen palette entries along rows and columns. Only the
        // bottom-right pixel is masked.
        return x == 15 && y == 15 ? qRgba(0, 0, 0, 0) : sixteenColours()[(x + 2 * y) % 16];
    });
    // Group 2: the 24-bit 32 × 32 must win over the 8-bit one of the same size.
    QImage gradient32 = picture(
        32, 32, [](int x, int y) { return y == 0 ? qRgba(0, 0, 0, 0) : qRgb(x * 8, y * 8, 100); });
    // Group 5: no 32 × 32 entry (48 × 48 with alpha is scaled); a 16 × 16 whose alpha is all zero.
    QImage alpha48 = filled(48, qRgba(200, 100, 50, 128));
    // Transparent along the diagonal. It is written with alphaZeroed, so only the AND mask can
    // reproduce that diagonal.
    QImage masked16 =
        picture(16, 16, [](int x, int y) { return x == y ? qRgba(0, 0, 0, 0) : qRgb(10, 20, 30); });
    // Group 10: a PNG entry.
    QImage png32 = picture(32, 32, [](int x, int y) {
        // One bottom-left pixel keeps an alpha of 100, neither 0 nor 255, in the PNG entry. The
        // rest is a red square inside a transparent border.
        if (x == 0 && y == 31)
            return qRgba(0, 0, 255, 100);
        return x >= 8 && x < 24 && y >= 8 && y < 24 ? qRgb(220, 0, 0) : qRgba(0, 0, 0, 0);
    });
    // Explicit lengths keep the embedded zero bytes, making the blob 28 bytes.
    QByteArray header = QByteArray("L\0C\0H\0E\0", 8) + QByteArray(20, '\x01');
    // Eleven bytes, including the zero in the middle; read back through resource number 7.
    QByteArray seven = QByteArray("seven\0bytes", 11);

    // The ZLOGO group: a 1-bit 32 × 32 entry and a 4-bit 16 × 16 one. AnIcoFileHoldsOneIcon also
    // reads it directly as an .ico file.
    QByteArray logoIco() const
    {
        return icoFile({{logo32, 1, kBlackWhite}, {logo16, 4, sixteenColours()}});
    }

    // Builds the library with one mingw toolchain; returns its path, or an empty string.
    QString build(const TempDir& dir, const QString& prefix) const
    {
        // Red, green and yellow: the palette for the 8-bit entries and the colour of group 10's 16
        // × 16 entry.
        const QList<QRgb> rgy{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0)};
        // Group 2 holds two 32 × 32 entries, one 8-bit and one 24-bit, plus 16 and 48 pixel ones.
        // The && chain stops at the first failed write and leaves written false.
        const bool written =
            writeFile(dir.file("logo.ico"), logoIco()) &&
            writeFile(dir.file("two.ico"), icoFile({{filled(16, rgy[0]), 8, rgy},
                                                    {filled(32, rgy[1]), 8, rgy},
                                                    {gradient32, 24, {}},
                                                    {filled(48, qRgb(0, 0, 255)), 32, {}}})) &&
            writeFile(dir.file("five.ico"),
                      icoFile({{alpha48, 32, {}}, {masked16, 32, {}, false, true}})) &&
            writeFile(dir.file("ten.ico"),
                      icoFile({{filled(16, rgy[2]), 8, rgy}, {png32, 32, {}, true}})) &&
            writeFile(dir.file("header.bin"), header) && writeFile(dir.file("seven.bin"), seven);
        // The icon groups are listed in the order 10, 2, ZLOGO, 5, so the expected numbering
        // cannot come from script order. Each file is referenced by its absolute path in the
        // temporary folder.
        const QString rc = QStringLiteral("10 ICON \"%1/ten.ico\"\n"
                                          "2 ICON \"%1/two.ico\"\n"
                                          "ZLOGO ICON \"%1/logo.ico\"\n"
                                          "5 ICON \"%1/five.ico\"\n"
                                          "LCHEADER RCDATA \"%1/header.bin\"\n"
                                          "7 RCDATA \"%1/seven.bin\"\n")
                               .arg(dir.path());
        if (!written || !writeFile(dir.file("lib.rc"), rc.toUtf8()))
            return {};
        QString output;
        // windres compiles the script into an object file, and ld links it alone into a stripped
        // DLL with entry point 0. output collects the tools' messages for the failure report.
        if (TestSupport::run(
                prefix + "-windres",
                {"--preprocessor=cpp", "-i", dir.file("lib.rc"), "-o", dir.file("lib.o")},
                &output) != 0 ||
            TestSupport::run(
                prefix + "-ld",
                {"--dll", "-e", "0", "-s", "-o", dir.file("lib.dll"), dir.file("lib.o")},
                &output) != 0) {
            // Records the tool output as a non-fatal failure; the empty return then makes SetUp's
            // assertion stop the test.
            ADD_FAILURE() << output.toStdString();
            return {};
        }
        return dir.file("lib.dll");
    }
};

// Runs each test once per mingw toolchain prefix, against a library freshly built in its own
// temporary folder.
class MingwLibrary : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        const QString prefix = QString::fromLatin1(GetParam());
        // A fatal assertion in SetUp keeps the test body from running when the tools are absent.
        ASSERT_TRUE(TestSupport::haveCommand(prefix + "-windres"))
            << prefix.toStdString() << " binutils missing: run scripts/setup.sh";
        path = fixture.build(dir, prefix);
        ASSERT_FALSE(path.isEmpty());
    }
    // Owns the temporary folder that holds the sources and lib.dll for this test.
    TempDir dir;
    Fixture fixture;
    // Path of the built DLL; empty when building failed.
    QString path;
};

TEST_P(MingwLibrary, IconsAreNumberedAsWindowsDoesAndTheBestEntryIsDecoded)
{
    const PeResources lib(path);
    ASSERT_TRUE(lib.isValid());
    ASSERT_EQ(lib.iconCount(), 4);
    // Sizes come in the order the group lists its entries, with 32 first, as written in logo.ico.
    EXPECT_EQ(lib.iconSizes(0), (QList<QSize>{{32, 32}, {16, 16}}));

    // Each exact 32 × 32 entry, pixel for pixel: palette, bit packing, bottom-up rows, AND mask.
    EXPECT_TRUE(samePicture(lib.iconImage(0), fixture.logo32));
    // Group 2 offers an 8-bit and a 24-bit 32 × 32 entry plus a 48 × 48 one; only the 24-bit
    // gradient matches.
    EXPECT_TRUE(samePicture(lib.iconImage(1), fixture.gradient32));
    EXPECT_TRUE(samePicture(lib.iconImage(3), fixture.png32));
    // Requesting a size selects the 16 × 16 entry instead of the default 32 × 32.
    EXPECT_TRUE(samePicture(lib.iconImage(0, {16, 16}), fixture.logo16));
    // A 32-bit entry without any alpha is drawn through its mask.
    EXPECT_TRUE(samePicture(lib.iconImage(2, {16, 16}), fixture.masked16));

    // Without a 32 × 32 entry the larger picture is scaled down, alpha kept.
    const QImage scaled = lib.iconImage(2);
    ASSERT_EQ(scaled.size(), QSize(32, 32));
    // The centre of the scaled 48 × 48 square must keep colour (200, 100, 50) and alpha 128,
    // within a few units of smoothing.
    const QRgb mid = scaled.pixel(16, 16);
    EXPECT_NEAR(qAlpha(mid), 128, 2);
    EXPECT_NEAR(qRed(mid), 200, 3);
    EXPECT_NEAR(qGreen(mid), 100, 3);
    EXPECT_NEAR(qBlue(mid), 50, 3);

    // Only indices 0 to 3 exist; one past the end and -1 both give a null image.
    EXPECT_TRUE(lib.iconImage(4).isNull());
    EXPECT_TRUE(lib.iconImage(-1).isNull());
    // icon() exposes every entry size of group 2 as a QIcon, not only the 32 × 32 one.
    const QList<QSize> sizes = lib.icon(1).availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)) &&
                sizes.contains(QSize(48, 48)));
}

TEST_P(MingwLibrary, RawDataIsFoundByNameInAnyCaseOrByNumber)
{
    const PeResources lib(path);
    EXPECT_EQ(lib.rcData(QStringLiteral("LCHEADER")), fixture.header);
    // Names match regardless of letter case.
    EXPECT_EQ(lib.rcData(QStringLiteral("lcHeader")), fixture.header);
    EXPECT_EQ(lib.rcData(7), fixture.seven);
    // "#7" is the textual form of resource number 7.
    EXPECT_EQ(lib.rcData(QStringLiteral("#7")), fixture.seven);
    // A name that differs in one character, or an unused number, gives empty data.
    EXPECT_TRUE(lib.rcData(QStringLiteral("LCHEADE2")).isEmpty());
    EXPECT_TRUE(lib.rcData(8).isEmpty());
    // names() lists the named entry before the numbered one, the same order used for icon groups.
    EXPECT_EQ(lib.names(PeResources::RT_RCDATA),
              (QList<PeResources::Key>{QStringLiteral("LCHEADER"), quint16(7)}));
}

// Damaged copies of a real library: every accessor must stay inside the data and give either
// nothing or a well-formed answer.
TEST_P(MingwLibrary, TruncatedAndCorruptedCopiesNeverGiveBadResults)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The intact DLL that each damaged copy is cut or altered from.
    const QByteArray good = file.readAll();
    // Every call must return. Images may only be null or the default 32 × 32, and a copy may not
    // report more groups than the intact file.
    auto exercise = [](const QByteArray& bytes) {
        const PeResources lib = PeResources::fromData(bytes);
        EXPECT_LE(lib.iconCount(), 4);
        // Runs from -1 to iconCount inclusive, so both out-of-range indices are tried as well.
        for (int i = -1; i <= lib.iconCount(); ++i) {
            const QImage image = lib.iconImage(i);
            EXPECT_TRUE(image.isNull() || image.size() == QSize(32, 32));
            // Called only to show it stays inside the data; the QIcon is discarded.
            lib.icon(i);
        }
        lib.rcData(QStringLiteral("LCHEADER"));
        lib.rcData(7);
        return lib.iconCount();
    };

    // Every seventh prefix length, from empty up to just short of the whole file.
    for (qsizetype size = 0; size < good.size(); size += 7)
        exercise(good.left(size));
    // The first 64 bytes reach no further than the DOS header, so no icon group can be found.
    EXPECT_EQ(exercise(good.left(64)), 0);

    // The fixed seed makes the damaged copies the same on every run.
    QRandomGenerator random(20240613);
    for (int round = 0; round < 1500; ++round) {
        QByteArray bad = good;
        // One to eight bytes are overwritten per round.
        const int flips = 1 + int(random.bounded(8));
        for (int f = 0; f < flips; ++f) {
            // Half the damage goes to the headers and the resource directory, where parsing
            // happens.
            const int span = random.bounded(2) ? std::min(int(bad.size()), 2048) : int(bad.size());
            bad[random.bounded(span)] = char(random.bounded(256));
        }
        exercise(bad);
    }
}

INSTANTIATE_TEST_SUITE_P(Toolchains, MingwLibrary,
                         ::testing::Values("x86_64-w64-mingw32", "i686-w64-mingw32"),
                         [](const auto& info) {
                             // Test names end in pe32 for the 32-bit i686 toolchain and pe32plus
                             // for x86_64, the two PE image kinds.
                             return std::string(info.param).substr(0, 4) == "i686" ? "pe32"
                                                                                   : "pe32plus";
                         });

TEST(PeResources, InputsThatAreNoLibraryGiveEmptyResults)
{
    QRandomGenerator random(7);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = char(random.bounded(256));
    QByteArray fakePe = noise; // valid signatures in front of noise
    fakePe[0] = 'M';
    fakePe[1] = 'Z';
    // The offset field at 0x3C points to 0x40, where the PE signature is placed, so parsing gets
    // past both signatures and meets noise.
    fakePe.replace(0x3C, 4, QByteArray("\x40\0\0\0", 4));
    fakePe.replace(0x40, 4, QByteArray("PE\0\0", 4));

    // Inputs that are too short, not PE at all, or PE signatures in front of random bytes. The two
    // ico cases give a header with no entries and one whose single entry lies far outside the
    // data.
    const std::map<std::string, QByteArray> cases{
        {"empty", {}},
        {"one byte", "M"},
        {"text", "This is not a library, just some text.\r\n"},
        {"dos header only", QByteArray("MZ") + QByteArray(62, '\0')},
        {"pe offset beyond the end", QByteArray("MZ") + QByteArray(58, '\0') + "\xF0\xFF\0\0"},
        {"noise", noise},
        {"noise behind signatures", fakePe},
        {"ico header without entries", QByteArray("\0\0\1\0\0\0", 6)},
        {"ico entry pointing outside", QByteArray("\0\0\1\0\1\0", 6) + QByteArray(8, '\x20') +
                                           QByteArray("\xFF\xFF\xFF\x7F\xF0\xFF\xFF\xFF", 8)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const PeResources lib = PeResources::fromData(bytes);
        // Only the ico entry pointing outside may report a group, because its directory is well
        // formed; decoding that entry must still fail.
        EXPECT_EQ(lib.iconCount() > 0, name == "ico entry pointing outside");
        EXPECT_TRUE(lib.iconImage(0).isNull());
        EXPECT_TRUE(lib.rcData(QStringLiteral("LCHEADER")).isEmpty());
    }
    // A path that cannot be opened gives an invalid object.
    EXPECT_FALSE(PeResources(QStringLiteral("/nonexistent/Icones.dll")).isValid());

    for (int round = 0; round < 300; ++round) {
        // Lengths run from 64 to 4063 bytes. Bytes from 0x44 on are redrawn each round, so only
        // the two signatures and the offset between them survive.
        QByteArray bytes = fakePe.left(64 + random.bounded(4000));
        for (qsizetype i = 0x44; i < bytes.size(); ++i)
            bytes[i] = char(random.bounded(256));
        const PeResources lib = PeResources::fromData(bytes);
        // Decoding stops at 50 groups, however many the random headers announce.
        for (int i = 0; i < std::min(lib.iconCount(), 50); ++i) {
            const QImage image = lib.iconImage(i);
            EXPECT_TRUE(image.isNull() || image.size() == QSize(32, 32));
        }
    }
}

TEST(PeResources, AnIcoFileHoldsOneIcon)
{
    // A bare .ico file counts as a library with exactly one icon group, whose entries are chosen
    // by size like any other group's.
    const Fixture fixture;
    const PeResources ico = PeResources::fromData(fixture.logoIco());
    ASSERT_EQ(ico.iconCount(), 1);
    EXPECT_TRUE(samePicture(ico.iconImage(0), fixture.logo32));
    EXPECT_TRUE(samePicture(ico.iconImage(0, {16, 16}), fixture.logo16));
    EXPECT_TRUE(ico.iconImage(1).isNull());
}

// ---- The libraries the build ships --------------------------------------------------------------

int listedIcons()
{
    // Counts the non-blank lines of the icon list that do not start with '#'. Returns -1 when the
    // list cannot be opened, which cannot match a real icon count.
    QFile list(TestSupport::sourceDir() + QStringLiteral("/tools/icons/icones.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    int count = 0;
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // The bool adds as 0 or 1.
        count += !line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#'));
    }
    return count;
}

bool hasOpaqueAndTransparentPixels(const QImage& image)
{
    // True when the image has at least one fully opaque and one fully transparent pixel; partly
    // transparent pixels count as neither.
    bool opaque = false, transparent = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            opaque = opaque || qAlpha(image.pixel(x, y)) == 255;
            transparent = transparent || qAlpha(image.pixel(x, y)) == 0;
        }
    return opaque && transparent;
}

TEST(BuiltIconLibraries, IconesHoldsEveryListedIconAt32Pixels)
{
    // Reads the DLL the build places under icons/ in the build folder.
    const QString path = TestSupport::buildDir() + QStringLiteral("/icons/Icones.dll");
    const PeResources icons(path);
    ASSERT_TRUE(icons.isValid()) << path.toStdString();
    EXPECT_GE(icons.iconCount(), 200);
    // The DLL must hold exactly one group per listed line.
    EXPECT_EQ(icons.iconCount(), listedIcons());
    for (int i = 0; i < icons.iconCount(); ++i) {
        const QImage image = icons.iconImage(i);
        ASSERT_EQ(image.size(), QSize(32, 32)) << "icon " << i;
        EXPECT_TRUE(hasOpaqueAndTransparentPixels(image)) << "icon " << i;
    }
    EXPECT_FALSE(icons.iconImage(105).isNull()); // the icon of a new button

    // An independent PE reader sees the same library.
    QString rc;
    // windres -O rc writes the DLL's resources back out as a resource script, in which each icon
    // group appears under RT_GROUP_ICON.
    ASSERT_EQ(TestSupport::run("x86_64-w64-mingw32-windres", {"-i", path, "-O", "rc"}, &rc), 0);
    EXPECT_EQ(rc.count(QStringLiteral("RT_GROUP_ICON")), icons.iconCount());
}

TEST(BuiltIconLibraries, IconListHoldsTwentyNumberDiscs)
{
    const PeResources numbers(TestSupport::buildDir() + QStringLiteral("/icons/IconList.dll"));
    ASSERT_EQ(numbers.iconCount(), 20);
    for (int i = 0; i < 20; ++i) {
        const QImage image = numbers.iconImage(i);
        ASSERT_EQ(image.size(), QSize(32, 32));
        // The corner pixel must be transparent in every disc.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "disc " << i;
        int white = 0;
        // Counts pixels that are exactly opaque white in the central 16 × 16 square.
        for (int y = 8; y < 24; ++y)
            for (int x = 8; x < 24; ++x)
                white += image.pixel(x, y) == qRgb(255, 255, 255);
        EXPECT_GT(white, 5) << "disc " << i; // the number is drawn in white
    }
    EXPECT_NE(numbers.iconImage(0), numbers.iconImage(10)); // "1" and "11" differ
}

} // namespace
