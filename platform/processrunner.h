#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace Platform {

// A program and its arguments, started without any shell in between.
struct Command
{
    QString program;
    QStringList arguments;
    // program is the Windows-program runner (wine or the like).
    bool throughWindowsRunner = false;
};

// How ProcessRunner::run starts and waits.
struct RunOptions
{
    // Start the child as the leader of a process group of its own, so that
    // what it starts can be found after it has gone (firstChildProcess).
    bool groupLeader = false;
    // Stop waiting after this long (-1: no limit). The child is never
    // killed: it runs on, reaped in the background.
    int timeoutMs = -1;
    // Called on the calling thread with the child's id once it has started.
    std::function<void(qint64)> started;
    // When set, the child's output goes to this file (created or truncated)
    // and its input and error channels to /dev/null: a program run for its
    // answer, not for the user.
    QString outputFile;
};

// A Windows program with arguments as one command-line text, started
// through windowsRunner: the text is split as Windows programs split their
// command line, and each piece reaches the program as one argument, with no
// shell in between. False with the reason when there is no runner.
bool windowsProgramCommand(const QString& program, const QString& commandLine, const QString& windowsRunner,
                           Command* command, QString* why);

// Splits a Windows command-line text into arguments as Windows programs do:
// blanks separate, double quotes group, backslashes escape only quotes.
QStringList splitWindowsCommandLine(const QString& commandLine);

// The Windows-program runner is Wine (its file name starts with "wine").
bool isWineRunner(const QString& windowsRunner);

// A running process as the child lookup reports it.
struct ProcessEntry
{
    qint64 processId = 0;
    qint64 parentProcessId = 0;
    QString exeFile;
};

// The first process, in ascending id, started by parent: its parent is
// parent, or, once parent has gone, it is still in parent's process group.
// The prefix's wineserver does not count. False when there is none.
bool firstChildProcess(qint64 parent, ProcessEntry* entry);

// Works out how an installer file is started on this machine. A Windows
// program (".exe", ".msi" or a path naming "msiexec.exe") goes through
// windowsRunner (wine or the like): "x.exe" as the runner's argument,
// "x.msi" as "msiexec /i x.msi", and a path naming "msiexec.exe" as
// "cmd.exe /c <path>". Anything else is a native program and runs as it is,
// with no arguments. Returns false with the reason in *why when nothing can
// start the file (no runner, or a path that cmd.exe would read as more than
// one command).
bool installerCommand(const QString& path, const QString& windowsRunner, Command* command, QString* why);

// Where the output and error channels of children go when they have no
// output file of their own (installers, uninstallers, the programs Wine
// runs): appended to this file (the program's log) rather than to the
// terminal. Empty (the default): the children share the program's. Set
// once at the start.
void setChildOutputFile(const QString& path);
QString childOutputFile();

// One child process at a time: start it, wait for it, or stop waiting and
// leave it running (abandon).
class ProcessRunner
{
public:
    enum Result { Exited, FailedToStart, Abandoned, TimedOut };

    ProcessRunner();
    ~ProcessRunner();
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Starts the command with this process's environment and current folder
    // and waits until it exits, without a time limit. A program without "/"
    // is looked up on the PATH. FailedToStart comes with the reason in *why.
    Result run(const Command& command, QString* why = nullptr);
    // The same with options: a process group of its own, a time after which
    // the wait returns TimedOut and the child runs on.
    Result run(const Command& command, QString* why, const RunOptions& options);

    // Blocks until the process (not necessarily our child) has ended, or
    // abandon() is called, or timeoutMs have passed (-1: no limit). True
    // when it has ended.
    bool waitForProcessEnd(qint64 processId, int timeoutMs = -1);

    // Callable from any thread. The wait in run() or waitForProcessEnd()
    // returns at once, now and for every later call; the child keeps running.
    void abandon();

    bool abandoned() const { return m_abandoned; }

    // The child's exit code after Exited (-1 when it ended by a signal).
    int exitCode() const { return m_exitCode; }

private:
    int m_cancelPipe[2] = {-1, -1};
    std::atomic<bool> m_abandoned{false};
    int m_exitCode = -1;
};

} // namespace Platform
