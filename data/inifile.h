#pragma once

#include <QString>
#include <QStringList>

// A Windows-style settings file ("[SECTION]" and "KEY=value" lines, values unquoted) that keeps the
// order and the text of lines it does not change. Every write goes to disk at once, with CR LF line
// ends, and the file is readable and writable by its owner only, because it may hold the database
// password.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);

    QString fileName() const { return m_fileName; }
    bool exists() const;

    // A missing section or key reads as `def`. Section and key names match in any letter case.
    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Returns false when the file could not be written.
    bool writeString(const QString& section, const QString& key, const QString& value);

private:
    QStringList load() const;
    bool save(const QStringList& lines) const;

    QString m_fileName;
};
