#include "driverfolder.h"

#include "driverinfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace {

QString plainName(const QString& description)
{
    QString name = description;
    name.remove(QLatin1Char('/'));
    return name;
}

QString descriptionHash(const QString& description)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

} // namespace

QString driverBackupFolderName(const DriverInfo* info)
{
    const QString description = info->driverDesc();
    const QString name = plainName(description);
    // These would name the root itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("driver-") + descriptionHash(description);

    if (const QObject* parent = info->parent()) {
        for (const QObject* child : parent->children()) {
            if (child == info)
                break;
            const auto* earlier = qobject_cast<const DriverInfo*>(child);
            if (earlier && earlier->driverDesc() != description && plainName(earlier->driverDesc()) == name)
                return name + QLatin1Char('-') + descriptionHash(description);
        }
    }
    return name;
}

QString driverBackupFolder(const QString& root, const DriverInfo* info)
{
    return root + QLatin1Char('/') + driverBackupFolderName(info);
}

bool isInsideBackupRoot(const QString& root, const QString& folder)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo target(folder);
    if (canonicalRoot.isEmpty() || !target.isDir())
        return false;
    const QString canonicalFolder = target.canonicalFilePath();
    const QString prefix = canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/');
    return canonicalFolder.startsWith(prefix) && canonicalFolder.size() > prefix.size();
}
