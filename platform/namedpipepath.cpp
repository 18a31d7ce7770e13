/*
 * Maps a pipe name "\\.\pipe\<leaf>" to <leaf> under userRuntimeDir(), returning an empty string
 * for a name it rejects or when that folder is unavailable.
 */
#include "platform/namedpipepath.h"

#include "platform/userpaths.h"

namespace Platform {

QString namedPipePath(const QString& pipeName)
{
    static const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    // The prefix is matched without regard to case, and a bare prefix with no leaf is rejected.
    if (!pipeName.startsWith(prefix, Qt::CaseInsensitive) || pipeName.size() == prefix.size())
        return QString();
    const QString leaf = pipeName.mid(prefix.size());
    if (leaf.contains(QLatin1Char('/')) || leaf.contains(QChar(0)) || leaf == QLatin1String(".")
        || leaf == QLatin1String(".."))
        return QString();
    const QString dir = userRuntimeDir();
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + leaf;
}

} // namespace Platform
