/*
 * Finds the sockets that a Wine prefix's server would listen on, and checks whether one of them
 * exists. wineServerSockets stats the prefix to build the "server-<dev>-<ino>/socket" tail. It
 * then joins that tail to the default folder under systemTemp and, when debianServerRoot finds
 * one, to a second folder. wineServerRunning tries those paths in order and stops at the first
 * socket owned by this user. The forms without arguments pass winePrefix() and
 * WineServerPlaces::current(), so tests can give their own places instead.
 */
#include "platform/wineserver.h"

#include "platform/registry.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

bool isFolder(const QString& path)
{
    // As Wine asks: a folder that opens.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    // The open fails for a missing path, for anything that is not a folder (because of
    // O_DIRECTORY), and for a folder this process cannot read.
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The folder of Debian's build: under the login's runtime folder, or the
// one that the prefix's file "wineserver" names under the temporary folder.
QString debianServerRoot(const QString& prefix, const WineServerPlaces& places)
{
    const QString runtime = places.userRuntimeRoot + QStringLiteral("/%1").arg(places.userId);
    // The empty check stops an unset root from becoming "/<uid>" at the filesystem root. With
    // "/run/user" and uid 1000, the result is "/run/user/1000/wine".
    if (!places.userRuntimeRoot.isEmpty() && isFolder(runtime))
        return runtime + QStringLiteral("/wine");
    QByteArray named;
    // At most 256 bytes are read. A missing or unreadable file means there is no second location.
    if (!readRegularFile(prefix + QStringLiteral("/wineserver"), 256, &named))
        return QString();
    // Only the first line counts: "abc\nxyz" gives "abc".
    const QString name = QFile::decodeName(named.left(named.indexOf('\n') < 0 ? named.size() : named.indexOf('\n')));
    // Refusing "/", "." and ".." keeps the name to a single entry inside the temporary folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // tmpdirSet separates an empty TMPDIR from an unset one. When TMPDIR is set but empty, temp is
    // empty and the name resolves against the prefix itself.
    const QString temp = places.tmpdirSet ? QFile::decodeName(places.tmpdir) : places.systemTemp;
    // Wine reads it with the prefix as its current folder.
    return QDir(prefix).filePath(temp.isEmpty() ? name : temp + QLatin1Char('/') + name);
}

} // namespace

WineServerPlaces WineServerPlaces::current()
{
    WineServerPlaces places;
    places.userId = ::getuid();
    places.userRuntimeRoot = QStringLiteral("/run/user");
    places.systemTemp = QStringLiteral("/tmp");
    places.tmpdirSet = qEnvironmentVariableIsSet("TMPDIR");
    places.tmpdir = qgetenv("TMPDIR");
    return places;
}

QStringList wineServerSockets(const QString& prefix, const WineServerPlaces& places)
{
    struct stat info;
    if (::stat(QFile::encodeName(prefix).constData(), &info) != 0)
        return QStringList();
    // For example, st_dev 2051 and st_ino 6699 give "/server-803-1a2b/socket": lower-case hex, no
    // padding.
    const QString server = QStringLiteral("/server-%1-%2/socket")
                               .arg(static_cast<qulonglong>(info.st_dev), 0, 16)
                               .arg(static_cast<qulonglong>(info.st_ino), 0, 16);
    // The default location always comes first and uses systemTemp, never TMPDIR. With "/tmp" and
    // uid 1000 it is "/tmp/.wine-1000" plus the tail.
    QStringList sockets{places.systemTemp + QStringLiteral("/.wine-%1").arg(places.userId) + server};
    const QString debian = debianServerRoot(prefix, places);
    if (!debian.isEmpty())
        sockets << debian + server;
    return sockets;
}

bool wineServerRunning(const QString& prefix, const WineServerPlaces& places)
{
    for (const QString& socket : wineServerSockets(prefix, places)) {
        struct stat info;
        // lstat does not follow links, and a socket owned by another user does not count.
        if (::lstat(QFile::encodeName(socket).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
            && info.st_uid == ::getuid())
            return true;
    }
    return false;
}

QStringList wineServerSockets()
{
    return wineServerSockets(winePrefix(), WineServerPlaces::current());
}

bool wineServerRunning()
{
    return wineServerRunning(winePrefix(), WineServerPlaces::current());
}

} // namespace Platform
