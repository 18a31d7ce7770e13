#pragma once

// What the status bar says of an uninstall that left the program installed,
// and its removal once the uninstall page shows a new list.

#include <QString>

// An uninstaller that could not be started: its file name after
// "卸载程序启动失败: ", as the installer queue says its own.
QString uninstallerFailedText(const QString& program);

// A 32-bit uninstaller where the Windows-program runner runs only 64-bit
// programs, in the words the installer queue uses for its installers.
QString uninstallerCannotRunText(const QString& program);

// An uninstaller that ran and ended with the program still installed
// (cancelled, failed, or an MSI maintenance that removed nothing).
QString stillInstalledText(const QString& name);

// GUI thread only. Shows text in the status bar as an uninstall's.
void showUninstallStatus(const QString& text);
// GUI thread only. Empties the status bar when it still shows the last
// uninstall text; anything said since stays.
void clearUninstallStatus();
