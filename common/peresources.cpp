/*
 * Loads a PE file or a plain .ico file into memory and answers icon and raw-data queries from it
 * without running any of its code. fromData chooses the parser from the first six bytes, and any
 * failed parse is replaced by an empty default object. For PE files, parsePe reads the section
 * table so that fileOffset can turn RVAs into file offsets, then readDirectory walks the resource
 * tree and flattens it into m_leaves, which findLeaf, resource and names search later. Icon
 * queries go from groupEntries (the .ico header or an RT_GROUP_ICON resource) through entryData to
 * decodeIconImage, which uses Qt's PNG reader or the local DIB decoder. Each read from the data is
 * first bounds-checked with fits.
 */
#include "peresources.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Larger files are not icon or language libraries; refusing them keeps memory bounded.
constexpr qint64 kMaxFileSize = 256 * 1024 * 1024;
// A damaged directory can point back into itself; at most this many entries are looked at.
constexpr int kMaxDirectoryEntries = 200000;
// Icons are at most 256 pixels wide; a little slack for odd files, but no huge allocations.
constexpr int kMaxIconSide = 1024;

// These are the fallback languages that findLeaf ranks just below an explicitly requested one.
constexpr quint16 kLangNeutral = 0x0000;
constexpr quint16 kLangEnglishUs = 0x0409;

// Written as a subtraction so that offset + length cannot overflow. For example, total 100, offset
// 90 and length 20 fails because 20 > 10.
bool fits(qsizetype total, quint64 offset, quint64 length)
{
    return offset <= quint64(total) && length <= quint64(total) - offset;
}

