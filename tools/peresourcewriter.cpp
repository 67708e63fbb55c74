/*
 * Lays out a resource-only PE32+ image. add() fills a three-level map (type, then name, then
 * language) and build() turns it into a .rsrc section, then headers() writes the DOS, PE, optional
 * and section headers in front of it. The section follows the 0x200 bytes of headers in the file
 * and is mapped at RVA 0x1000. Offsets inside the resource tree are relative to the section, while
 * data entries hold RVAs. Bytes that are not written stay zero, so equal input gives equal output.
 */
#include "peresourcewriter.h"

#include <vector>

namespace {

constexpr quint32 kHeadersSize = 0x200; // DOS header and stub, PE headers, one section header
constexpr quint32 kFileAlignment = 0x200;
constexpr quint32 kSectionAlignment = 0x1000;
constexpr quint32 kResourceRva = 0x1000;
constexpr quint32 kPeAt = 0x80;

quint32 align(quint32 value, quint32 to)
{
    // Rounds up to a multiple of `to`, which must be a power of two: 0x1234 aligned to 0x200 gives
    // 0x1400.
    return (value + to - 1) & ~(to - 1);
}

// The put helpers write little-endian into an array already large enough; they never grow it.
void put16(QByteArray& b, quint32 at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray& b, quint32 at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void put64(QByteArray& b, quint32 at, quint64 v)
{
    put32(b, at, quint32(v));
    put32(b, at + 4, quint32(v >> 32));
}

// The usual real-mode stub: prints a message and exits when the file is run under DOS.
const unsigned char kDosStub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                  0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
const char kDosMessage[] = "This program cannot be run in DOS mode.\r\r\n$";

QByteArray headers(quint32 resourceSize)
{
    QByteArray h(kHeadersSize, '\0');
    // DOS header
    h[0] = 'M';
    h[1] = 'Z';
    put16(h, 0x02, 0x90);   // bytes on last page
    put16(h, 0x04, 3);      // pages
    put16(h, 0x08, 4);      // header paragraphs
    put16(h, 0x0C, 0xFFFF); // max extra paragraphs
    put16(h, 0x10, 0xB8);   // initial SP
    put16(h, 0x18, 0x40);   // relocation table
    // The field at 0x3C tells loaders where the PE signature starts.
    put32(h, 0x3C, kPeAt);
    std::copy(std::begin(kDosStub), std::end(kDosStub), h.begin() + 0x40);
    std::copy(std::begin(kDosMessage), std::end(kDosMessage) - 1,
              h.begin() + 0x40 + sizeof(kDosStub));

    // PE signature and COFF header
    const quint32 optionalSize = 112 + 16 * 8;
    h[kPeAt] = 'P';
    h[kPeAt + 1] = 'E';
    // The COFF header follows the four-byte signature and is 20 bytes long, so the optional header
    // starts at coff + 20; its 240 bytes are 112 of fixed fields plus 16 data directories of 8.
    const quint32 coff = kPeAt + 4;
    put16(h, coff, 0x8664); // x86-64
    put16(h, coff + 2, 1);  // one section
    put16(h, coff + 16, optionalSize);
    put16(h, coff + 18, 0x2022); // executable image, large-address aware, DLL

    // The raw size rounds to file alignment and the image size to section alignment: a 0x2345-byte
    // section takes 0x2400 bytes of the file and makes the image 0x4000 long.
    const quint32 rawSize = align(resourceSize, kFileAlignment);
    const quint32 opt = coff + 20;
    put16(h, opt, 0x20B);           // PE32+
    h[opt + 2] = 2;                 // linker version
    put32(h, opt + 8, rawSize);     // size of initialised data
    put64(h, opt + 24, 0x10000000); // image base
    put32(h, opt + 32, kSectionAlignment);
    put32(h, opt + 36, kFileAlignment);
    put16(h, opt + 40, 5); // operating system version 5.2
    put16(h, opt + 42, 2);
    put16(h, opt + 48, 5); // subsystem version 5.2
    put16(h, opt + 50, 2);
    put32(h, opt + 56, align(kResourceRva + resourceSize, kSectionAlignment)); // size of image
    put32(h, opt + 60, kHeadersSize);
    put16(h, opt + 68, 2);        // Windows GUI subsystem
    put16(h, opt + 70, 0x0100);   // NX compatible
    put64(h, opt + 72, 0x100000); // stack reserve
    put64(h, opt + 80, 0x1000);   // stack commit
    put64(h, opt + 88, 0x100000); // heap reserve
    put64(h, opt + 96, 0x1000);   // heap commit
    put32(h, opt + 108, 16);      // data directories
    // Data directory 2 is the resource table; it gives the section's RVA and its unpadded size.
    put32(h, opt + 112 + 2 * 8, kResourceRva);
    put32(h, opt + 112 + 2 * 8 + 4, resourceSize);

    const quint32 section = opt + optionalSize;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    std::copy(std::begin(name), std::end(name), h.begin() + section);
    put32(h, section + 8, resourceSize);
    put32(h, section + 12, kResourceRva);
    put32(h, section + 16, rawSize);
    // The section's raw data starts right after the headers, at file offset 0x200.
    put32(h, section + 20, kHeadersSize);
    put32(h, section + 36, 0x40000040); // initialised data, readable
    return h;
}

} // namespace

bool PeResourceWriter::KeyLess::operator()(const Key& a, const Key& b) const
{
    const bool aNamed = std::holds_alternative<QString>(a);
    const bool bNamed = std::holds_alternative<QString>(b);
    // When exactly one key is named, that key is the smaller one.
    if (aNamed != bNamed)
        return aNamed;
    if (aNamed)
        return std::get<QString>(a) < std::get<QString>(b);
    return std::get<quint16>(a) < std::get<quint16>(b);
}

void PeResourceWriter::add(quint16 type, const Key& name, const QByteArray& data, quint16 language)
{
    Key key = name;
    // Uppercasing makes "icon" and "ICON" one key; adding the same type, name and language again
    // replaces the earlier data.
    if (auto* text = std::get_if<QString>(&key))
        *text = text->toUpper();
    m_tree[type][key][language] = data;
}

QByteArray PeResourceWriter::build() const
{
    // Layout of the section: the three directory levels, the data entries, the name strings, then
    // the data itself (8-byte aligned). Offsets inside the tree are relative to its start.
    quint32 at = 16 + 8 * quint32(m_tree.size());
    // Each directory is a 16-byte header plus 8 bytes per entry. With one type holding two
    // numbered names of one language each: root at 0, type directory at 24, name directories at 56
    // and 80, data entries at 104, data from 136.
    std::vector<quint32> typeDirs;
    for (const auto& [type, names] : m_tree) {
        typeDirs.push_back(at);
        at += 16 + 8 * quint32(names.size());
    }
    std::vector<quint32> nameDirs;
    int leafCount = 0;
    for (const auto& [type, names] : m_tree) {
        for (const auto& [name, languages] : names) {
            nameDirs.push_back(at);
            at += 16 + 8 * quint32(languages.size());
            leafCount += int(languages.size());
        }
    }
    // One 16-byte data entry per leaf, in the same order the writing loop visits the leaves.
    const quint32 dataEntriesAt = at;
    at += 16 * quint32(leafCount);

    std::map<QString, quint32> strings;
    auto placeString = [&](const Key& key) {
        // A string is placed once even if it names both a type and a resource; it takes a 2-byte
        // length plus 2 bytes per UTF-16 unit, with no terminator.
        if (const auto* text = std::get_if<QString>(&key); text && !strings.count(*text)) {
            strings[*text] = at;
            at += 2 + 2 * quint32(text->size());
        }
    };
    for (const auto& [type, names] : m_tree) {
        placeString(type);
        for (const auto& [name, languages] : names)
            placeString(name);
    }
    at = align(at, 8);
    std::vector<quint32> dataAt;
    for (const auto& [type, names] : m_tree)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages) {
                dataAt.push_back(at);
                // Each item starts on an 8-byte boundary: a 5-byte item at 136 puts the next at
                // 144.
                at = align(at + quint32(data.size()), 8);
            }

