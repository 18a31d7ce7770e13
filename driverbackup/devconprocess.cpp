#include "devconprocess.h"

#include "platform/peresources.h"
#include "platform/regularfile.h"
#include "platform/winhelper.h"
#include "zvcore/core/configure.h"

#include <QTemporaryDir>

#include <atomic>
#include <climits>

namespace {

std::atomic<int> timeLimit{120000};

// More than "driverfiles" ever prints.
const qint64 outputBytes = 16 * 1024 * 1024;

} // namespace

int DevconProcess::timeLimitMs()
{
    return timeLimit;
}

void DevconProcess::setTimeLimitMs(int ms)
{
    timeLimit = ms;
}

void DevconProcess::abandon()
{
    m_runner.abandon();
}

bool DevconProcess::waitForStraggler()
{
    if (m_straggler == 0)
        return true;
    // Past the deadline it is only looked at, not waited for.
    const qint64 left = qBound<qint64>(0, m_stragglerDeadline.remainingTime(), INT_MAX);
    if (!m_runner.waitForProcessEnd(m_straggler, static_cast<int>(left)))
        return false;
    m_straggler = 0;
    return true;
}

DevconRun DevconProcess::run(const QString& program, const QStringList& arguments)
{
    DevconRun result;
    // Two driver installs must never run at once.
    if (!waitForStraggler()) {
        result.timedOut = true;
        result.exitCode = devconTimedOutCode;
        return result;
    }
    Platform::Command command{program, arguments};
    const bool windows = Platform::peMachine(program) != Platform::PeMachine::NotPe;
    QString runner;
    if (windows) {
        runner = ZVCore::Configure::getWindowsRunner().trimmed();
        if (runner.isEmpty())
            return result;
        command.program = runner;
        command.arguments.prepend(program);
    }

    QTemporaryDir folder;
    if (!folder.isValid())
        return result;
    Platform::RunOptions options;
    options.outputFile = folder.filePath(QStringLiteral("output"));
    options.timeoutMs = timeLimitMs();
    qint64 child = 0;
    options.started = [&child](qint64 id) { child = id; };
    switch (m_runner.run(command, nullptr, options)) {
    case Platform::ProcessRunner::FailedToStart:
        return result;
    case Platform::ProcessRunner::TimedOut:
        m_straggler = child;
        m_stragglerDeadline.setRemainingTime(timeLimitMs());
        Q_FALLTHROUGH();
    case Platform::ProcessRunner::Abandoned:
        result.started = true;
        result.timedOut = true;
        result.exitCode = devconTimedOutCode;
        return result;
    case Platform::ProcessRunner::Exited:
        break;
    }
    result.started = true;
    result.exitCode = m_runner.exitCode();
    result.crashed = result.exitCode == -1;
    Platform::readRegularFile(options.outputFile, outputBytes, &result.output);

    // An install changed the prefix's registry: the next start reads it as
    // the running server holds it, however long other Windows programs keep
    // Wine from writing its files. Only our own helper is waited for, and a
    // quit ends that wait.
    if (windows && arguments.contains(QStringLiteral("update")))
        Platform::copyLiveRegistry(runner, &m_runner);
    return result;
}

QStringList driverFilePaths(const QByteArray& output)
{
    QStringList paths;
    const QStringList lines = QString::fromLocal8Bit(output).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        // Only Windows paths name driver files; the device and summary
        // lines around them do not.
        const QString path = line.trimmed();
        if (path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80
            && path.at(1) == QLatin1Char(':') && (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/')))
            paths.append(path);
    }
    return paths;
}
