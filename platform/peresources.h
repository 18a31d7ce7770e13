#pragma once

// Resources of Windows programs and libraries (PE files): the fixed version
// information and the icons.

#include <QByteArray>
#include <QString>

namespace Platform {

// "a.b.c.d" of the file version in the fixed version information; empty for
// a file without one or anything that is not a PE file.
QString peFileVersion(const QString& path);

// The number of icons (icon groups) in the file; 0 when none or not a PE file.
int peIconCount(const QString& path);

// Icon number index, in the order Windows counts them, as the bytes of an
// ICO file holding every image of that icon; empty when there is none.
QByteArray peIconAsIco(const QString& path, int index);

} // namespace Platform
