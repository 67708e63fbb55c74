#pragma once

#include <QString>
#include <QStringList>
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

// Command-line tools for the tests, started with fork and exec rather than QProcess. Qt starts
// its children with vfork semantics: until exec the child runs on the parent's memory, and
// ThreadSanitizer's interceptors then update the parent thread's lock and file-descriptor
// bookkeeping from the child, after which it reports races that do not exist.
//
// run() waits for the tool and returns its exit code (-1 when it could not start, crashed or ran
// out of time; 127 when it could not be executed); `output` gets standard output and error.
int run(const QString& program, const QStringList& args, QString* output = nullptr,
        int timeoutMs = 120000);

// A tool that runs in the background (a test server) until stop() or the destructor kills it.
class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess() { stop(); }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Output goes to `logFile` (standard output and error); false when it could not start.
    bool start(const QString& program, const QStringList& args, const QString& workingDir,
               const QString& logFile);
    void stop();

private:
    int m_pid = -1;
};

} // namespace TestSupport
