/*
 * Starts command-line tools for the tests with fork and execvp and collects their output. Both
 * run() and ToolProcess go through spawn(), which builds the argument vector from an Argv before
 * forking, so the child only redirects descriptors, changes folder and execs. run() reads the
 * child's combined output from a pipe until it ends or a deadline passes, then reaps the child.
 * ToolProcess keeps one background child's pid until stop() kills and reaps it.
 */
#include "testsupport.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

namespace TestSupport {

namespace {

// The argument vector of a tool, built before fork: the child may only call exec and _exit.
struct Argv
{
    Argv(const QString& program, const QStringList& args)
    {
        storage.push_back(program.toLocal8Bit());
        for (const QString& a : args)
            storage.push_back(a.toLocal8Bit());
        // Pointers are taken only after storage has stopped growing, so no reallocation of the
        // vector can move the elements they point into.
        for (QByteArray& a : storage)
            pointers.push_back(a.data());
        // execvp needs the list to end with a null pointer.
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
};

// Starts the tool with stdin from /dev/null and stdout and stderr on `outFd`. -1 on failure.
pid_t spawn(const QString& program, const QStringList& args, int outFd, const QString& dir = {})
{
    Argv argv(program, args);
    const QByteArray cwd = dir.toLocal8Bit();
    // dup2 clears close-on-exec on its copies, so descriptors 0, 1 and 2 survive exec while the
    // originals close.
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(nullFd, 0);
        ::dup2(outFd, 1);
        ::dup2(outFd, 2);
        // A failed chdir exits with 127, the same code as a failed exec, so run() reports both
        // alike.
        if (!cwd.isEmpty() && ::chdir(cwd.constData()) != 0)
            ::_exit(127);
        ::execvp(argv.pointers[0], argv.pointers.data());
        ::_exit(127);
    }
    ::close(nullFd);
    return pid;
}

} // namespace

QString sourceDir() { return qEnvironmentVariable("ZARPO_SOURCE_DIR"); }
QString buildDir() { return qEnvironmentVariable("ZARPO_BUILD_DIR"); }

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/zarpo-test-XXXXXX")) {}

bool haveCommand(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

int run(const QString& program, const QStringList& args, QString* output, int timeoutMs)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = spawn(program, args, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    QByteArray text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most one second per round; an EINTR leaves revents at 0, so the loop just
        // checks the deadline again.
        if (::poll(&p, 1, int(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
            break;
        char buf[4096];
        if (p.revents == 0)
            continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break; // end of output: the tool closed it or exited
        text.append(buf, n);
    }
    ::close(fds[0]);
    // A timed-out tool is killed so that the waitpid below cannot block.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = QString::fromLocal8Bit(text);
    if (timedOut || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status); // 127: the tool could not be started
}

bool ToolProcess::start(const QString& program, const QStringList& args, const QString& workingDir,
                        const QString& logFile)
{
    stop();
    const int log =
        ::open(logFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0)
        return false;
    m_pid = spawn(program, args, log, workingDir);
    ::close(log);
    return m_pid > 0;
}

void ToolProcess::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Resetting makes a second stop(), including the destructor's, do nothing.
    m_pid = -1;
}

} // namespace TestSupport
