/*
 * Checks characters against what a Windows file name can hold and rewrites a name so that it fits.
 */
#include "windowsname.h"

namespace ZVCore {

bool isWindowsNameChar(QChar c)
{
    if (c.category() == QChar::Other_Control)
        return false;
    switch (c.unicode()) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
    default:
        return true;
    }
}

QString windowsNameChars(QString name)
{
    // name is a copy, so edits through the reference leave the caller's string as it was.
    for (QChar& c : name) {
        if (!isWindowsNameChar(c))
            c = QLatin1Char('_');
    }
    return name;
}

} // namespace ZVCore
