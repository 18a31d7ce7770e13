#pragma once

// The registry, read-only, over the registry files of a Wine prefix:
// "system.reg" is HKEY_LOCAL_MACHINE, "user.reg" HKEY_CURRENT_USER, and
// HKEY_CLASSES_ROOT is HKCU\Software\Classes over HKLM\Software\Classes.

#include <QString>
#include <QStringList>

#include <cstdint>

// Handle type of a registry hive, as callers of the registry helpers spell it.
struct HKEY__;
typedef HKEY__* HKEY;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

namespace Platform {

// $WINEPREFIX, or ~/.wine when it is not set.
QString winePrefix();

// The file in the prefix that a Windows path names: "C:\Program Files\x.exe"
// (any letter case, "\" or "/") gives <prefix>/dosdevices/c:/Program Files/x.exe,
// each part matched without regard to case against what is on disk. A path
// that is not a drive path ("/usr/bin/x", "x.exe") comes back unchanged.
QString hostPathForWindowsPath(const QString& windowsPath);

// A path on this machine below the prefix ("<prefix>/dosdevices/c:/windows/INF")
// with each part matched without regard to case against what is on disk,
// as Windows would find it (Wine writes "windows/inf"). A part not found
// keeps its spelling, and so do the parts after it. Paths outside the
// prefix come back unchanged.
QString prefixPathWithoutCase(const QString& path);

// The registry operations. nativeView true reads the path as given; false
// reads the 32-bit view, which on a win64 prefix moves HKLM "Software\X" to
// "Software\Wow6432Node\X". Problems met while reading a registry file
// (cut off, damaged) are appended to *problems, once per read of the file.
// As on Windows, HKLM "SYSTEM\CurrentControlSet" and the numbered set that
// "SYSTEM\Select\Current" names ("ControlSet001") are one tree: Wine keeps
// them apart, so both are read, the numbered set's keys and values first.

// Direct subkeys, sorted without regard to case; empty for a missing key.
QStringList registrySubkeys(HKEY hive, const QString& path, bool nativeView, QStringList* problems = nullptr);

// A string as stored (not expanded), a DWORD or QWORD as decimal text, other
// data as lowercase hex. Null for a missing key or value; an empty value is
// empty but not null. valueName "" or "@" is the key's default value.
QString registryValue(HKEY hive, const QString& path, const QString& valueName, bool nativeView,
                      QStringList* problems = nullptr);

// True when the prefix is a 64-bit one ("#arch=win64" in system.reg).
bool registryIsWin64(QStringList* problems = nullptr);

} // namespace Platform
