#include "softthread.h"

#include "catalogue.h"
#include "platform/winereg.h"
#include "zvcore/core/commonfunc.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using ZVCore::CommonFunc;

namespace ZVThread {

namespace {

const QString uninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString wow64UninstallKey = QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString unknownText = QStringLiteral("未知");

// The date a file was made, "yyyy-MM-dd"; the last change where the file
// system keeps no birth time.
QString creationDate(const QFileInfo& file)
{
    const QDateTime born = file.birthTime();
    return (born.isValid() ? born : file.lastModified()).toString(QStringLiteral("yyyy-MM-dd"));
}

// "yyyyMMdd" written "yyyy-MM-dd"; empty for anything but eight digits
// that form a valid date.
QString dateText(const QString& text)
{
    if (text.size() != 8)
        return QString();
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    const QDate date(text.leftRef(4).toInt(), text.midRef(4, 2).toInt(), text.midRef(6, 2).toInt());
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// The first part of an icon text: quotes removed, up to the first ",".
QString iconFilePath(QString text)
{
    text.remove(QLatin1Char('"'));
    return text.split(QLatin1Char(',')).first();
}

} // namespace

SoftThread::SoftThread(QObject* parent)
    : QThread(parent)
{
}

SoftThread::~SoftThread()
{
    wait();
}

void SoftThread::startUninstallScan()
{
    taskType = 2;
    start(QThread::InheritPriority);
}

void SoftThread::startUpdateScan()
{
    // The scan reads the whole catalogue: a cached one still being read is
    // filled in first.
    Catalogue::completeFill();
    taskType = 3;
    start(QThread::InheritPriority);
}

QList<Software*> SoftThread::scanKey(HKEY hive, const QString& keyPath, bool flag, const QStringList& productIcons)
{
    QList<Software*> result;
    const QStringList keys = CommonFunc::enumRegKeys(hive, keyPath, flag);
    for (const QString& key : keys) {
        const QString path = keyPath + QStringLiteral("\\%1").arg(key);
        auto read = [&](const char* name) { return CommonFunc::getRegKeyValue(hive, path, QLatin1String(name), flag); };
        const QString releaseType = read("ReleaseType");
        const QString isMinorUpgrade = read("IsMinorUpgrade");
        const QString displayName = read("DisplayName");
        const QString uninstallString = read("UninstallString");
        const QString systemComponent = read("SystemComponent");
        const QString parentKeyName = read("ParentKeyName");
        const QString displayVersion = read("DisplayVersion");
        if (releaseType == QLatin1String("Security Update") || releaseType == QLatin1String("Update")
            || isMinorUpgrade == QLatin1String("0") || displayName.isEmpty() || uninstallString.isEmpty()
            || systemComponent == QLatin1String("1") || !parentKeyName.isEmpty())
            continue;

        const QString installDate = read("InstallDate");
        const QString publisher = read("Publisher");
        const QString displayIcon = read("DisplayIcon");
        const int estimatedSize = CommonFunc::getRegKeyIntValue(hive, path, QStringLiteral("EstimatedSize"), flag);
        const QString iconText = displayIcon.isEmpty() ? uninstallString : displayIcon;

        auto* software = new Software(nullptr);
        software->setInstallDate(installDate.isEmpty() ? unknownText : dateText(installDate));
        software->setName(displayName);
        software->setUninstallString(uninstallString);
        software->setPublisher(publisher.isEmpty() ? unknownText : publisher);
        software->setIcon(iconText);
        software->setProductCode(key);
        software->setVersion(displayVersion);
        software->estimatedSize = estimatedSize;

        QString iconPath;
        bool versionFromFile = false;
        if (!iconText.contains(QLatin1String("MsiExec.exe"))) {
            iconPath = iconFilePath(iconText);
            versionFromFile = true;
        } else {
            for (const QString& productIcon : productIcons) {
                if (productIcon.contains(key)) {
                    iconPath = iconFilePath(productIcon);
                    break;
                }
            }
        }
        if (!iconPath.isEmpty()) {
            const QFileInfo file(CommonFunc::hostPath(iconPath));
            if (file.exists()) {
                software->setIcon(iconPath);
                if (versionFromFile) {
                    const QString fileVersion = CommonFunc::getFileVersion(iconPath);
                    if (!fileVersion.isEmpty())
                        software->setVersion(fileVersion);
                }
                if (installDate.isEmpty())
                    software->setInstallDate(creationDate(file));
            }
        }
        result.append(software);
    }
    return result;
}

QList<Software*> SoftThread::scanCurrentUserUninstallKey(QStringList productIcons)
{
    return scanKey(HKEY_CURRENT_USER, uninstallKey, true, productIcons);
}

QList<Software*> SoftThread::scanUninstallKey(QStringList productIcons)
{
    return scanKey(HKEY_LOCAL_MACHINE, uninstallKey, true, productIcons);
}

QList<Software*> SoftThread::scanWow64UninstallKey(QStringList productIcons)
{
    if (!CommonFunc::isWow64())
        return QList<Software*>();
    return scanKey(HKEY_LOCAL_MACHINE, wow64UninstallKey, false, productIcons);
}

QList<Software*> SoftThread::scanInstalledSoftware()
{
    // One look at each registry file for the whole scan.
    const Platform::RegistryReadScope readScope;
    QStringList productIcons;
    const QString products = QStringLiteral("Installer\\Products");
    for (const QString& product : CommonFunc::enumRegKeys(HKEY_CLASSES_ROOT, products, true)) {
        const QString icon = CommonFunc::getRegKeyValue(HKEY_CLASSES_ROOT, products + QStringLiteral("\\%1").arg(product),
                                                        QStringLiteral("ProductIcon"), true);
        if (!icon.isEmpty())
            productIcons.append(icon);
    }

    // The cache folder is not made here: without it the list is not written.
    QFile list(CommonFunc::currentPath() + QStringLiteral("/cache/installedlist"));
    list.open(QIODevice::WriteOnly | QIODevice::Truncate);

    QList<Software*> kept;
    QSet<QString> names;
    const QList<Software*> scans[] = {scanCurrentUserUninstallKey(productIcons), scanUninstallKey(productIcons),
                                      scanWow64UninstallKey(productIcons)};
    for (const QList<Software*>& scan : scans) {
        for (Software* software : scan) {
            if (names.contains(software->name())) {
                delete software;
                continue;
            }
            names.insert(software->name());
            software->id = kept.size() + 1;
            kept.append(software);
        }
    }

    if (list.isOpen()) {
        QByteArray text("++++++++++++++++++++++++++++++++++ \r\n");
        for (const Software* software : kept)
            text += (software->name() + QLatin1Char('|') + software->productCode() + QLatin1Char('|') + software->version()).toUtf8()
                + "\r\n";
        list.write(text);
        list.close();
    }
    return kept;
}

QList<Software*> SoftThread::matchUpdates(const QList<Software*>& installed, const QList<Software*>& catalogue)
{
    QList<Software*> result;
    for (const Software* program : installed) {
        const QString installedCode = program->productCode().toLower();
        for (Software* entry : catalogue) {
            // An empty code is contained in every code: it would offer an
            // unrelated catalogue entry as the update of any program.
            const QString code = entry->productCode().trimmed();
            if (code.isEmpty() || !installedCode.contains(entry->productCode().toLower()) || result.contains(entry)
                || !CommonFunc::checkSoftWareVersion(program->version(), entry->version()))
                continue;
            entry->setOldVersion(program->version());
            result.append(entry);
            break;
        }
    }
    return result;
}

void SoftThread::run()
{
    switch (taskType) {
    case 2:
        emit on_uninstllsoftlist_result(scanInstalledSoftware());
        break;
    case 3: {
        const QList<Software*> installed = scanInstalledSoftware();
        const QList<Software*> result = storeSoftwares.isEmpty() ? QList<Software*>() : matchUpdates(installed, storeSoftwares);
        qDeleteAll(installed);
        emit on_updatesoftlist_result(result);
        break;
    }
    default:
        break;
    }
}

} // namespace ZVThread
