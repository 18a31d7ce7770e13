#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace Platform {

// A program and its arguments, started without any shell in between.
struct Command
{
    QString program;
    QStringList arguments;
};

// Works out how an installer file is started on this machine. A Windows
// program (".exe", ".msi" or a path naming "msiexec.exe") goes through
// windowsRunner (wine or the like): "x.exe" as the runner's argument,
// "x.msi" as "msiexec /i x.msi", and a path naming "msiexec.exe" as
// "cmd.exe /c <path>". Anything else is a native program and runs as it is,
// with no arguments. Returns false with the reason in *why when nothing can
// start the file (no runner, or a path that cmd.exe would read as more than
// one command).
bool installerCommand(const QString& path, const QString& windowsRunner, Command* command, QString* why);

// One child process at a time: start it, wait for it, or stop waiting and
// leave it running (abandon).
class ProcessRunner
{
public:
    enum Result { Exited, FailedToStart, Abandoned };

    ProcessRunner();
    ~ProcessRunner();
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Starts the command with this process's environment and current folder
    // and waits until it exits, without a time limit. A program without "/"
    // is looked up on the PATH. FailedToStart comes with the reason in *why.
    Result run(const Command& command, QString* why = nullptr);

    // Callable from any thread. The wait in run() returns Abandoned at once,
    // now and for every later run(); the child keeps running.
    void abandon();

    // The child's exit code after Exited (-1 when it ended by a signal).
    int exitCode() const { return m_exitCode; }

private:
    int m_cancelPipe[2] = {-1, -1};
    std::atomic<bool> m_abandoned{false};
    int m_exitCode = -1;
};

} // namespace Platform
