#pragma once

#include <QString>
#include <QTemporaryDir>

// Helpers shared by the test programs.
namespace TestSupport {

// The source tree and the build tree (set by CTest).
QString sourceDir();
QString buildDir();

// A fresh temporary folder, removed when the object dies.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Whether a command can be found on PATH.
bool haveCommand(const QString& name);

// Runs a command and waits for it; returns its exit code (-1 when it could not start).
int run(const QString& program, const QStringList& args, QString* output = nullptr,
        int timeoutMs = 120000);

} // namespace TestSupport
