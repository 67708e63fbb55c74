#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace TestSupport {

QString sourceDir() { return qEnvironmentVariable("ZARPO_SOURCE_DIR"); }
QString buildDir() { return qEnvironmentVariable("ZARPO_BUILD_DIR"); }

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/zarpo-test-XXXXXX")) {}

bool haveCommand(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

int run(const QString& program, const QStringList& args, QString* output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace TestSupport
