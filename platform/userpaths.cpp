#include "platform/userpaths.h"

#include "platform/runtimedir.h"

#include <QFile>

#include <unistd.h>

namespace Platform {

QString currentUserKey()
{
    return QString::number(::getuid());
}

QString userRuntimeDir()
{
    // One rule for every deliverable: the plug-in, which has no Qt, uses the
    // same function.
    return QFile::decodeName(QByteArray::fromStdString(nativeUserRuntimeDir()));
}

} // namespace Platform
