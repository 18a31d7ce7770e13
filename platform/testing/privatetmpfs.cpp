/*
 * Gives a test process a mount namespace of its own, then mounts in it: a tmpfs with given limits,
 * a read-only bind of a folder, a remount with new limits, or a detached unmount. Both mount entry
 * points go through enterPrivateMounts, which checks the folder, unshares mounts (falling back to
 * a user namespace that maps this user to root) and marks every mount private so nothing reaches
 * the host. remountPrivateTmpfs and unmountPrivate work on what an earlier mount call in this
 * process set up.
 */
#include "platform/testing/privatetmpfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Writes the whole text in a single write. A short write or a failing close counts as failure, and
// close runs even when the write failed.
bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A plain unshare works only with the privilege to mount. Otherwise a new user namespace makes the
// current user root inside it, and setgroups must say deny before an unprivileged process may
// write gid_map.
bool enterPrivateNamespace(QString* why)
{
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    // The ids are read before unshare because inside the new user namespace they stay unmapped
    // until uid_map is written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        *why = QStringLiteral("no mount namespace (not root, and no user namespace: %1)").arg(errorText());
        return false;
    }
    if (!writeProcFile("/proc/self/setgroups", "deny")
        || !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        *why = QStringLiteral("cannot map the user: %1").arg(errorText());
        return false;
    }
    return true;
}

// Checks that folder is one, then enters a namespace whose mounts are
// private to it.
bool enterPrivateMounts(const QByteArray& path, const QString& folder, QString* why)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("no folder %1").arg(folder);
        return false;
    }
    if (!enterPrivateNamespace(why))
        return false;
    // A new namespace keeps shared propagation: without this the mount
    // would show in the machine's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = QStringLiteral("cannot make mounts private: %1").arg(errorText());
        return false;
    }
    return true;
}

} // namespace

bool mountPrivateTmpfs(const QString& folder, const QString& options, QString* why)
{
    const QByteArray path = QFile::encodeName(folder);
    if (!enterPrivateMounts(path, folder, why))
        return false;
    // mode=0700 goes after the caller's options, so the mount root belongs to its owner alone,
    // e.g. "size=65536,mode=0700".
    const QByteArray settings = options.toLocal8Bit() + ",mode=0700";
    if (::mount("zvtesttmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, settings.constData()) != 0) {
        *why = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(folder, errorText());
        return false;
    }
    return true;
}

bool mountPrivateReadOnly(const QString& folder, QString* why)
{
    const QByteArray path = QFile::encodeName(folder);
    if (!enterPrivateMounts(path, folder, why))
        return false;
    // A bind cannot be made read-only in the same call: the folder is first bound onto itself,
    // then that bind is remounted read-only.
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0
        || ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        *why = QStringLiteral("cannot make %1 read-only: %2").arg(folder, errorText());
        return false;
    }
    return true;
}

bool remountPrivateTmpfs(const QString& folder, const QString& options, QString* why)
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray settings = options.toLocal8Bit() + ",mode=0700";
    if (::mount("zvtesttmpfs", path.constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                settings.constData()) != 0) {
        *why = QStringLiteral("cannot remount the tmpfs on %1: %2").arg(folder, errorText());
        return false;
    }
    return true;
}

bool unmountPrivate(const QString& folder)
{
    // MNT_DETACH unmounts lazily, so files still open under the folder do not make this fail.
    return ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0;
}

void waitForStandardInputEnd()
{
    char buffer[256];
    for (;;) {
        // Data read is thrown away and EINTR reads again; end of file or any other error returns.
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

} // namespace Platform
