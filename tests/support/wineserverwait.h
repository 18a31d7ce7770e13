#pragma once

// Waits for every Windows program of the prefix to end: only tests do,
// so that what a case left running has ended and Wine has written its
// registry files before the next look or before the prefix goes.

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace TestSupport {

// Blocks until the server of this process's WINEPREFIX (as $TMPDIR places
// it) has ended, at most timeoutMs. Does nothing unless wine is Wine and a
// wineserver is found beside it or on the PATH. False when the server
// still runs.
inline bool waitForWineServer(const QString& wine, int timeoutMs = 300000)
{
    const QString runner = wine.trimmed();
    if (!QFileInfo(runner).fileName().startsWith(QLatin1String("wine")))
        return true;
    QString server;
    if (runner.contains(QLatin1Char('/'))) {
        const QString beside = QFileInfo(runner).absolutePath() + QStringLiteral("/wineserver");
        if (QFileInfo(beside).isExecutable())
            server = beside;
    }
    if (server.isEmpty())
        server = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    if (server.isEmpty())
        return true;
    QProcess waiter;
    waiter.setProcessChannelMode(QProcess::ForwardedChannels);
    waiter.start(server, {QStringLiteral("-w")});
    if (waiter.waitForFinished(timeoutMs))
        return true;
    // Only the waiting client goes; the server and its programs run on.
    waiter.kill();
    waiter.waitForFinished();
    return false;
}

} // namespace TestSupport
