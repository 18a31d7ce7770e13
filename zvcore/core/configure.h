#pragma once

#include <QString>
#include <QVariant>

namespace ZVCore {

// zvcore's own settings, kept in an INI file in the user's configuration
// folder. ZV_CONFIG_FILE names another file (tests use it).
class Configure
{
public:
    static QString fileName();

    static QVariant value(const QString& key, const QVariant& defaultValue = QVariant());
    static void setValue(const QString& key, const QVariant& value);

    // Base URL of the platform's content site, without a trailing "/".
    static QString getContentSiteUrl();
    static void setContentSiteUrl(const QString& url);

    // Root folder of driver backups; empty until one is set.
    static QString getDriverBackupPath();
    static void setDriverBackupPath(const QString& path);

    // Program that runs Windows installers; "wine" when unset and wine is
    // on the PATH, otherwise empty (no runner).
    static QString getWindowsRunner();
    static void setWindowsRunner(const QString& program);
};

} // namespace ZVCore
