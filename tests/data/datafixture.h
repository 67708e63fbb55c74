#pragma once

#include "dm.h"
#include "firebird.h"
#include "testsupport.h"

#include <QString>

// Databases for the data tests, created from the schema scripts on temporary files.
namespace DataFixture {

QString schemaFile(const QString& name); // "vavizidez.sql", "zarpoplay-teste.sql", ...

// Creates a database at `path` from the given scripts.
void createDatabase(const QString& path, const QStringList& scripts);

// The program's database with its first contents.
void createProgramDatabase(const QString& path, bool withFirstContents = true);

// Points ZARPO_HOME at `home` and writes a settings file there with these BANCO keys
// (a key given as a null QString is left out).
void writeIni(const QString& home, const QString& caminho, const QString& conecta,
              const QString& caminhoZarpoPlay = QString(), const QString& caminhoBotoes = QString());

// Runs a query on its own connection and returns the first column of every row.
QVariantList column(const QString& dbPath, const QString& sql);

} // namespace DataFixture
