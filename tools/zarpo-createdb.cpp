// zarpo-createdb: creates a Firebird database from schema scripts.
//
//   zarpo-createdb <database> <script.sql> [more scripts...]
//
// The database path is a plain file (embedded engine) or host:path (a server). An existing file is
// left alone unless --replace is given. Scripts run in the order given.
#include "firebird.h"
#include "dm.h"
#include "scriptrunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool replace = args.removeAll(QStringLiteral("--replace")) > 0;
    const bool ifMissing = args.removeAll(QStringLiteral("--if-missing")) > 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: zarpo-createdb [--replace|--if-missing] <database> <script.sql>...\n");
        return 2;
    }
    const QString path = args.takeFirst();
    const bool remote = FbDatabase::isRemotePath(path);
    if (!remote && QFileInfo::exists(path)) {
        if (ifMissing)
            return 0;
        if (!replace) {
            std::fprintf(stderr, "zarpo-createdb: %s exists (use --replace)\n", qPrintable(path));
            return 1;
        }
        QFile::remove(path);
    }
    prepareFirebirdEnvironment();
    FbDatabase db;
    db.setPath(path);
    db.setLogin(databaseLogin(nullptr));
    try {
        db.create();
        for (const QString& script : args)
            ScriptRunner::runFile(db, script);
        db.transaction().commit();
        db.disconnect();
    } catch (const FbError& e) {
        std::fprintf(stderr, "zarpo-createdb: %s\n", qPrintable(e.message()));
        db.disconnect();
        if (!remote)
            QFile::remove(path);
        return 1;
    }
    return 0;
}
