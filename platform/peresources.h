#pragma once

// Resources of Windows programs and libraries (PE files): the kind of
// program, the fixed version information and the icons.

#include <QByteArray>
#include <QString>

namespace Platform {

// The kind of program a PE file holds, from its file header.
enum class PeMachine { NotPe, X86, X64, Other };

// X86 for a 32-bit x86 program, X64 for a 64-bit one, Other for any other
// machine; NotPe for anything that is not a PE file (an MSI package among
// them) or cannot be read.
PeMachine peMachine(const QString& path);

// "a.b.c.d" of the file version in the fixed version information; empty for
// a file without one or anything that is not a PE file.
QString peFileVersion(const QString& path);

// The number of icons (icon groups) in the file; 0 when none or not a PE file.
int peIconCount(const QString& path);

// Icon number index, in the order Windows counts them, as the bytes of an
// ICO file holding the images of that icon (each once, however often the
// icon names it, and at most 64); empty when there is none.
QByteArray peIconAsIco(const QString& path, int index);

} // namespace Platform
