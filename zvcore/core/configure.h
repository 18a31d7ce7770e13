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

    // The platform's server for the catalogue conversation. With TLS on
    // (the default) the server's certificate is checked against the CA
    // certificates in the PEM file getServerCaFile() names, or against the
    // system's when it names none; errors are never ignored. A plain
    // connection is made only to a loopback address.
    static QString getServerHost();
    static void setServerHost(const QString& host);
    static int getServerPort();
    static void setServerPort(int port);
    static bool getServerTls();
    static void setServerTls(bool on);
    static QString getServerCaFile();
    static void setServerCaFile(const QString& path);

    // When the settings file, or one of the catalogue server's settings in
    // it, cannot be used as written: a text for the user that names the file
    // and the setting. Empty when they can.
    static QString serverSettingsProblem();

    // Root folder of driver backups; empty until one is set.
    static QString getDriverBackupPath();
    static void setDriverBackupPath(const QString& path);

    // Program that runs Windows installers; "wine" when unset and wine is
    // on the PATH, otherwise empty (no runner).
    static QString getWindowsRunner();
    static void setWindowsRunner(const QString& program);
};

} // namespace ZVCore