// A little-endian read with no bounds check of its own; callers must have proved the bytes lie
// inside the data.
quint16 u16(const QByteArray& d, quint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const QByteArray& d, quint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

qint32 i32(const QByteArray& d, quint64 at)
{
    return qint32(u32(d, at));
}

// "#123" names resource 123, as in the Windows resource functions.
PeResources::Key normalised(const PeResources::Key& key)
{
    if (const auto* name = std::get_if<QString>(&key)) {
        if (name->startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // "#123" becomes the number 123. "#70000" and "#abc" stay names because they are not
            // 16-bit numbers.
            const uint id = name->mid(1).toUInt(&ok);
            if (ok && id <= 0xFFFF)
                return quint16(id);
        }
    }
    return key;
}

bool sameKey(const PeResources::Key& a, const PeResources::Key& b)
{
    // A number never equals a name, so the number 5 and the name "5" are different keys.
    if (a.index() != b.index())
        return false;
    if (const auto* id = std::get_if<quint16>(&a))
        return *id == std::get<quint16>(b);
    return std::get<QString>(a).compare(std::get<QString>(b), Qt::CaseInsensitive) == 0;
}

// A text that is equal for equal keys: names compare without regard to case, as in Windows.
QString keyText(const PeResources::Key& key)
{
    // The '#' and '$' prefixes keep the number 5 and the name "5" apart. Upper-casing makes "Icon"
    // and "ICON" one text.
    if (const auto* id = std::get_if<quint16>(&key))
        return QLatin1Char('#') + QString::number(*id);
    return QLatin1Char('$') + std::get<QString>(key).toUpper();
}

// The smallest bit count whose 2^bits covers the colours, capped at 8. For example, 2 gives 1, 16
// gives 4 and 256 gives 8.
int bitsFromColourCount(int colours)
{
    int bits = 0;
    while (bits < 8 && (1 << bits) < colours)
        ++bits;
    return bits;
}

QRgb paletteColour(const QByteArray& d, quint64 paletteAt, quint32 count, quint32 index)
{
    // An index past the palette gives black instead of reading beyond it.
    if (index >= count)
        return qRgb(0, 0, 0);
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + paletteAt + 4 * quint64(index);
    return qRgb(p[2], p[1], p[0]);
}

QImage decodeDib(const QByteArray& d)
{
    const qsizetype n = d.size();
    if (n < 40)
        return {};
    // The header size is also where the palette starts.
    const quint32 headerSize = u32(d, 0);
    if (headerSize < 40 || headerSize > quint32(n))
        return {};
    const qint32 width = i32(d, 4);
    const qint32 doubledHeight = i32(d, 8); // XOR image and AND mask stacked
    const int bpp = u16(d, 14);
    const quint32 compression = u32(d, 16);
    const quint32 coloursUsed = u32(d, 32);
    // A 32x32 icon stores 64 here because the mask rows follow the colour rows.
    const qint32 height = doubledHeight / 2;
    if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide)
        return {};
    if (compression != 0) // BI_RGB only: icons are not stored compressed
        return {};
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return {};
    if (coloursUsed > 65536)
        return {};
    // A zero colour count means a full palette for 8 bits or fewer. For example, 4 bpp gives 16
    // entries, which is 64 bytes.
    const quint32 paletteCount = coloursUsed ? coloursUsed : (bpp <= 8 ? (1u << bpp) : 0u);

    // Rows are padded to 32 bits. With width 20, 4 bpp is 80 bits, so 3 words or 12 bytes, and the
    // 1-bit mask row is 4 bytes.
    const quint64 xorStride = ((quint64(width) * bpp + 31) / 32) * 4;
    const quint64 andStride = ((quint64(width) + 31) / 32) * 4;
    const quint64 paletteAt = headerSize;
    const quint64 pixelsAt = paletteAt + 4 * quint64(paletteCount);
    // Because the colour block starts after the palette, this one check also keeps every palette
    // read in bounds.
    if (!fits(n, pixelsAt, xorStride * height))
        return {};
    const quint64 maskAt = pixelsAt + xorStride * height;
    // Some writers leave out the mask of 32-bit entries; the alpha channel then stands alone.
    const bool hasMask = fits(n, maskAt, andStride * height);

    const auto* bytes = reinterpret_cast<const uchar*>(d.constData());
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const uchar* row = bytes + pixelsAt + xorStride * (height - 1 - y); // rows are bottom-up
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bpp) {
            case 1:
                // The leftmost pixel is in the high bit of each byte.
                out[x] = paletteColour(d, paletteAt, paletteCount, (row[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                out[x] = paletteColour(d, paletteAt, paletteCount,
                                       (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
                break;
            case 8:
                out[x] = paletteColour(d, paletteAt, paletteCount, row[x]);
                break;
            case 16: { // 5-5-5
                const int v = row[2 * x] | (row[2 * x + 1] << 8);
                const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                // Each 5-bit value is widened by repeating its top bits: 31 gives 255 and 16 gives
                // 132.
                out[x] = qRgb((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
                break;
            }
            case 24:
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 32:
                out[x] = qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);
                // When every alpha byte is 0, the alpha is treated as absent and the mask below
                // decides instead.
                anyAlpha = anyAlpha || row[4 * x + 3] != 0;
                break;
            }
        }
    }

    // A 32-bit entry with an alpha channel is drawn by its alpha alone. Every other entry is opaque
    // except where the AND mask has a 1 bit.
    if (bpp == 32 && anyAlpha)
        return image;
    // Without a mask (hasMask false), every pixel ends up opaque.
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* mask = hasMask ? bytes + maskAt + andStride * (height - 1 - y) : nullptr;
        for (int x = 0; x < width; ++x) {
            const bool transparent = mask && ((mask[x / 8] >> (7 - x % 8)) & 1);
            // This keeps the colour and only forces alpha to 255.
            out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xFF000000u);
        }
    }
    return image;
}

} // namespace

PeResources::PeResources(const QString& fileName)
{
    QFile file(fileName);
    // Files too large or unopenable leave the default object, which is invalid and empty.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return;
    *this = fromData(file.readAll());
}

PeResources PeResources::fromData(const QByteArray& data)
{
    PeResources r;
    r.m_data = data;
    // An .ico header has a reserved word of 0 and a type of 1; anything else is tried as a PE
    // file.
    if (data.size() >= 6 && u16(data, 0) == 0 && u16(data, 2) == 1)
        r.parseIco();
    else
        r.parsePe();
    // Resetting drops the data and any sections or leaves a failed parse collected, so an invalid
    // object holds nothing.
    if (!r.m_valid)
        r = PeResources();
    return r;
}

void PeResources::parseIco()
{
    // Only the directory's size is checked here. The entries are read later by groupEntries, under
    // the single group key 0.
    const int count = u16(m_data, 4);
    if (count == 0 || !fits(m_data.size(), 6, 16 * quint64(count)))
        return;
    m_isIcoFile = true;
    m_valid = true;
    m_iconGroups.append(quint16(0));
}

