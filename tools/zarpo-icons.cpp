// zarpo-icons: builds the program's icon libraries.
//
//   zarpo-icons icones <icon list> <colour emoji font> <Icones.dll>
//   zarpo-icons iconlist <bold font> <IconList.dll>
//   zarpo-icons sheet <library> <picture.png>     (every icon of a library on one sheet, to review)
//
// Each library is read back with the program's own reader before it is kept, so a library that
// the program would show differently from what was drawn never leaves the build.

#include "iconlibrary.h"
#include "peresources.h"
#include "peresourcewriter.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 32};

int fail(const QString& message)
{
    std::fprintf(stderr, "zarpo-icons: %s\n", qPrintable(message));
    return 1;
}

std::optional<QFont> loadFont(const QString& fileName, QString* error)
{
    const int id = QFontDatabase::addApplicationFont(fileName);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) {
        *error = QStringLiteral("cannot load the font %1").arg(fileName);
        return std::nullopt;
    }
    QFont font(families.first());
    font.setStyleStrategy(QFont::NoFontMerging); // a missing glyph must not come from another font
    return font;
}

// Writes the library and checks that every group reads back as the 32 × 32 picture drawn for it.
int writeChecked(const PeResourceWriter& writer, const QList<QImage>& large, const QString& out)
{
    const QByteArray bytes = writer.build();
    const PeResources check = PeResources::fromData(bytes);
    if (check.iconCount() != large.size())
        return fail(QStringLiteral("%1: %2 icons read back, %3 written")
                        .arg(out)
                        .arg(check.iconCount())
                        .arg(large.size()));
    for (int i = 0; i < large.size(); ++i)
        if (check.iconImage(i) != large[i])
            return fail(QStringLiteral("%1: icon %2 reads back differently").arg(out).arg(i));
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("cannot write %1").arg(out));
    return 0;
}

int buildIcones(const QString& listFile, const QString& fontFile, const QString& out)
{
    QString error;
    const auto list = IconLibrary::readList(listFile, &error);
    if (!list)
        return fail(error);
    auto font = loadFont(fontFile, &error);
    if (!font)
        return fail(error);
    font->setPixelSize(109); // the size of the colour font's bitmaps: no scaling before ours

    PeResourceWriter writer;
    QList<QImage> large;
    quint16 nextIconId = 1;
    for (const IconLibrary::Source& s : *list) {
        QList<QImage> images;
        for (int side : kSizes) {
            images.append(IconLibrary::renderEmoji(*font, s.text, side));
            if (images.last().isNull())
                return fail(QStringLiteral("icon %1 (%2): the font has no picture for it")
                                .arg(s.index)
                                .arg(s.name));
        }
        large.append(images.last());
        // Group numbers start at 1; the icon index is the position in the directory, not the
        // number.
        IconLibrary::addIconGroup(writer, quint16(s.index + 1), images, nextIconId);
    }
    return writeChecked(writer, large, out);
}

int buildIconList(const QString& fontFile, const QString& out)
{
    QString error;
    const auto font = loadFont(fontFile, &error);
    if (!font)
        return fail(error);
    PeResourceWriter writer;
    QList<QImage> large;
    quint16 nextIconId = 1;
    for (int number = 1; number <= 20; ++number) {
        QList<QImage> images;
        for (int side : kSizes)
            images.append(IconLibrary::renderSequenceNumber(number, *font, side));
        large.append(images.last());
        IconLibrary::addIconGroup(writer, quint16(number), images, nextIconId);
    }
    return writeChecked(writer, large, out);
}

int contactSheet(const QString& library, const QString& out)
{
    const PeResources icons(library);
    if (icons.iconCount() == 0)
        return fail(QStringLiteral("%1 has no icons").arg(library));
    constexpr int columns = 20, cell = 40;
    const int rows = (icons.iconCount() + columns - 1) / columns;
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont small;
    small.setPixelSize(7);
    p.setFont(small);
    for (int i = 0; i < icons.iconCount(); ++i) {
        const QPoint at((i % columns) * cell, (i / columns) * cell);
        p.drawImage(at + QPoint(4, 0), icons.iconImage(i));
        p.drawText(QRect(at + QPoint(0, 31), QSize(cell, 9)), Qt::AlignCenter, QString::number(i));
    }
    p.end();
    return sheet.save(out) ? 0 : fail(QStringLiteral("cannot write %1").arg(out));
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing needs a GUI application but never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("icones") && args.size() == 5)
        return buildIcones(args[2], args[3], args[4]);
    if (command == QLatin1String("iconlist") && args.size() == 4)
        return buildIconList(args[2], args[3]);
    if (command == QLatin1String("sheet") && args.size() == 4)
        return contactSheet(args[2], args[3]);
    return fail(QStringLiteral("usage: zarpo-icons icones <list> <emoji font> <out.dll> | "
                               "iconlist <bold font> <out.dll> | sheet <library> <out.png>"));
}
