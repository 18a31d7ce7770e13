#include "platform/userpaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Platform {

bool isPrivateDir(const QString& path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString currentUserKey()
{
    return QString::number(::getuid());
}

QString userRuntimeDir()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!xdg.isEmpty() && isPrivateDir(xdg))
        return QDir::cleanPath(xdg);

    const QString fallback = QDir::tempPath() + QStringLiteral("/zevra-") + currentUserKey();
    const QByteArray native = QFile::encodeName(fallback);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Someone else may have made the folder first: never use it then.
    return isPrivateDir(fallback) ? fallback : QString();
}

} // namespace Platform
