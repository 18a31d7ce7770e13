#pragma once

// A stand-in for the running Wine server of the current WINEPREFIX: a
// listening socket where this machine's Wine keeps that prefix's server, as
// Platform::wineServerSockets() finds it (the runtime folder of the login
// when there is one, otherwise a folder of the temporary folder that the
// prefix's "wineserver" file names). Never the system-wide "/tmp/.wine-<uid>"
// of Wine as its makers ship it, which real servers of the user share.
// Everything it made goes with it.

#include "platform/wineserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

class StandInWineServer
{
public:
    StandInWineServer() = default;
    StandInWineServer(const StandInWineServer&) = delete;
    StandInWineServer& operator=(const StandInWineServer&) = delete;
    ~StandInWineServer() { stop(); }

    // Listens for the prefix at prefix (WINEPREFIX must name it). On
    // failure *why says what went wrong.
    bool listen(const QString& prefix, QString* why)
    {
        m_named.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/wine-XXXXXX")));
        if (!m_named->isValid())
            return fail(why, QStringLiteral("no folder in the temporary folder: ") + m_named->errorString());
        QFile named(prefix + QStringLiteral("/wineserver"));
        if (!named.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || named.write(QFile::encodeName(QFileInfo(m_named->path()).fileName()) + '\n') <= 0)
            return fail(why, QStringLiteral("cannot write ") + named.fileName());
        named.close();

        const Platform::WineServerPlaces places = Platform::WineServerPlaces::current();
        const QString shipped = places.systemTemp + QStringLiteral("/.wine-%1/").arg(places.userId);
        const QStringList sockets = Platform::wineServerSockets(prefix, places);
        for (const QString& socket : sockets) {
            if (!socket.startsWith(shipped))
                m_socket = socket;
        }
        if (m_socket.isEmpty())
            return fail(why, QStringLiteral("no place for the server among ") + sockets.join(QLatin1Char(' ')));

        // "<root>/server-<device>-<inode>/socket": the server folder is the
        // prefix's own; the root may be Wine's, shared by the user's servers.
        const QString serverFolder = QFileInfo(m_socket).path();
        const QString root = QFileInfo(serverFolder).path();
        if (!QFileInfo::exists(root)) {
            if (!QDir().mkpath(root))
                return fail(why, QStringLiteral("cannot make ") + root);
            m_madeRoot = root;
        }
        if (QFileInfo::exists(serverFolder))
            return fail(why, serverFolder + QStringLiteral(" is there already"));
        if (!QDir().mkdir(serverFolder))
            return fail(why, QStringLiteral("cannot make ") + serverFolder);
        m_serverFolder = serverFolder;
        QFile::setPermissions(serverFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_server.reset(new QLocalServer);
        if (!m_server->listen(m_socket))
            return fail(why, QStringLiteral("cannot listen on ") + m_socket + QStringLiteral(": ") + m_server->errorString());
        return true;
    }

    QString socket() const { return m_socket; }

    void stop()
    {
        m_server.reset();
        if (!m_serverFolder.isEmpty())
            QDir(m_serverFolder).removeRecursively();
        m_serverFolder.clear();
        if (!m_madeRoot.isEmpty())
            QDir().rmdir(m_madeRoot);
        m_madeRoot.clear();
        m_named.reset();
    }

private:
    static bool fail(QString* why, const QString& text)
    {
        *why = text;
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_named;
    std::unique_ptr<QLocalServer> m_server;
    QString m_socket;
    QString m_serverFolder;
    QString m_madeRoot;
};

} // namespace TestSupport
