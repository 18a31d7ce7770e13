/*
 * Builds commands for installers and Windows programs, splits Windows-style command lines, and
 * runs a command with posix_spawn while waiting for it to end. installerCommand and
 * windowsProgramCommand fill a Command and route Windows programs through the configured runner.
 * ProcessRunner::run spawns the command, optionally sends its output to a file, and waits until it
 * exits, its time runs out or abandon() is called. abandon wakes any wait through a self-pipe that
 * both waits poll alongside a pidfd when the kernel offers one. firstChildProcess and
 * waitForProcessEnd read /proc to follow a process started through the runner.
 */
#include "platform/processrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <algorithm>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The current environment is handed on to each spawned child.
extern char** environ;

namespace Platform {

namespace {

// Characters cmd.exe gives meaning to on its command line.
bool hasCommandLineMeaning(const QString& text)
{
    // Control characters and DEL also count, so a tab or newline in the path is rejected.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': case '|': case '<': case '>': case '^': case '%': case '"':
            return true;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return true;
        }
    }
    return false;
}

QString errorText(int error)
{
    // strerror text is in the locale's encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool installerCommand(const QString& path, const QString& windowsRunner, Command* command, QString* why)
{
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("no installer file given");
        return false;
    }
    // Absolute, so that the path can never be read as an option.
    const QString file = QFileInfo(path).absoluteFilePath();
    // The kind is chosen from the path as given, in lower case, so "Setup.MSI" matches ".msi".
    const QString lower = path.toLower();

    QStringList arguments;
    // Checked first, so any path containing msiexec.exe, even one ending in .exe, goes through
    // cmd.exe /c, which reads its text again; that is why the path is checked.
    if (lower.contains(QLatin1String("msiexec.exe"))) {
        if (hasCommandLineMeaning(file)) {
            if (why)
                *why = QStringLiteral("%1 holds characters that cmd.exe would read as commands").arg(file);
            return false;
        }
        arguments << QStringLiteral("cmd.exe") << QStringLiteral("/c") << file;
    } else if (lower.endsWith(QLatin1String(".msi"))) {
        arguments << QStringLiteral("msiexec") << QStringLiteral("/i") << file;
    } else if (lower.endsWith(QLatin1String(".exe"))) {
        arguments << file;
    } else {
        // Anything else runs directly, with no arguments and no runner.
        command->throughWindowsRunner = false;
        command->program = file;
        command->arguments.clear();
        return true;
    }

    // All three Windows cases need a runner; a blank one fails with a reason.
    if (windowsRunner.trimmed().isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 is a Windows program and no Windows-program runner is set (wine is not on the PATH)").arg(file);
        return false;
    }
    // The runner receives the Windows command as its arguments, for example runner, "msiexec",
    // "/i", "/abs/x.msi".
    command->program = windowsRunner.trimmed();
    command->arguments = arguments;
    command->throughWindowsRunner = true;
    return true;
}

