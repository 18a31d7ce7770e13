#pragma once

#include "zvcore/model/softwarelists.h"

class QCborStreamReader;
class QCborStreamWriter;

// Conversions between the catalogue objects and their CBOR form
// (zvcore/net/protocol.h). The readers work on the stream itself, so that
// nothing larger than the objects is built, and stop at the limits there.
namespace ZVNet {

void writeCategories(QCborStreamWriter& writer, const QList<ZVModel::SoftwareCategory*>& categories);
void writeSoftwares(QCborStreamWriter& writer, const QList<ZVModel::Software*>& softwares);

// Read the list the reader stands on and move past it; null for anything
// malformed, cut short or over a limit.
ZVModel::SoftwareCategories* readCategories(QCborStreamReader& reader);
// Whether data's front holds one well-formed item, every string within the
// bytes and nesting within the skip limit; *used gets its length. Qt's stream
// reader sizes a string's buffer by the length it claims before it looks
// for the bytes, so nothing reaches it unchecked.
bool wellFormedItem(const char* data, qint64 size, qint64* used);
// The entry list at data's front, read from the bytes; *used gets its length.
ZVModel::Softwares* readSoftwares(const char* data, qint64 size, qint64* used);

} // namespace ZVNet