    QByteArray r(at, '\0');
    auto writeDirectory = [&](quint32 dirAt, const auto& entries) {
        int named = 0, numbered = 0;
        for (const auto& [key, value] : entries)
            std::holds_alternative<QString>(Key(key)) ? ++named : ++numbered;
        put16(r, dirAt + 12, quint16(named));
        put16(r, dirAt + 14, quint16(numbered));
    };
    auto nameField = [&](const Key& key) {
        // The high bit marks the field as an offset to a name string rather than a number.
        if (const auto* text = std::get_if<QString>(&key))
            return 0x80000000u | strings.at(*text);
        return quint32(std::get<quint16>(key));
    };

    writeDirectory(0, m_tree);
    size_t typeIndex = 0, nameIndex = 0, leafIndex = 0;
    for (const auto& [type, names] : m_tree) {
        const quint32 rootEntry = 16 + 8 * quint32(typeIndex);
        put32(r, rootEntry, nameField(type));
        // The high bit on the second field marks a subdirectory; language entries point at data
        // entries without it.
        put32(r, rootEntry + 4, 0x80000000u | typeDirs[typeIndex]);
        writeDirectory(typeDirs[typeIndex], names);
        int nameInType = 0;
        for (const auto& [name, languages] : names) {
            const quint32 typeEntry = typeDirs[typeIndex] + 16 + 8 * quint32(nameInType++);
            put32(r, typeEntry, nameField(name));
            put32(r, typeEntry + 4, 0x80000000u | nameDirs[nameIndex]);
            writeDirectory(nameDirs[nameIndex], languages);
            int languageInName = 0;
            for (const auto& [language, data] : languages) {
                const quint32 nameEntry = nameDirs[nameIndex] + 16 + 8 * quint32(languageInName++);
                const quint32 dataEntry = dataEntriesAt + 16 * quint32(leafIndex);
                put32(r, nameEntry, language);
                put32(r, nameEntry + 4, dataEntry);
                // The data entry holds an RVA, the section offset plus 0x1000, unlike the
                // directory offsets.
                put32(r, dataEntry, kResourceRva + dataAt[leafIndex]);
                put32(r, dataEntry + 4, quint32(data.size()));
                std::copy(data.begin(), data.end(), r.begin() + dataAt[leafIndex]);
                ++leafIndex;
            }
            ++nameIndex;
        }
        ++typeIndex;
    }
    for (const auto& [text, textAt] : strings) {
        // Each name string is its length followed by its UTF-16 code units.
        put16(r, textAt, quint16(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i)
            put16(r, textAt + 2 + 2 * quint32(i), text[i].unicode());
    }

    QByteArray file = headers(quint32(r.size()));
    file += r;
    // The file is padded to the 0x200 file alignment, matching the raw size in the section header.
    file.append(QByteArray(align(quint32(r.size()), kFileAlignment) - r.size(), '\0'));
    return file;
}