void PeResources::parsePe()
{
    const QByteArray& d = m_data;
    const qsizetype n = d.size();
    // The PE header's offset is the 32-bit value at 0x3C of the MZ header.
    if (n < 64 || d[0] != 'M' || d[1] != 'Z')
        return;
    const quint32 peAt = u32(d, 0x3C);
    // The 24 bytes are the 4-byte signature plus the 20-byte COFF header.
    if (!fits(n, peAt, 24) || std::memcmp(d.constData() + peAt, "PE\0\0", 4) != 0)
        return;
    const quint64 coffAt = quint64(peAt) + 4;
    const int sectionCount = u16(d, coffAt + 2);
    const quint32 optionalSize = u16(d, coffAt + 16);
    const quint64 optionalAt = coffAt + 20;
    if (optionalSize < 2 || !fits(n, optionalAt, optionalSize))
        return;

    quint32 countAt = 0, directoriesAt = 0;
    // The optional header's magic decides where the directory count and the data directories sit.
    switch (u16(d, optionalAt)) {
    case 0x10B: // PE32
        countAt = 92;
        directoriesAt = 96;
        break;
    case 0x20B: // PE32+
        countAt = 108;
        directoriesAt = 112;
        break;
    default:
        return;
    }
    const quint32 resourceDirectoryEnd = directoriesAt + 3 * 8; // entry 2 is the resources
    // The resource directory is entry 2, so at least three 8-byte entries must be present; its RVA
    // is at offset 16 of the table.
    if (optionalSize < resourceDirectoryEnd || u32(d, optionalAt + countAt) < 3)
        return;
    m_rsrcRva = u32(d, optionalAt + directoriesAt + 16);
    if (m_rsrcRva == 0)
        return;

    const quint64 sectionsAt = optionalAt + optionalSize;
    // A section header is 40 bytes: virtual address at 12, raw size at 16 and raw offset at 20,
    // matching Section's field order. A short table just ends the list.
    for (int i = 0; i < sectionCount; ++i) {
        const quint64 at = sectionsAt + 40 * quint64(i);
        if (!fits(n, at, 40))
            break;
        m_sections.append({u32(d, at + 12), u32(d, at + 16), u32(d, at + 20)});
    }

    Leaf path;
    if (!fileOffset(m_rsrcRva, 16))
        return;
    // The walk's result is ignored, so a partly readable tree still yields a valid object with the
    // leaves it reached.
    readDirectory(0, 0, path);
    m_valid = true;
    m_iconGroups = names(quint16(RT_GROUP_ICON));
}

std::optional<quint32> PeResources::fileOffset(quint32 rva, quint32 size) const
{
    // This takes the first section whose raw bytes hold the whole range. For example, VA 0x2000,
    // raw offset 0x400 and raw size 0x1000 map rva 0x2010 to 0x410.
    for (const Section& s : m_sections) {
        if (rva < s.virtualAddress)
            continue;
        const quint64 into = rva - s.virtualAddress;
        if (into >= s.rawSize || size > s.rawSize - into)
            continue;
        const quint64 at = quint64(s.rawOffset) + into;
        if (fits(m_data.size(), at, size))
            return quint32(at);
    }
    return std::nullopt;
}

