/*
 * Builds throwaway databases and settings files for the data tests. createDatabase deletes any
 * file at the path, creates a fresh database, runs each schema script in the given order and
 * commits; createProgramDatabase only chooses which program scripts to pass it. writeIni sets
 * ZARPO_HOME before writing, so code constructed later reads the same folder. column opens a
 * connection of its own, so it sees only rows that other connections have committed.
 */
#include "datafixture.h"

#include "scriptrunner.h"

#include <QDir>
#include <QFile>

namespace DataFixture {

QString schemaFile(const QString& name) { return QStringLiteral(ZARPO_SCHEMA_DIR "/") + name; }

void createDatabase(const QString& path, const QStringList& scripts)
{
    // The return value is ignored, so a path that does not exist yet is not an error.
    QFile::remove(path);
    FbDatabase db;
    db.setPath(path);
    db.create();
    for (const QString& s : scripts)
        ScriptRunner::runFile(db, schemaFile(s));
    // All scripts run in the connection's one transaction; without this commit the later test
    // connections would not see the schema or first contents.
    db.transaction().commit();
    db.disconnect();
}

void createProgramDatabase(const QString& path, bool withFirstContents)
{
    QStringList scripts{QStringLiteral("vavizidez.sql")};
    if (withFirstContents)
        scripts << QStringLiteral("vavizidez-inicial.sql");
    createDatabase(path, scripts);
}

void writeIni(const QString& home, const QString& caminho, const QString& conecta,
              const QString& caminhoZarpoPlay, const QString& caminhoBotoes)
{
    qputenv("ZARPO_HOME", QFile::encodeName(home));
    // Removing the file first stops keys from an earlier call surviving into this one.
    QFile::remove(home + QStringLiteral("/ZarpoVavizidez.ini"));
    IniFile ini(home + QStringLiteral("/ZarpoVavizidez.ini"));
    const QString s = QStringLiteral("BANCO");
    if (!caminho.isNull())
        ini.writeString(s, QStringLiteral("CAMINHO"), caminho);
    if (!conecta.isNull())
        ini.writeString(s, QStringLiteral("CONECTA_ZARPO_PLAY"), conecta);
    if (!caminhoZarpoPlay.isNull())
        ini.writeString(s, QStringLiteral("CAMINHO_ZARPO_PLAY"), caminhoZarpoPlay);
    if (!caminhoBotoes.isNull())
        ini.writeString(s, QStringLiteral("CAMINHO_BOTOES_ZARPO_PLAY"), caminhoBotoes);
    // With all four keys null, a key in another section still makes the file exist, so the test
    // sees a settings file without BANCO keys rather than no file at all.
    if (caminho.isNull() && conecta.isNull() && caminhoZarpoPlay.isNull() && caminhoBotoes.isNull())
        ini.writeString(QStringLiteral("OUTRA"), QStringLiteral("X"), QStringLiteral("1"));
}

QVariantList column(const QString& dbPath, const QString& sql)
{
    FbDatabase db;
    db.setPath(dbPath);
    db.connect();
    FbQuery q(db.transaction(), sql);
    QVariantList out;
    for (const auto& row : q.fetchAll())
        out << row.value(0);
    return out;
}

} // namespace DataFixture
