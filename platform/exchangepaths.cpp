#include "platform/exchangepaths.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>

namespace Platform {

bool exchangePaths(const QString& first, const QString& second)
{
    const QByteArray a = QFile::encodeName(first);
    const QByteArray b = QFile::encodeName(second);
    if (a.isEmpty() || b.isEmpty())
        return false;
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
}

} // namespace Platform
