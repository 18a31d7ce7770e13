#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/registry.h" // HKEY and the hive constants

namespace ZVCore {

class CommonFunc
{
public:
    // The program's folder; ZV_PROGRAM_DIR replaces it (tests run programs
    // against a folder of their own).
    static QString currentPath();

    // The last path segment of a URL ("http://h/a/b.exe?x=1" gives "b.exe").
    static QString getFileNameFormUrl(const QString& url);

    // Brings the top-level window with that native id in front and gives it
    // the keyboard focus.
    static void setForegroundWindow(WId window);

    // A storage key for key under keyText: HMAC-SHA-256 in hexadecimal, the
    // same for the same pair every time and telling nothing of key.
    static QString encryptString(const QString& key, const QString& keyText);

    // True only when availableVersion is strictly newer than installedVersion.
    // Versions are dot-separated numbers; missing parts count as 0.
    static bool checkSoftWareVersion(const QString& installedVersion, const QString& availableVersion);

    // The registry, read from the Wine prefix's registry files. flag true
    // reads the path as given, false the 32-bit view (HKLM "Software\X" is
    // "Software\Wow6432Node\X" on a 64-bit prefix).
    // Direct subkeys sorted without regard to case; empty for a missing key.
    static QStringList enumRegKeys(const HKEY& hive, const QString& path, const bool& flag);
    // A string as stored, a DWORD as decimal text; null when the key or the
    // value is missing, empty (not null) for an empty value.
    static QString getRegKeyValue(const HKEY& hive, const QString& path, const QString& valueName, const bool& flag);
    // The value as a number; 0 when it is missing or not a number.
    static int getRegKeyIntValue(const HKEY& hive, const QString& path, const QString& valueName, const bool& flag);
    // True for the 32-bit program on 64-bit Windows: the prefix is win64.
    static bool isWow64();
    // "a.b.c.d" of the file's fixed version information; empty when it has
    // none. A Windows path is looked up in the prefix.
    static QString getFileVersion(const QString& filePath);

    // The prefix holding the registry and drive C: ($WINEPREFIX, or ~/.wine).
    static QString winePrefix();
    // The file on this machine that a Windows path ("C:\Program Files\x.exe",
    // any case, either separator) names inside the prefix; other paths
    // come back unchanged.
    static QString hostPath(const QString& windowsPath);

    // The Windows folder (the registry's SystemRoot, else C:\windows) and
    // its system folder, as paths on this machine inside the prefix,
    // without a trailing separator.
    static QString getWindowsFolder();
    static QString getSystemFolder();
    // The first file named fileName (compared without regard to case, as
    // Windows does) found below folder, looking through its subfolders in
    // name order; its path on this machine, or empty. A Windows folder is
    // looked up in the prefix.
    static QString findFile(const QString& folder, const QString& fileName);
    // folder (a path on this machine or a Windows path) joined with relative
    // ("INF/oem5.inf", either separator); inside the prefix every part is
    // found without regard to case, as Windows finds it.
    static QString pathBelow(const QString& folder, const QString& relative);
};

} // namespace ZVCore
