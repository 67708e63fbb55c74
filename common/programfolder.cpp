/*
 * Finds the program folder from ZARPO_HOME, or else the executable's folder, then cleans it and
 * drops any trailing slashes.
 */
#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>

QString programFolder()
{
    QString dir = qEnvironmentVariable("ZARPO_HOME");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    dir = QDir::cleanPath(dir);
    // The size check keeps a lone root "/" intact.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString programFolderWithSeparator() { return programFolder() + QLatin1Char('/'); }
