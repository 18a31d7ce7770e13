#pragma once

// Waits for every Windows program of the prefix to end: only tests do,
// so that what a case left running has ended and Wine has written its
// registry files before the next look or before the prefix goes. And ends
// the server of a prefix a test made, with the folders Wine made for it.

#include "platform/wineserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace TestSupport {

// The wineserver of the Wine that runs as wine: beside it or on the PATH.
// Empty unless wine is Wine.
inline QString wineServerProgram(const QString& wine)
{
    const QString runner = wine.trimmed();
    if (!QFileInfo(runner).fileName().startsWith(QLatin1String("wine")))
        return QString();
    if (runner.contains(QLatin1Char('/'))) {
        const QString beside = QFileInfo(runner).absolutePath() + QStringLiteral("/wineserver");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStandardPaths::findExecutable(QStringLiteral("wineserver"));
}

// Runs wineserver with arguments for the prefix at prefix (this process's
// WINEPREFIX when empty), at most timeoutMs. False when it did not end.
inline bool runWineServer(const QString& server, const QStringList& arguments, const QString& prefix, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!prefix.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix);
        process.setProcessEnvironment(env);
    }
    process.start(server, arguments);
    if (process.waitForFinished(timeoutMs))
        return true;
    // Only this client goes; the server and its programs run on.
    process.kill();
    process.waitForFinished();
    return false;
}

// Blocks until the server of this process's WINEPREFIX (as $TMPDIR places
// it) has ended, at most timeoutMs. Does nothing unless wine is Wine and a
// wineserver is found beside it or on the PATH. False when the server
// still runs.
inline bool waitForWineServer(const QString& wine, int timeoutMs = 300000)
{
    const QString server = wineServerProgram(wine);
    return server.isEmpty() || runWineServer(server, {QStringLiteral("-w")}, QString(), timeoutMs);
}

// Ends the server of the prefix at prefix, which the test made, and what
// it runs ("wineserver -k", then waits for it), and removes the folders
// Wine made for that server wherever each of places puts them: the
// prefix's own server folder, and the folder the prefix's "wineserver"
// file names once it is empty. Folders Wine shares between the user's
// servers stay. Call it while the prefix is still there.
inline bool endWineServer(const QString& wine, const QString& prefix,
                          const QList<Platform::WineServerPlaces>& places = {Platform::WineServerPlaces::current()})
{
    if (prefix.isEmpty() || !QFileInfo(prefix).isDir())
        return true;
    bool ended = true;
    const QString server = wineServerProgram(wine);
    if (!server.isEmpty()) {
        runWineServer(server, {QStringLiteral("-k")}, prefix, 60000);
        ended = runWineServer(server, {QStringLiteral("-w")}, prefix, 60000);
    }
    if (!ended)
        return false;
    QString named;
    QFile file(prefix + QStringLiteral("/wineserver"));
    if (file.open(QIODevice::ReadOnly))
        named = QFile::decodeName(file.readLine(256).trimmed());
    for (const Platform::WineServerPlaces& place : places) {
        for (const QString& socket : Platform::wineServerSockets(prefix, place)) {
            const QString serverFolder = QFileInfo(socket).path();
            if (QFileInfo(serverFolder).isDir() && !QFileInfo(serverFolder).isSymLink())
                QDir(serverFolder).removeRecursively();
            const QString root = QFileInfo(serverFolder).path();
            if (!named.isEmpty() && QFileInfo(root).fileName() == named)
                QDir().rmdir(root);
        }
    }
    return true;
}

} // namespace TestSupport
