#include "zvcore/core/configure.h"

#include <QSettings>
#include <QStandardPaths>

namespace ZVCore {

namespace {

const char* const kContentSiteUrl = "content/siteUrl";
const char* const kDriverBackupPath = "driver/backupPath";
const char* const kWindowsRunner = "installer/windowsRunner";
// The stand-in content site that scripts/run starts.
const char* const kDefaultContentSite = "http://127.0.0.1:18080";


} // namespace

QString Configure::fileName()
{
    const QString overridden = QString::fromLocal8Bit(qgetenv("ZV_CONFIG_FILE"));
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/zevra/zvcore.ini");
}

QVariant Configure::value(const QString& key, const QVariant& defaultValue)
{
    const QSettings s(fileName(), QSettings::IniFormat);
    return s.value(key, defaultValue);
}

void Configure::setValue(const QString& key, const QVariant& value)
{
    QSettings s(fileName(), QSettings::IniFormat);
    s.setValue(key, value);
    s.sync();
}

QString Configure::getContentSiteUrl()
{
    QString url = value(QLatin1String(kContentSiteUrl), QLatin1String(kDefaultContentSite)).toString().trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

void Configure::setContentSiteUrl(const QString& url)
{
    setValue(QLatin1String(kContentSiteUrl), url);
}

QString Configure::getDriverBackupPath()
{
    return value(QLatin1String(kDriverBackupPath)).toString();
}

void Configure::setDriverBackupPath(const QString& path)
{
    setValue(QLatin1String(kDriverBackupPath), path);
}

QString Configure::getWindowsRunner()
{
    const QString runner = value(QLatin1String(kWindowsRunner)).toString().trimmed();
    if (!runner.isEmpty())
        return runner;
    const QString wine = QStringLiteral("wine");
    return QStandardPaths::findExecutable(wine).isEmpty() ? QString() : wine;
}

void Configure::setWindowsRunner(const QString& program)
{
    setValue(QLatin1String(kWindowsRunner), program);
}

} // namespace ZVCore