// Splits the way Windows programs parse their command line: spaces and tabs outside quotes
// separate arguments, quotes group and are dropped, and backslashes are literal unless they come
// before a quote, so a "b c" gives a and b c.
QStringList splitWindowsCommandLine(const QString& commandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const int n = commandLine.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = commandLine.at(i);
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        // Any character starts an argument, even a quote, so "" yields one empty argument.
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            int end = i;
            while (end < n && commandLine.at(end) == QLatin1Char('\\'))
                ++end;
            const int slashes = end - i;
            if (end < n && commandLine.at(end) == QLatin1Char('"')) {
                // 2n backslashes and a quote: n backslashes, the quote
                // groups; 2n+1: n backslashes and a plain quote.
                current += QString(slashes / 2, QLatin1Char('\\'));
                if (slashes % 2) {
                    current += QLatin1Char('"');
                    // Odd count: three backslashes and a quote give one backslash and a literal
                    // quote, and the quote is consumed here.
                    i = end;
                } else {
                    // Even count: i stops just before the quote, so the next pass toggles quoting.
                    i = end - 1;
                }
            } else {
                // Backslashes not followed by a quote are kept as they are, so C:\dir stays
                // C:\dir.
                current += QString(slashes, QLatin1Char('\\'));
                i = end - 1;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Inside quotes, two quotes in a row give one literal quote and quoting stays on.
            if (quoted && i + 1 < n && commandLine.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"'); // "" inside quotes is a quote
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        current += c;
    }
    // The last argument has no separator after it.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

bool windowsProgramCommand(const QString& program, const QString& commandLine, const QString& windowsRunner,
                           Command* command, QString* why)
{
    if (program.isEmpty()) {
        if (why)
            *why = QStringLiteral("no program given");
        return false;
    }
    if (windowsRunner.trimmed().isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 is a Windows program and no Windows-program runner is set (wine is not on the PATH)").arg(program);
        return false;
    }
    command->program = windowsRunner.trimmed();
    // The Windows program is the runner's first argument, followed by the split command line.
    command->arguments = QStringList(program) + splitWindowsCommandLine(commandLine);
    command->throughWindowsRunner = true;
    return true;
}

bool isWineRunner(const QString& windowsRunner)
{
    // Only the file name is checked, so /usr/bin/wine64 counts.
    return QFileInfo(windowsRunner.trimmed()).fileName().startsWith(QLatin1String("wine"));
}

namespace {

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, ...
bool readProcessStat(qint64 pid, QByteArray* name, qint64* parent, qint64* group, QByteArray* startTime = nullptr)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // The command name sits in parentheses and may itself hold spaces or ')', so the last ')' ends
    // it.
    const int open = text.indexOf('(');
    const int close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Fields start two bytes past ')': index 0 is the state, 1 the parent, 2 the process group and
    // 19 the start time.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // At least 20 fields are needed for index 19 to exist.
    if (fields.size() < 20)
        return false;
    if (fields.at(0) == "Z" || fields.at(0) == "X")
        return false; // ended, waiting to be reaped
    *name = text.mid(open + 1, close - open - 1);
    *parent = fields.at(1).toLongLong();
    *group = fields.at(2).toLongLong();
    if (startTime)
        *startTime = fields.at(19);
    return true;
}

} // namespace

bool firstChildProcess(qint64 parent, ProcessEntry* entry)
{
    QList<qint64> ids;
    // Every numeric /proc entry except the parent itself is a candidate.
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 id = name.toLongLong(&ok);
        if (ok && id != parent)
            ids.append(id);
    }
    // Sorted ascending, so the matching entry with the lowest id wins.
    std::sort(ids.begin(), ids.end());
    for (qint64 id : ids) {
        QByteArray name;
        qint64 parentId = 0;
        qint64 group = 0;
        if (!readProcessStat(id, &name, &parentId, &group))
            continue;
        // A direct child and a member of the group led by the parent id both count.
        if (parentId != parent && group != parent)
            continue;
        // wineserver processes are never chosen.
        if (name.startsWith("wineserver"))
            continue;
        entry->processId = id;
        entry->parentProcessId = parentId;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(id));
        // The first NUL-separated field of cmdline is the program as started; if cmdline cannot be
        // read, the stat name is used.
        entry->exeFile = cmdline.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0))
                                                          : QString::fromLocal8Bit(name);
        return true;
    }
    return false;
}

