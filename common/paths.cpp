#include "paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Blanks and control characters at both ends.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Counts the entries of `folder` whose names match prefix + "*" + suffix (letter case ignored)
// and that are not folders.
int countMatching(const QString& folder, const QString& prefix, const QString& suffix)
{
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Hidden and system entries count as well; only folders (and links to folders) are passed
    // over.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int count = 0;
    for (const QString& name : names) {
        if (name.size() >= prefix.size() + suffix.size() &&
            name.startsWith(prefix, Qt::CaseInsensitive) &&
            name.endsWith(suffix, Qt::CaseInsensitive) && !QFileInfo(dir, name).isDir())
            ++count;
    }
    return count;
}

} // namespace

QString CaminhoRedeParaLocal(const QString& caminho)
{
    if (caminho.contains(QLatin1Char(':')) || caminho.startsWith(QLatin1Char('/')))
        return caminho;
    if (!caminho.contains(QStringLiteral("\\\\")))
        return QString();

    // \\HOST\X\rest: drop the two leading characters, then the host name up to its backslash.
    QString s = caminho.mid(2);
    s = trimBlanks(s.mid(s.indexOf(QLatin1Char('\\')) + 1));
    if (s.isEmpty())
        return s;
    // The share name's first character becomes the drive letter.
    return s.left(1) + QLatin1Char(':') + s.mid(1);
}

QString ResolveCaminho(const QString& caminho, bool SempreConverter)
{
    if (!SempreConverter) {
        const QFileInfo info(caminho);
        if (!caminho.isEmpty() && info.exists() && !info.isDir())
            return caminho;
    }
    return CaminhoRedeParaLocal(caminho);
}

int ContaArquivosAudio(const QString& pasta)
{
    // The folder is the text up to its last "/"; whatever follows it is the start of the names
    // searched for, as in pasta + "*.MP3".
    const qsizetype slash = pasta.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : pasta.left(slash + 1);
    const QString prefix = pasta.mid(slash + 1);
    return countMatching(folder, prefix, QStringLiteral(".MP3")) +
           countMatching(folder, prefix, QStringLiteral(".WAV"));
}
