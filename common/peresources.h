#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>
#include <variant>

// The resources of a Windows PE file (DLL or EXE, 32- or 64-bit), read as data, never executed.
// This is how the program reads its icon libraries ("Icones.dll", "IconList.dll") and its language
// library, so that libraries made for Windows work unchanged. A plain .ico file is accepted too and
// holds one icon, as the Windows shell treats it.
//
// Everything here is defensive: the file may be truncated, damaged or not a PE file at all. Every
// offset is checked against the data before it is read; a damaged file yields empty results.
class PeResources
{
public:
    // A resource type or name: a number, or a name (compared without regard to case, as Windows
    // compares them).
    using Key = std::variant<quint16, QString>;

    static constexpr quint16 RT_ICON = 3;
    static constexpr quint16 RT_RCDATA = 10;
    static constexpr quint16 RT_GROUP_ICON = 14;

    PeResources() = default;
    // Reads the file; an unreadable or invalid file gives an object without resources.
    explicit PeResources(const QString& fileName);
    static PeResources fromData(const QByteArray& data);

    // True when the data was a PE file with a readable resource directory (or an .ico file).
    bool isValid() const { return m_valid; }

    // Icons are numbered 0, 1, ... in the order of the file's icon-group directory (named groups
    // first, then numbered groups in ascending order), the way Windows' ExtractIcon numbers them.
    int iconCount() const;

    // The picture of icon `index` at `size`: the group's entry that fits that size best (the same
    // size with the most colours, otherwise the nearest size, scaled). Transparent pixels have
    // alpha 0. A null image when the index is out of range or the entry cannot be decoded.
    QImage iconImage(int index, QSize size = QSize(32, 32)) const;

    // Every entry of icon `index` as one QIcon (needs a QGuiApplication). Null when none decodes.
    QIcon icon(int index) const;

    // The sizes of the entries of icon `index`, in the group's order.
    QList<QSize> iconSizes(int index) const;

    // Raw-data resources (RT_RCDATA) by name or number; empty when absent.
    QByteArray rcData(const QString& name) const { return resource(RT_RCDATA, name); }
    QByteArray rcData(quint16 id) const { return resource(RT_RCDATA, id); }

    // Any resource by type and name. When it exists in several languages, the neutral one is taken,
    // then US English, then the first.
    QByteArray resource(const Key& type, const Key& name) const;

    // The names of every resource of one type, in directory order.
    QList<Key> names(const Key& type) const;

    // Decodes one icon image as stored in an RT_ICON resource or an .ico file: a PNG stream or a
    // DIB (BITMAPINFOHEADER, 1/4/8/16/24/32 bits per pixel, followed by the AND mask). Null on
    // failure.
    static QImage decodeIconImage(const QByteArray& data);

private:
    struct Leaf
    {
        Key type;
        Key name;
        quint16 language = 0;
        quint32 dataRva = 0;
        quint32 size = 0;
    };
    struct Section
    {
        quint32 virtualAddress = 0;
        quint32 rawSize = 0;
        quint32 rawOffset = 0;
    };
    struct GroupEntry
    {
        QSize size;
        int bitCount = 0;
        quint16 iconId = 0; // PE files
        quint32 offset = 0; // .ico files
        quint32 length = 0; // .ico files
    };

    void parsePe();
    void parseIco();
    bool readDirectory(quint32 dirOffset, int level, Leaf& path);
    QByteArray leafData(const Leaf& leaf) const;
    const Leaf* findLeaf(const Key& type, const Key& name, std::optional<quint16> language) const;
    QList<GroupEntry> groupEntries(int index) const;
    QByteArray entryData(int index, const GroupEntry& entry) const;
    std::optional<quint32> fileOffset(quint32 rva, quint32 size) const;

    QByteArray m_data;
    bool m_valid = false;
    bool m_isIcoFile = false;
    QList<Section> m_sections;
    quint32 m_rsrcRva = 0;
    QList<Leaf> m_leaves;     // in directory order
    QList<Key> m_iconGroups;  // names of the icon groups, in directory order
    int m_entriesVisited = 0; // guards against directories that point back into themselves
};
