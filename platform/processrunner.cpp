#include "platform/processrunner.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

// Characters cmd.exe gives meaning to on its command line.
bool hasCommandLineMeaning(const QString& text)
{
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
    const QString lower = path.toLower();

    QStringList arguments;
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
        command->program = file;
        command->arguments.clear();
        return true;
    }

    if (windowsRunner.trimmed().isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 is a Windows program and no Windows-program runner is set (wine is not on the PATH)").arg(file);
        return false;
    }
    command->program = windowsRunner.trimmed();
    command->arguments = arguments;
    return true;
}

ProcessRunner::ProcessRunner()
{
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
    m_abandoned = true;
    if (m_cancelPipe[1] >= 0) {
        const char wake = 1;
        ssize_t written;
        do {
            written = ::write(m_cancelPipe[1], &wake, 1);
        } while (written < 0 && errno == EINTR);
    }
}

ProcessRunner::Result ProcessRunner::run(const Command& command, QString* why)
{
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
    encoded.append(QFile::encodeName(command.program));
    for (const QString& argument : command.arguments)
        encoded.append(QFile::encodeName(argument));
    QVector<char*> argv;
    for (QByteArray& item : encoded)
        argv.append(item.data());
    argv.append(nullptr);

    // The child starts with no blocked signalSet and default handling, whatever
    // this thread had.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigaddset(&signalSet, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const bool searchPath = !command.program.contains(QLatin1Char('/'));
    const int error = searchPath ? ::posix_spawnp(&pid, argv.at(0), nullptr, &attributes, argv.data(), environ)
                                 : ::posix_spawn(&pid, argv.at(0), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(command.program, errorText(error));
        return FailedToStart;
    }

    // Sleep until the child ends or abandon() wakes us; without pidfd
    // support, look at the child every 20 ms.
    int pidfd = -1;
#ifdef SYS_pidfd_open
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    Result result = Exited;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (done < 0 && errno != EINTR) // reaped elsewhere: it has ended
            break;
        if (m_abandoned) {
            result = Abandoned;
            break;
        }
        pollfd fds[2] = {{m_cancelPipe[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int count = pidfd >= 0 ? 2 : 1;
        if (::poll(fds, count, pidfd >= 0 ? -1 : 20) < 0 && errno != EINTR)
            ::usleep(20000);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return result;
}

} // namespace Platform
