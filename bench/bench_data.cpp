// Costs of the data layer on the embedded engine: create a database from the schema, attach to
// it, and post one button through the data module's write-back (apply + commit with retaining).
#include "dm.h"
#include "scriptrunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString schema(const char* name) { return QStringLiteral(ZARPO_SCHEMA_DIR "/") + QLatin1String(name); }

void createDb(const QString& path)
{
    QFile::remove(path);
    FbDatabase db;
    db.setPath(path);
    db.create();
    ScriptRunner::runFile(db, schema("vavizidez.sql"));
    ScriptRunner::runFile(db, schema("vavizidez-inicial.sql"));
    db.transaction().commit();
}

void BM_CreateFromSchema(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.fdb"));
    for (auto _ : state)
        createDb(path);
}
BENCHMARK(BM_CreateFromSchema)->Unit(benchmark::kMillisecond);

void BM_Attach(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.fdb"));
    createDb(path);
    for (auto _ : state) {
        FbDatabase db;
        db.setPath(path);
        db.connect();
        benchmark::DoNotOptimize(db.connected());
    }
}
BENCHMARK(BM_Attach)->Unit(benchmark::kMillisecond);

void BM_PostButton(benchmark::State& state)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("zarpodb")));
    createDb(dir.filePath(QStringLiteral("zarpodb/VAVIZIDEZDB.FDB")));
    qputenv("ZARPO_HOME", QFile::encodeName(dir.path()));
    TDM dm; // writes the default settings file, which points at the database above
    dm.Q_Vavizidez->open();
    const QVariant profile = dm.Q_PerfilBotoes->value(QStringLiteral("PBO_CODIGO"));
    for (auto _ : state) {
        dm.Q_Vavizidez->append();
        dm.Q_Vavizidez->setValue(QStringLiteral("PBO_CODIGO"), profile);
        dm.Q_Vavizidez->setValue(QStringLiteral("BT_DESCRICAO"), QStringLiteral("Vinheta"));
        dm.Q_Vavizidez->post();
    }
}
BENCHMARK(BM_PostButton)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    prepareFirebirdEnvironment();
    QTemporaryDir home;
    qputenv("ZARPO_HOME", QFile::encodeName(home.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
