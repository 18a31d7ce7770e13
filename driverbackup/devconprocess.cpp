#include "devconprocess.h"

#include <QProcess>

DevconRun runDevcon(const QString& program, const QStringList& arguments)
{
    DevconRun result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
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
