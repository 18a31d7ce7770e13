#pragma once

#include <QString>
#include <QWidget>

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
};

} // namespace ZVCore
