#pragma once

#include <QChar>
#include <QString>

namespace ZVCore {

// What a Windows file name can hold: no control character (C0, DEL or C1)
// and none of \ / : * ? " < > |. Names the programs give files that a
// Windows program may have to open (packages, icons, driver backups) keep
// to it.
bool isWindowsNameChar(QChar c);

// name with every character a Windows file name cannot hold made "_".
QString windowsNameChars(QString name);

} // namespace ZVCore
