#include "zvcore/core/configure.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>

namespace ZVCore {

namespace {

const char* const kContentSiteUrl = "content/siteUrl";
const char* const kDriverBackupPath = "driver/backupPath";
const char* const kWindowsRunner = "installer/windowsRunner";
// The stand-in content site that scripts/run starts.
const char* const kDefaultContentSite = "http://127.0.0.1:18080";
const char* const kServerHost = "server/host";
const char* const kServerPort = "server/port";
const char* const kServerTls = "server/tls";
const char* const kServerCaFile = "server/caFile";
// The stand-in platform server that scripts/run starts (it sets tls=false).
const char* const kDefaultServerHost = "127.0.0.1";
const int kDefaultServerPort = 18081;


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

QString Configure::getServerHost()
{
    return value(QLatin1String(kServerHost), QLatin1String(kDefaultServerHost)).toString().trimmed();
}

void Configure::setServerHost(const QString& host)
{
    setValue(QLatin1String(kServerHost), host);
}

int Configure::getServerPort()
{
    bool ok = false;
    const int port = value(QLatin1String(kServerPort), kDefaultServerPort).toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 0;
}

void Configure::setServerPort(int port)
{
    setValue(QLatin1String(kServerPort), port);
}

bool Configure::getServerTls()
{
    return value(QLatin1String(kServerTls), true).toBool();
}

void Configure::setServerTls(bool on)
{
    setValue(QLatin1String(kServerTls), on);
}

QString Configure::getServerCaFile()
{
    return value(QLatin1String(kServerCaFile)).toString();
}

void Configure::setServerCaFile(const QString& path)
{
    setValue(QLatin1String(kServerCaFile), path);
}

QString Configure::serverSettingsProblem()
{
    const QString file = QDir::toNativeSeparators(fileName());
    const QSettings s(fileName(), QSettings::IniFormat);
    // Qt reads what it cannot parse as no settings, or stops at a NUL byte,
    // which no settings file holds.
    QFile raw(fileName());
    const bool binary = raw.open(QIODevice::ReadOnly) && raw.read(1024 * 1024).contains('\0');
    if (s.status() != QSettings::NoError || binary || (raw.size() > 0 && s.allKeys().isEmpty()))
        return QStringLiteral("设置文件 %1 已损坏，无法读取").arg(file);
    const auto unusable = [&file](const char* key, const QString& value) {
        return QStringLiteral("设置文件 %1 中 %2 的值“%3”无法使用").arg(file, QLatin1String(key), value);
    };
    if (s.contains(QLatin1String(kServerHost)) && getServerHost().isEmpty())
        return unusable(kServerHost, s.value(QLatin1String(kServerHost)).toString());
    if (s.contains(QLatin1String(kServerPort)) && getServerPort() == 0)
        return unusable(kServerPort, s.value(QLatin1String(kServerPort)).toString());
    if (s.contains(QLatin1String(kServerTls))) {
        const QString tls = s.value(QLatin1String(kServerTls)).toString().trimmed().toLower();
        static const QStringList known{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("1"),
                                       QStringLiteral("0")};
        if (!known.contains(tls))
            return unusable(kServerTls, s.value(QLatin1String(kServerTls)).toString());
    }
    const QString caFile = getServerCaFile();
    if (getServerTls() && !caFile.isEmpty()
        && QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString).isEmpty())
        return unusable(kServerCaFile, caFile);
    return QString();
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
