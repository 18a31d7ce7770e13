#include "driverfolder.h"

#include "driverinfo.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>
#include <QVariant>

namespace {

const char folderNameProperty[] = "zvBackupFolderName";

QString descriptionHash(const QString& description)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

QString ownName(const QString& description)
{
    QString name = description;
    name.remove(QLatin1Char('/'));
    // These would name the root itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("driver-") + descriptionHash(description);
    return name;
}

} // namespace

void assignBackupFolderNames(const QList<DriverInfo*>& drivers)
{
    QSet<QString> taken;
    for (DriverInfo* info : drivers) {
        QString name = ownName(info->driverDesc());
        if (taken.contains(name))
            name += QLatin1Char('-') + descriptionHash(info->driverDesc());
        taken.insert(name);
        info->setProperty(folderNameProperty, name);
    }
}

QString driverBackupFolderName(const DriverInfo* info)
{
    const QVariant assigned = info->property(folderNameProperty);
    if (assigned.isValid())
        return assigned.toString();
    return ownName(info->driverDesc());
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
