#pragma once

#include "peresourcewriter.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// Building the program's icon libraries: the pictures and their encoding as Windows icon resources.
namespace IconLibrary {

// One line of the icon list (tools/icons/icones.txt).
struct Source
{
    int index = 0;
    QString text; // the emoji, as a string of code points
    QString name;
};

// Reads the icon list. Lines are "index<TAB>code points<TAB>name"; "#" starts a comment line. The
// indexes must run 0, 1, 2, ... without gaps, so that the file states the library's order.
std::optional<QList<Source>> readList(const QString& fileName, QString* error);

// An emoji drawn with `font` (a colour emoji font), trimmed to its visible extent, centred and
// scaled down to side × side. Null when the font has no glyph for one of its characters.
QImage renderEmoji(const QFont& font, const QString& text, int side);

// Sequence picture n: a coloured disc with the number in white, side × side.
QImage renderSequenceNumber(int number, const QFont& boldFont, int side);

// A 32-bit icon entry: BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask (set where the
// picture is fully transparent, for programs that ignore alpha).
QByteArray dibEntry(const QImage& image);

// Adds one icon group (RT_GROUP_ICON `groupId`) with one RT_ICON per image; icon numbers are taken
// from `nextIconId`, which is advanced.
void addIconGroup(PeResourceWriter& writer, quint16 groupId, const QList<QImage>& images,
                  quint16& nextIconId);

} // namespace IconLibrary
