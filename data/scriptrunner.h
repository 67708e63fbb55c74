#pragma once

#include "firebird.h"

#include <QString>
#include <QStringList>

// Runs a database script with the statement rules of isql: statements end with the terminator
// (";" until "SET TERM x ;" changes it), "--" and "/* */" are comments, "SET SQL DIALECT",
// "SET NAMES" and "SET AUTODDL" are accepted and ignored (connections always speak dialect 1),
// "COMMIT" commits. Definitions (CREATE, ALTER, DROP, RECREATE, DECLARE) are committed at once, as
// isql does with AUTODDL on, so later statements can use them. A failing statement rolls back the
// work since the last commit and throws an FbError naming the statement.
class ScriptRunner
{
public:
    static QStringList split(const QString& script);
    static void run(FbDatabase& db, const QString& script);
    static void runFile(FbDatabase& db, const QString& fileName);
};
