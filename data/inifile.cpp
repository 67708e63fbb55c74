/*
 * Reads and edits a settings file as a list of lines. load splits the file on line ends,
 * readString and writeString scan those lines with the two helpers below, and save writes the
 * whole list back. Each writeString call reloads the file, changes or adds one line and saves, so
 * nothing is held between calls but the file name. Lines other than the one looked up keep their
 * text and position.
 */
#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Returns the trimmed name between brackets for a section header and a null QString for any other
// line; callers test isNull to tell the two apart.
QString sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

bool isKeyLine(const QString& line, const QString& key, QString* value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    // Lines without '=' and comment lines starting with ';' never match, even when the text before
    // '=' equals the key.
    if (eq < 0 || line.trimmed().startsWith(QLatin1Char(';')))
        return false;
    if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

IniFile::IniFile(const QString& fileName) : m_fileName(fileName) {}

bool IniFile::exists() const { return QFileInfo(m_fileName).isFile(); }

QStringList IniFile::load() const
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The newline that ends the file leaves an empty last element; dropping it keeps save from
    // adding one more blank line on each rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IniFile::save(const QStringList& lines) const
{
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    // On a short write commit is never reached, so QSaveFile discards its temporary file and the
    // old file stays as it was.
    if (f.write(out) != out.size())
        return false;
    return f.commit();
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    bool inSection = false;
    // Each header switches inSection, so a section name that appears twice is searched in both
    // places and the first matching key wins.
    for (const QString& line : load()) {
        const QString s = sectionName(line);
        if (!s.isNull()) {
            inSection = s.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString v;
        if (inSection && isKeyLine(line, key, &v))
            return v;
    }
    return def;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QStringList lines = load();
    const QString entry = key + QLatin1Char('=') + value;
    int sectionAt = -1;
    int lastInSection = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString s = sectionName(lines[i]);
        if (!s.isNull()) {
            // Only the first block with this section name is edited; the next header ends the
            // scan.
            if (sectionAt >= 0)
                break;
            if (s.compare(section, Qt::CaseInsensitive) == 0)
                sectionAt = lastInSection = i;
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (isKeyLine(lines[i], key, nullptr)) {
            // The whole line is replaced, so the key takes the caller's letter case.
            lines[i] = entry;
            return save(lines);
        }
        // lastInSection tracks the last non-blank line, so a new key goes before any blank lines
        // that separate sections. Example: "[DB]", "PATH=x", "", "[UI]" gives lastInSection 1, and
        // "USER=u" is inserted at index 2, right after "PATH=x".
        if (!lines[i].trimmed().isEmpty())
            lastInSection = i;
    }
    if (sectionAt < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
        lines.insert(lastInSection + 1, entry);
    }
    return save(lines);
}