// Levels: 0 types, 1 names, 2 languages. Offsets inside the tree are relative to its start.
bool PeResources::readDirectory(quint32 dirOffset, int level, Leaf& path)
{
    const quint64 dirRva = quint64(m_rsrcRva) + dirOffset;
    if (dirRva > std::numeric_limits<quint32>::max())
        return false;
    const auto dir = fileOffset(quint32(dirRva), 16);
    if (!dir)
        return false;
    // The named and numbered entry counts are at bytes 12 and 14; the 8-byte entries follow the
    // 16-byte header.
    const int count = u16(m_data, *dir + 12) + u16(m_data, *dir + 14);
    for (int i = 0; i < count; ++i) {
        // The counter is shared by the whole recursive walk and never reset, so the cap covers all
        // entries in total.
        if (++m_entriesVisited > kMaxDirectoryEntries)
            return false;
        const quint64 entryRva = dirRva + 16 + 8 * quint64(i);
        if (entryRva > std::numeric_limits<quint32>::max())
            return false;
        const auto entry = fileOffset(quint32(entryRva), 8);
        if (!entry)
            return false;
        const quint32 nameField = u32(m_data, *entry);
        const quint32 dataField = u32(m_data, *entry + 4);

        Key key = quint16(nameField & 0xFFFF);
        // With the high bit set, the low bits are an offset from the tree's start to a 16-bit
        // length followed by UTF-16 text. A name that cannot be read skips the entry.
        if (nameField & 0x80000000u) {
            const quint64 nameRva = quint64(m_rsrcRva) + (nameField & 0x7FFFFFFFu);
            const auto lengthAt =
                nameRva <= 0xFFFFFFFDu ? fileOffset(quint32(nameRva), 2) : std::nullopt;
            if (!lengthAt)
                continue;
            const quint32 length = u16(m_data, *lengthAt);
            const auto textAt = fileOffset(quint32(nameRva + 2), 2 * length);
            if (!textAt)
                continue;
            QString name(int(length), Qt::Uninitialized);
            for (quint32 c = 0; c < length; ++c)
                name[c] = QChar(u16(m_data, *textAt + 2 * quint64(c)));
            key = name;
        } else if (nameField > 0xFFFF) {
            continue; // not a valid number
        }

        const bool isDirectory = dataField & 0x80000000u;
        // path carries the current branch. Each level-0 or level-1 entry overwrites its part
        // before descending, so siblings reuse the same Leaf.
        if (level < 2) {
            if (!isDirectory)
                continue;
            (level == 0 ? path.type : path.name) = key;
            // A failed subdirectory only ends this level when the entry cap was passed; otherwise
            // the remaining siblings are still read.
            if (!readDirectory(dataField & 0x7FFFFFFFu, level + 1, path) &&
                m_entriesVisited > kMaxDirectoryEntries)
                return false;
            continue;
        }
        // At level 2 the key is the language, which must be a number and must point to a data
        // entry.
        if (isDirectory || !std::holds_alternative<quint16>(key))
            continue;
        // The data entry's offset is relative to the tree. Its first field is the data's RVA and
        // its second is the size.
        const quint64 dataEntryRva = quint64(m_rsrcRva) + dataField;
        if (dataEntryRva > std::numeric_limits<quint32>::max())
            continue;
        const auto dataEntry = fileOffset(quint32(dataEntryRva), 16);
        if (!dataEntry)
            continue;
        Leaf leaf = path;
        leaf.language = std::get<quint16>(key);
        leaf.dataRva = u32(m_data, *dataEntry);
        leaf.size = u32(m_data, *dataEntry + 4);
        m_leaves.append(leaf);
    }
    return true;
}

QByteArray PeResources::leafData(const Leaf& leaf) const
{
    const auto at = fileOffset(leaf.dataRva, leaf.size);
    return at ? m_data.mid(*at, leaf.size) : QByteArray();
}

const PeResources::Leaf* PeResources::findLeaf(const Key& type, const Key& name,
                                               std::optional<quint16> language) const
{
    const Key wantedType = normalised(type);
    const Key wantedName = normalised(name);
    const Leaf* best = nullptr;
    int bestRank = std::numeric_limits<int>::max();
    for (const Leaf& leaf : m_leaves) {
        if (!sameKey(leaf.type, wantedType) || !sameKey(leaf.name, wantedName))
            continue;
        // Ranks are 0 for the requested language, 1 for neutral, 2 for US English and 4 for
        // others. The strict comparison keeps the earliest leaf among equal ranks.
        int rank = 4;
        if (language && leaf.language == *language)
            rank = 0;
        else if (leaf.language == kLangNeutral)
            rank = 1;
        else if (leaf.language == kLangEnglishUs)
            rank = 2;
        if (rank < bestRank) {
            best = &leaf;
            bestRank = rank;
        }
    }
    return best;
}

QByteArray PeResources::resource(const Key& type, const Key& name) const
{
    const Leaf* leaf = findLeaf(type, name, std::nullopt);
    return leaf ? leafData(*leaf) : QByteArray();
}

QList<PeResources::Key> PeResources::names(const Key& type) const
{
    QList<Key> result;
    // Names are deduplicated by keyText, so a resource present in several languages is listed
    // once.
    QSet<QString> seen;
    const Key wanted = normalised(type);
    for (const Leaf& leaf : m_leaves) {
        if (!sameKey(leaf.type, wanted))
            continue;
        const QString name = keyText(leaf.name);
        if (!seen.contains(name)) {
            seen.insert(name);
            result.append(leaf.name);
        }
    }
    return result;
}

int PeResources::iconCount() const
{
    return int(m_iconGroups.size());
}

