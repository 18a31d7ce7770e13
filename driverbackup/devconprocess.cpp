#include "devconprocess.h"

#include "platform/processrunner.h"
#include "zvcore/core/configure.h"

#include <QFile>
#include <QProcess>

namespace {

// A Windows program starts with the "MZ" of its DOS header.
bool isWindowsProgram(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "MZ";
}

} // namespace

DevconRun runDevcon(const QString& program, const QStringList& arguments)
{
    DevconRun result;
    QString executable = program;
    QStringList allArguments = arguments;
    const bool windows = isWindowsProgram(program);
    QString runner;
    if (windows) {
        runner = ZVCore::Configure::getWindowsRunner();
        if (runner.isEmpty())
            return result;
        executable = runner;
        allArguments.prepend(program);
    }

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Wine's diagnostics would only fill the unread error channel.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(executable, allArguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    process.waitForFinished(-1);
    result.output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.crashed = true;
        result.exitCode = -1;
    } else {
        result.exitCode = process.exitCode();
    }
    // An install changed the prefix's registry: have Wine write it out.
    if (windows && arguments.contains(QStringLiteral("update")))
        Platform::waitForWineServer(runner);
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
