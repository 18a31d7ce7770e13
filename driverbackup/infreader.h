#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Looks up one entry of an INF file held in memory. The text is decoded by
// its byte-order mark (UTF-8 or UTF-16), otherwise as UTF-8; section and
// entry names match without regard to case; ";" starts a comment outside
// double quotes, and a value in double quotes loses them. key is
// "Section/Entry". Returns a null string when the entry is absent.
QString infValue(const QByteArray& content, const QString& key);

// The entry names of the sections called section, or section followed by a
// "." and a platform ("SourceDisksFiles.amd64"), in file order, each once.
QStringList infSectionEntries(const QByteArray& content, const QString& section);