bool ProcessRunner::waitForProcessEnd(qint64 processId, int timeoutMs)
{
    // Returns true once the process has ended or cannot be read, and false on timeout or abandon.
    if (m_abandoned)
        return false;
    QByteArray name;
    qint64 parent = 0;
    qint64 group = 0;
    QByteArray started;
    // A vanished or zombie process is already done.
    if (!readProcessStat(processId, &name, &parent, &group, &started))
        return true;
    int pidfd = -1;
#ifdef SYS_pidfd_open
    // pidfd_open gives a descriptor that polls readable when the process ends; -1 when unsupported
    // or failing, which selects the stat-reading fallback.
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
#endif
    // Without pidfd: look every 100 ms; a new process under the same id has
    // another start time.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // -1 means no limit; otherwise the time remaining, which can drop below zero.
        const qint64 left = timeoutMs < 0 ? -1 : timeoutMs - elapsed.elapsed();
        // With the time up, one last look: a process that has ended (and
        // not yet been reaped) is not waited for, it is done.
        const bool lastLook = timeoutMs >= 0 && left <= 0;
        if (m_abandoned) {
            if (pidfd >= 0)
                ::close(pidfd);
            return false;
        }
        if (pidfd < 0) {
            QByteArray nowStarted;
            // A failed read also counts as ended, since readProcessStat rejects zombies and
            // vanished ids.
            if (!readProcessStat(processId, &name, &parent, &group, &nowStarted) || nowStarted != started)
                return true;
        }
        pollfd fds[2] = {{m_cancelPipe[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int count = pidfd >= 0 ? 2 : 1;
        // With a pidfd the wait is unbounded, otherwise 100 ms; a time limit caps either, so 40 ms
        // left gives 40.
        int wait = pidfd >= 0 ? -1 : 100;
        if (left >= 0)
            wait = wait < 0 ? static_cast<int>(left) : qMin(wait, static_cast<int>(left));
        if (lastLook)
            wait = 0;
        // A byte on the cancel pipe wakes poll, and the next pass sees m_abandoned.
        const int ready = ::poll(fds, count, wait);
        // A readable or failed pidfd means the process has ended.
        if (ready > 0 && pidfd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ::close(pidfd);
            return true;
        }
        if (lastLook) {
            if (pidfd >= 0)
                ::close(pidfd);
            return false;
        }
        // A short sleep after a poll failure other than an interrupt keeps the loop from spinning.
        if (ready < 0 && errno != EINTR)
            ::usleep(20000);
    }
}

ProcessRunner::ProcessRunner()
{
    // Nonblocking, so abandon never blocks on a full pipe; on failure both ends are -1, poll
    // ignores the negative descriptor, and waits rely on timeouts and the m_abandoned checks.
    if (::pipe2(m_cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_cancelPipe[0] = -1;
        m_cancelPipe[1] = -1;
    }
}

ProcessRunner::~ProcessRunner()
{
    for (int fd : m_cancelPipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ProcessRunner::abandon()
{
    // The flag is set before the write, so a waiter woken by the byte sees it.
    m_abandoned = true;
    if (m_cancelPipe[1] >= 0) {
        const char wake = 1;
        ssize_t written;
        // Retries only on interrupt; if the pipe is full, bytes are already there to wake any
        // waiter.
        do {
            written = ::write(m_cancelPipe[1], &wake, 1);
        } while (written < 0 && errno == EINTR);
    }
}

namespace {

// Guards g_childOutputFile between setChildOutputFile and the reads in run.
std::mutex g_childOutputMutex;
QString g_childOutputFile;

} // namespace

void setChildOutputFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_childOutputMutex);
    g_childOutputFile = path;
}

QString childOutputFile()
{
    std::lock_guard<std::mutex> lock(g_childOutputMutex);
    return g_childOutputFile;
}

ProcessRunner::Result ProcessRunner::run(const Command& command, QString* why)
{
    return run(command, why, RunOptions());
}

ProcessRunner::Result ProcessRunner::run(const Command& command, QString* why, const RunOptions& options)
{
    // Reset first, so a failed, abandoned or timed-out run reports -1.
    m_exitCode = -1;
    if (m_abandoned)
        return Abandoned;
    if (command.program.isEmpty()) {
        if (why)
            *why = QStringLiteral("no program given");
        return FailedToStart;
    }

    QVector<QByteArray> encoded;
    encoded.reserve(command.arguments.size() + 1);
    // Program and arguments use the file-name encoding; argv points into encoded, which must
    // outlive the spawn.
    encoded.append(QFile::encodeName(command.program));
    for (const QString& argument : command.arguments)
        encoded.append(QFile::encodeName(argument));
    QVector<char*> argv;
    for (QByteArray& item : encoded)
        argv.append(item.data());
    // argv ends with a null pointer, as exec requires.
    argv.append(nullptr);

    // The child starts with no blocked signalSet and default handling, whatever
    // this thread had.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    // SIGPIPE is listed for reset because an ignored disposition would otherwise carry over into
    // the child.
    sigaddset(&signalSet, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.groupLeader) {
        // Group 0 makes the child lead a new process group with its own id.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* fileActions = nullptr;
    const QByteArray outputFile = QFile::encodeName(options.outputFile);
    // Opened here, so that a log that cannot be opened leaves the child its
    // channels rather than failing its start; only a plain file of ours,
    // never a link, a FIFO or a file with a second name.
    int childOutput = -1;
    // The shared log is used only when the call names no output file of its own.
    if (outputFile.isEmpty() && !childOutputFile().isEmpty()) {
        // O_NONBLOCK also keeps the open from hanging on a FIFO.
        childOutput = ::open(QFile::encodeName(childOutputFile()).constData(),
                             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        struct stat info;
        // The checks run on the opened descriptor itself, so the file checked is the one the child
        // gets.
        if (childOutput >= 0 && (::fstat(childOutput, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
            ::close(childOutput);
            childOutput = -1;
        }
    }
    if (!outputFile.isEmpty()) {
        posix_spawn_file_actions_init(&actions);
        // With an output file, the child reads nothing, writes stdout to the truncated file and
        // has stderr discarded.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        fileActions = &actions;
    } else if (childOutput >= 0) {
        posix_spawn_file_actions_init(&actions);
        // stdout and stderr both go to the log; stdin is inherited.
        posix_spawn_file_actions_adddup2(&actions, childOutput, 1);
        posix_spawn_file_actions_adddup2(&actions, childOutput, 2);
        fileActions = &actions;
    }

    pid_t pid = -1;
    // A program with no slash is looked up on PATH; one with a slash is used as given.
    const bool searchPath = !command.program.contains(QLatin1Char('/'));
    const int error = searchPath ? ::posix_spawnp(&pid, argv.at(0), fileActions, &attributes, argv.data(), environ)
                                 : ::posix_spawn(&pid, argv.at(0), fileActions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (fileActions)
        posix_spawn_file_actions_destroy(fileActions);
    // The child holds its own copy by now, so ours is closed whether or not the spawn worked.
    if (childOutput >= 0)
        ::close(childOutput);
    if (error != 0) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(command.program, errorText(error));
        return FailedToStart;
    }

    // started receives the pid before any waiting begins.
    if (options.started)
        options.started(pid);

    // Sleep until the child ends, the time is up or abandon() wakes us;
    // without pidfd support, look at the child every 20 ms.
    QElapsedTimer elapsed;
    elapsed.start();
    int pidfd = -1;
#ifdef SYS_pidfd_open
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    Result result = Exited;
    for (;;) {
        int status = 0;
        // WNOHANG only checks; the blocking happens in poll below.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A child ended by a signal reports -1.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (done < 0 && errno != EINTR) // reaped elsewhere: it has ended
            break;
        if (m_abandoned) {
            result = Abandoned;
            break;
        }
        int wait = pidfd >= 0 ? -1 : 20;
        if (options.timeoutMs >= 0) {
            const qint64 left = options.timeoutMs - elapsed.elapsed();
            if (left <= 0) {
                // Never killed: it runs on, and a thread of its own reaps it.
                std::thread([pid]() {
                    int status = 0;
                    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
                // TimedOut leaves m_exitCode at -1.
                result = TimedOut;
                break;
            }
            // The wait is capped by the time left, so 15 ms left with the 20 ms fallback gives 15.
            wait = wait < 0 ? static_cast<int>(left) : qMin<int>(wait, static_cast<int>(left));
        }
        pollfd fds[2] = {{m_cancelPipe[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int count = pidfd >= 0 ? 2 : 1;
        // An interrupted poll loops straight back to waitpid; other failures sleep 20 ms first.
        if (::poll(fds, count, wait) < 0 && errno != EINTR)
            ::usleep(20000);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return result;
}

} // namespace Platform
