#pragma once

// Helpers for tests that run programs as child processes.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

namespace TestTools {

// Copies an executable into folder under name, keeping it executable.
inline QString copyExecutable(const QString& source, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + name;
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(source));
    return target;
}

// Environment for a child: its own private runtime folder, so instances of
// one test never meet another test's.
inline QProcessEnvironment childEnvironment(const QString& runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Everything the process has printed on standard output so far.
inline QByteArray outputSoFar(QProcess& process)
{
    const QByteArray seen = process.property("zvSeen").toByteArray() + process.readAllStandardOutput();
    process.setProperty("zvSeen", seen);
    return seen;
}

// Waits until the process has printed text (at any time since it started).
inline bool waitForOutput(QProcess& process, const QByteArray& text, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (outputSoFar(process).contains(text))
            return true;
        if (process.state() == QProcess::NotRunning)
            return outputSoFar(process).contains(text);
        process.waitForReadyRead(100);
    }
    return false;
}

inline void sendSignal(qint64 pid, const char* signal)
{
    QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-%1").arg(QLatin1String(signal)), QString::number(pid)});
}

} // namespace TestTools
