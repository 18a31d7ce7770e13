#pragma once

// A Wine prefix in a temporary folder whose system.reg holds many uninstall
// keys, as installers write them (name, version, publisher, date, size,
// icon, uninstall string); every tenth is a system component, which the
// scan leaves out.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace SampleRegistry {

inline QByteArray registryText(int keys)
{
    QByteArray text("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n");
    for (int i = 0; i < keys; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App" + n + "] 1700000000\n"
                "#time=1da0e3c5b9c2e4a\n"
                "\"DisplayName\"=\"\\x5e94\\x7528 App " + n + "\"\n"
                "\"DisplayVersion\"=\"1." + n + "\"\n"
                "\"Publisher\"=\"Vendor " + n + "\"\n"
                "\"InstallDate\"=\"20240131\"\n"
                "\"EstimatedSize\"=dword:00001000\n"
                "\"DisplayIcon\"=\"\\\"C:\\\\Program Files\\\\App " + n + "\\\\app.exe\\\",0\"\n"
                "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\App " + n + "\\\\uninst.exe\\\" /S\"\n";
        if (i % 10 == 0)
            text += "\"SystemComponent\"=dword:00000001\n";
    }
    return text;
}

// Makes folder a prefix (drive C: with "Program Files", no registry yet)
// and the program folder (its "cache"), and points WINEPREFIX and
// ZV_PROGRAM_DIR at it.
inline void preparePrefix(const QString& folder)
{
    qputenv("WINEPREFIX", QFile::encodeName(folder));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(folder));
    QDir(folder).mkpath(QStringLiteral("cache"));
    QDir(folder).mkpath(QStringLiteral("drive_c/Program Files/Common Files"));
    QDir(folder).mkpath(QStringLiteral("dosdevices"));
    QFile::link(QStringLiteral("../drive_c"), folder + QStringLiteral("/dosdevices/c:"));
}

// Writes the file anew (a new file, so that the registry reader reads it
// afresh); false on failure.
inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace SampleRegistry
