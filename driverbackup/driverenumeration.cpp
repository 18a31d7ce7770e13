#include "driverenumeration.h"

#include "zvcore/core/commonfunc.h"

#include <QStringList>

namespace {

const char classRoot[] = "SYSTEM\\ControlSet001\\Control\\Class";

QString value(const QString& path, const char* name)
{
    return ZVCore::CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QString::fromLatin1(name), true);
}

} // namespace

QList<DriverInfo*> enumerateDrivers(QObject* parent)
{
    QList<DriverInfo*> drivers;
    QStringList descriptionsTaken;

    const QString root = QString::fromLatin1(classRoot);
    const QStringList classKeys = ZVCore::CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, root, true);
    for (const QString& classKey : classKeys) {
        const QString classPath = QStringLiteral("%1\\%2").arg(root, classKey);
        if (value(classPath, "ClassDesc").isNull())
            continue;
        const QString className = value(classPath, "Class");

        const QStringList driverKeys = ZVCore::CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, classPath, true);
        for (const QString& driverKey : driverKeys) {
            // The numbered driver keys; longer names are other subkeys.
            if (driverKey.size() > 4)
                continue;
            const QString driverPath = QStringLiteral("%1\\%2").arg(classPath, driverKey);
            const QString description = value(driverPath, "DriverDesc");
            const QString provider = value(driverPath, "ProviderName");
            if (description.isNull() || provider.isNull() || provider == QLatin1String("Microsoft"))
                continue;
            if (descriptionsTaken.contains(description))
                continue;

            auto* info = new DriverInfo(parent);
            info->setDriverDesc(description);
            info->setProviderName(provider);
            info->setInfPath(value(driverPath, "InfPath"));
            info->setDriverVersion(value(driverPath, "DriverVersion"));
            info->setDriverDate(value(driverPath, "DriverDate"));
            info->setDriverType(className);
            info->setMatchingDeviceId(value(driverPath, "MatchingDeviceId"));
            info->setDriverGuid(classKey.mid(1, classKey.size() - 2) + QLatin1Char('\\') + driverKey);
            drivers.append(info);
            descriptionsTaken.append(description);
        }
    }
    return drivers;
}
