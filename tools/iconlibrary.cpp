/*
 * Turns an icon list into Windows icon resources. readList parses the list into Source entries;
 * renderEmoji and renderSequenceNumber draw square ARGB32 pictures; dibEntry encodes one picture
 * as a 32-bit icon bitmap. addIconGroup stores one such entry per picture as an RT_ICON resource
 * plus an RT_GROUP_ICON directory that refers to them by number, all through a PeResourceWriter.
 */
#include "iconlibrary.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRawFont>
#include <QTextStream>

namespace IconLibrary {

namespace {

constexpr quint16 RT_ICON = 3;
constexpr quint16 RT_GROUP_ICON = 14;

// Little-endian, as every field of the icon structures is stored.
void append16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void append32(QByteArray& b, quint32 v)
{
    append16(b, quint16(v & 0xFFFF));
    append16(b, quint16(v >> 16));
}

// Variation selectors and joiners shape the sequence but have no glyph of their own.
bool needsGlyph(char32_t c)
{
    return c != 0xFE0F && c != 0xFE0E && c != 0x200D;
}

} // namespace

std::optional<QList<Source>> readList(const QString& fileName, QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1").arg(fileName);
        return std::nullopt;
    }
    QList<Source> list;
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool ok = fields.size() == 3;
        Source s;
        // A line without exactly three fields leaves ok false and reaches the format error below;
        // the index must equal the count of entries read so far, so only 2 passes for the third
        // entry.
        s.index = ok ? fields[0].toInt(&ok) : -1;
        if (ok && s.index != list.size()) {
            *error = QStringLiteral("line %1: index %2 where %3 was expected")
                         .arg(lineNumber)
                         .arg(s.index)
                         .arg(list.size());
            return std::nullopt;
        }
        for (const QString& code :
             ok ? fields[1].split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList()) {
            // Each space-separated field is a hexadecimal code point, so "1F600" gives 0x1F600; a
            // non-hex field or a value above 0x10FFFF stops the loop with ok false.
            const uint c = code.toUInt(&ok, 16);
            if (!ok || c > 0x10FFFF)
                break;
            const char32_t ucs4 = c;
            s.text += QString::fromUcs4(&ucs4, 1);
        }
        if (!ok || s.text.isEmpty()) {
            *error =
                QStringLiteral("line %1: expected index, code points and name").arg(lineNumber);
            return std::nullopt;
        }
        s.name = fields[2].trimmed();
        list.append(s);
    }
    return list;
}

