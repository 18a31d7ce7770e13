#pragma once

// A Wine prefix made by wineboot, the reference for how Wine lays out the
// Windows folders and the registry. Making one takes tens of seconds, so a
// test executable makes one and shares it between its cases.

#include "support/wineserverwait.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace TestSupport {

class WinebootPrefix
{
public:
    // Runs "wine wineboot -i" for a new prefix at path and waits for the
    // prefix's wineserver, so that the registry files are written; the
    // folders Wine made for the server are gone when it returns. On
    // failure *why says what went wrong; *wineMissing tells a machine
    // without Wine (the test skips) from a failure.
    static bool make(const QString& path, QString* why, bool* wineMissing)
    {
        *wineMissing = false;
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        const QString server = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
        if (wine.isEmpty() || server.isEmpty()) {
            *wineMissing = true;
            *why = QStringLiteral("Wine is not installed (scripts/setup installs it)");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), path);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // No Mono or Gecko installer dialogs in a fresh prefix.
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        env.remove(QStringLiteral("DISPLAY"));
        if (!run(wine, {QStringLiteral("wineboot"), QStringLiteral("-i")}, env, why))
            return false;
        if (!run(server, {QStringLiteral("-w")}, env, why))
            return false;
        // Nothing of the prefix's server stays outside the prefix.
        endWineServer(wine, path);
        if (!QFileInfo(path + QStringLiteral("/system.reg")).isFile()) {
            *why = QStringLiteral("wineboot wrote no system.reg");
            return false;
        }
        return true;
    }

private:
    static bool run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, QString* why)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished();
            *why = program + QStringLiteral(" did not end");
            return false;
        }
        const QByteArray output = process.readAll();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(output.right(2000));
            return false;
        }
        return true;
    }
};

} // namespace TestSupport