QList<PeResources::GroupEntry> PeResources::groupEntries(int index) const
{
    QList<GroupEntry> entries;
    if (index < 0 || index >= m_iconGroups.size())
        return entries;

    // An .ico file's directory has 16-byte entries ending in a file offset; a group resource has
    // 14-byte entries ending in the number of an RT_ICON resource.
    QByteArray group;
    quint64 entrySize = 14;
    if (m_isIcoFile) {
        group = m_data;
        entrySize = 16;
    } else if (const Leaf* leaf =
                   findLeaf(quint16(RT_GROUP_ICON), m_iconGroups[index], std::nullopt)) {
        group = leafData(*leaf);
    }
    // For an .ico file the whole file is the group directory. A wrong type word gives no entries.
    if (group.size() < 6 || u16(group, 2) != 1)
        return entries;
    const int count = u16(group, 4);
    for (int i = 0; i < count; ++i) {
        const quint64 at = 6 + entrySize * i;
        if (!fits(group.size(), at, entrySize))
            break;
        GroupEntry e;
        const auto* p = reinterpret_cast<const uchar*>(group.constData()) + at;
        // A size byte of 0 stands for 256. A zero bit count falls back to the colour-count byte,
        // where 0 also means 256, which gives 8 bits.
        e.size = QSize(p[0] ? p[0] : 256, p[1] ? p[1] : 256);
        e.bitCount = u16(group, at + 6);
        if (e.bitCount == 0)
            e.bitCount = bitsFromColourCount(p[2] ? p[2] : 256);
        if (m_isIcoFile) {
            e.length = u32(group, at + 8);
            e.offset = u32(group, at + 12);
        } else {
            // In a 14-byte group entry, the RT_ICON number is at byte 12.
            e.iconId = u16(group, at + 12);
        }
        entries.append(e);
    }
    return entries;
}

QByteArray PeResources::entryData(int index, const GroupEntry& entry) const
{
    // The .ico entry's offset and length come from its directory entry and are checked against the
    // whole file.
    if (m_isIcoFile)
        return fits(m_data.size(), entry.offset, entry.length)
                   ? m_data.mid(entry.offset, entry.length)
                   : QByteArray();
    // index is not checked here; it arrives with entries that groupEntries(index) produced, and
    // that call returns none for a bad index.
    const Leaf* group = findLeaf(quint16(RT_GROUP_ICON), m_iconGroups[index], std::nullopt);
    // The icon in the group's own language is preferred, then neutral, then US English.
    const Leaf* icon = findLeaf(quint16(RT_ICON), entry.iconId,
                                group ? std::optional<quint16>(group->language) : std::nullopt);
    return icon ? leafData(*icon) : QByteArray();
}

QList<QSize> PeResources::iconSizes(int index) const
{
    QList<QSize> sizes;
    for (const GroupEntry& e : groupEntries(index))
        sizes.append(e.size);
    return sizes;
}

QImage PeResources::iconImage(int index, QSize size) const
{
    if (!size.isValid() || size.isEmpty())
        return {};
    QList<GroupEntry> entries = groupEntries(index);
    // Best first: the exact size; then larger sizes (scaling down looks better than up), nearest
    // first; then smaller ones; within a size the most colours. The group's order breaks ties.
    auto rank = [&](const GroupEntry& e) {
        // For example, asking for 32x32 among 16x16/32, 48x48/8 and 32x32/4 gives 32x32 first,
        // then 48x48 (larger) and then 16x16.
        const int distance =
            std::abs(e.size.width() - size.width()) + std::abs(e.size.height() - size.height());
        const bool exact = e.size == size;
        const bool larger = e.size.width() >= size.width() && e.size.height() >= size.height();
        return std::make_tuple(exact ? 0 : 1, larger ? 0 : 1, distance, -e.bitCount);
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const GroupEntry& a, const GroupEntry& b) { return rank(a) < rank(b); });
    for (const GroupEntry& e : std::as_const(entries)) {
        // An entry that fails to decode is skipped and the next best is tried.
        QImage image = decodeIconImage(entryData(index, e));
        if (image.isNull())
            continue;
        if (image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    return {};
}

QIcon PeResources::icon(int index) const
{
    QIcon result;
    for (const GroupEntry& e : groupEntries(index)) {
        // Every entry that decodes becomes one pixmap of the icon; the others are left out.
        const QImage image = decodeIconImage(entryData(index, e));
        if (!image.isNull())
            result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

QImage PeResources::decodeIconImage(const QByteArray& data)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    // The eight bytes are the standard PNG signature. PNG data goes to Qt's reader, and anything
    // else is decoded as a DIB.
    if (data.startsWith(pngSignature)) {
        QBuffer buffer;
        buffer.setData(data);
        QImageReader reader(&buffer, "PNG");
        const QSize size = reader.size(); // from the header, before anything is allocated
        // Oversized PNGs are refused from their header size alone, before any pixels are
        // allocated.
        if (!size.isValid() || size.width() > kMaxIconSide || size.height() > kMaxIconSide)
            return {};
        return reader.read().convertToFormat(QImage::Format_ARGB32);
    }
    return decodeDib(data);
}
