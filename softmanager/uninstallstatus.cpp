/*
 * Builds the status-bar texts for an uninstaller that could not start, could not run or left the
 * program installed, and shows them, remembering the last one so that clearing touches only that
 * text.
 */
#include "uninstallstatus.h"

#include "statusbar.h"

namespace {

QString lastShown; // GUI thread only

// The file name alone, as Windows or this machine writes the path.
QString fileName(const QString& program)
{
    // The later separator wins; with neither, -1 + 1 keeps the whole text, and "C:\a/b.exe" gives
    // "b.exe".
    const int slash = qMax(program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/')));
    return program.mid(slash + 1);
}

} // namespace

QString uninstallerFailedText(const QString& program)
{
    return QStringLiteral("卸载程序启动失败: ") + fileName(program);
}

QString uninstallerCannotRunText(const QString& program)
{
    return QStringLiteral("%1 是32位Windows卸载程序，本系统不能运行32位Windows程序").arg(fileName(program));
}

QString stillInstalledText(const QString& name)
{
    return QStringLiteral("软件仍未卸载: ") + name;
}

void showUninstallStatus(const QString& text)
{
    if (!statusBar)
        return;
    statusBar->setText(text);
    lastShown = text;
}

void clearUninstallStatus()
{
    if (statusBar && !lastShown.isEmpty() && statusBar->text() == lastShown)
        statusBar->setText(QString());
    lastShown.clear();
}