QImage renderEmoji(const QFont& font, const QString& text, int side)
{
    const QRawFont raw = QRawFont::fromFont(font);
    // Any missing character other than selectors and joiners makes the result null, so callers can
    // tell when the font lacks the emoji.
    for (char32_t c : text.toUcs4())
        if (needsGlyph(c) && !raw.supportsCharacter(c))
            return {};

    // Draw large, find the visible extent, then scale that square down in one smooth step.
    const int canvas = 2 * font.pixelSize();
    // The canvas is twice the font's pixel size across, leaving room around the centred glyph.
    QImage big(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        QPainter p(&big);
        p.setFont(font);
        p.drawText(big.rect(), Qt::AlignCenter, text);
    }
    // Start values lie outside the canvas so any visible pixel replaces them; right staying -1
    // means nothing visible was drawn.
    int left = canvas, top = canvas, right = -1, bottom = -1;
    for (int y = 0; y < canvas; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(big.constScanLine(y));
        for (int x = 0; x < canvas; ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    // The square takes the larger side of the bounding box and centres on it: for x 10..29 and y
    // 5..44, extent is 40 and the square starts at (0, 5), so the narrow axis gets transparent
    // padding.
    const int extent = std::max(right - left, bottom - top) + 1;
    const QRect square((left + right + 1 - extent) / 2, (top + bottom + 1 - extent) / 2, extent,
                       extent);
    QImage trimmed(extent, extent, QImage::Format_ARGB32_Premultiplied);
    trimmed.fill(Qt::transparent);
    {
        QPainter p(&trimmed);
        p.drawImage(QPoint(0, 0), big, square);
    }
    // A one-pixel border at 32 × 32 keeps neighbouring icons apart in lists.
    const int margin = side >= 32 ? 1 : 0;
    // At side 32 the picture is scaled to 30 × 30 and drawn at (1, 1); ignoring the aspect ratio
    // changes nothing since the source is square.
    const QImage scaled = trimmed.scaled(side - 2 * margin, side - 2 * margin,
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.drawImage(QPoint(margin, margin), scaled);
    }
    return out.convertToFormat(QImage::Format_ARGB32);
}

// Hues step by 137 degrees modulo 360: numbers 1, 2, 3 and 4 get 0, 137, 274 and 51.
QImage renderSequenceNumber(int number, const QFont& boldFont, int side)
{
    // Neighbouring numbers get clearly different hues (golden-angle steps), dark enough for white.
    const QColor disc = QColor::fromHsv((number - 1) * 137 % 360, 210, 185);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setPen(QPen(disc.darker(140), side / 32.0));
    p.setBrush(disc);
    // The inset equals the pen width, so the outline stays inside the image: at side 32 both are 1
    // pixel.
    const qreal inset = side / 32.0;
    p.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
    QFont font = boldFont;
    const QString digits = QString::number(number);
    // One digit is drawn at 20/32 of the side, longer numbers at 16/32 with tighter spacing so
    // they fit the disc: 20 and 16 pixels at side 32.
    font.setPixelSize(digits.size() == 1 ? side * 20 / 32 : side * 16 / 32);
    if (digits.size() > 1)
        font.setLetterSpacing(QFont::PercentageSpacing, 90);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, digits);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray dibEntry(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Each mask row holds one bit per pixel, padded to whole 32-bit words: width 32 gives 4 bytes,
    // width 48 gives 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray d;
    append32(d, 40);
    append32(d, quint32(w));
    append32(d, quint32(2 * h)); // colour rows and mask rows
    append16(d, 1);
    append16(d, 32);
    append32(d, 0); // BI_RGB
    // The image size counts colour and mask bytes: 32 × 32 gives 4096 + 128 = 4224.
    append32(d, quint32(w * h * 4 + maskStride * h));
    append32(d, 0);
    append32(d, 0);
    append32(d, 0);
    append32(d, 0);
    // Rows go bottom-up, each pixel as blue, green, red, alpha.
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            d.append(char(qBlue(row[x])));
            d.append(char(qGreen(row[x])));
            d.append(char(qRed(row[x])));
            d.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray mask(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        d.append(mask);
    }
    return d;
}

void addIconGroup(PeResourceWriter& writer, quint16 groupId, const QList<QImage>& images,
                  quint16& nextIconId)
{
    QByteArray group;
    // Group header: a reserved zero, the resource type (1 for icons), then the number of images.
    append16(group, 0);
    append16(group, 1); // icons
    append16(group, quint16(images.size()));
    for (const QImage& image : images) {
        const QByteArray entry = dibEntry(image);
        // Icon numbers run on from nextIconId, so passing the same counter to each call keeps
        // RT_ICON numbers distinct across groups.
        const quint16 iconId = nextIconId++;
        writer.add(RT_ICON, iconId, entry);
        // A byte cannot hold 256, so sizes of 256 and more are written as 0, the icon directory's
        // way of saying 256.
        group.append(char(image.width() >= 256 ? 0 : image.width()));
        group.append(char(image.height() >= 256 ? 0 : image.height()));
        group.append(char(0)); // colour count: not a palette image
        group.append(char(0));
        append16(group, 1);  // planes
        append16(group, 32); // bits per pixel
        // The group entry ends with the RT_ICON number where an .ico file would have a file
        // offset.
        append32(group, quint32(entry.size()));
        append16(group, iconId);
    }
    writer.add(RT_GROUP_ICON, groupId, group);
}

} // namespace IconLibrary
