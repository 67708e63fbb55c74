#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <variant>

// Writes a resource-only Windows DLL (PE32+, x86-64, one .rsrc section, no code), the format of the
// program's icon libraries. Windows loads such a file as data; our own reader (PeResources) and the
// mingw binutils read it too. The output depends only on what was added, so builds are
// reproducible.
class PeResourceWriter
{
public:
    using Key = std::variant<quint16, QString>;

    static constexpr quint16 LangNeutral = 0;

    // Adds one resource. Names are stored in upper case, as the resource compiler stores them.
    void add(quint16 type, const Key& name, const QByteArray& data, quint16 language = LangNeutral);

    QByteArray build() const;

private:
    // Named entries sort before numbered ones, names by their code units, numbers ascending: the
    // order the PE format asks for, which is also the order Windows enumerates resources in.
    struct KeyLess
    {
        bool operator()(const Key& a, const Key& b) const;
    };
    using Languages = std::map<quint16, QByteArray>;
    using Names = std::map<Key, Languages, KeyLess>;
    std::map<Key, Names, KeyLess> m_tree;
};
