#pragma once

#include "zvcore/model/softwarelists.h"

#include <QByteArray>
#include <QCborValue>
#include <QVector>

class QCborStreamWriter;

// Conversions between the catalogue objects and their CBOR form
// (zvcore/net/protocol.h). Decoders return null for anything malformed.
namespace ZVNet {

void writeCategories(QCborStreamWriter& writer, const QList<ZVModel::SoftwareCategory*>& categories);
void writeSoftwares(QCborStreamWriter& writer, const QList<ZVModel::Software*>& softwares);
ZVModel::SoftwareCategories* readCategories(const QCborValue& value);
ZVModel::Softwares* readSoftwares(const QCborValue& value);

// The CBOR data items of data from offset on, each complete; false when an
// item is malformed or cut short.
bool readSequence(const QByteArray& data, int offset, QVector<QCborValue>* items);

} // namespace ZVNet
