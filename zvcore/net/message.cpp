#include "zvcore/net/message.h"

#include "zvcore/net/catalogueformat.h"
#include "zvcore/net/protocol.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QtEndian>

#include <memory>

namespace ZVModel {

namespace {

void writeParameter(QCborStreamWriter& writer, const Base* value)
{
    if (auto* categories = qobject_cast<const SoftwareCategories*>(value))
        ZVNet::writeCategories(writer, categories->value());
    else if (auto* softwares = qobject_cast<const Softwares*>(value))
        ZVNet::writeSoftwares(writer, softwares->value());
    else
        writer.append(QCborSimpleType::Undefined);
}

// Reads the parameter at data's front as the message type says; *used gets
// its length, *value stays null for an absent key. False when malformed or
// over a limit.
bool readParameter(qint32 type, int key, const QByteArray& data, std::unique_ptr<Base>* value, qint64* used)
{
    if ((type == ZVNet::SoftwareListReply && key == 0) || (type == ZVNet::CategoryListReply && key == 1)) {
        value->reset(ZVNet::readSoftwares(data.constData(), data.size(), used));
        return bool(*value);
    }
    // Checked first, so the stream reader below only ever sees one item
    // whose strings lie within its bytes.
    qint64 itemSize = 0;
    if (!ZVNet::wellFormedItem(data.constData(), data.size(), &itemSize) || itemSize <= 0)
        return false;
    QCborStreamReader reader(QByteArray::fromRawData(data.constData(), int(itemSize)));
    if (reader.type() == QCborStreamReader::SimpleType && reader.toSimpleType() == QCborSimpleType::Undefined) {
        reader.next();
    } else if (type == ZVNet::CategoryListReply && key == 0) {
        value->reset(ZVNet::readCategories(reader));
        if (!*value)
            return false;
    } else {
        // Checked, never built: kept as its bytes, it costs its size.
        if (itemSize > ZVNet::MaxRawParameterSize)
            return false;
        // A copy of its own: data only borrows the message's buffer.
        value->reset(RawParameter::fromEncoded(QByteArray(data.constData(), int(itemSize))));
        *used = itemSize;
        return true;
    }
    *used = reader.currentOffset();
    return reader.lastError() == QCborError::NoError && *used > 0 && *used <= itemSize;
}

bool requiresList(qint32 type)
{
    return type == ZVNet::CategoryListReply || type == ZVNet::SoftwareListReply;
}

} // namespace

Message::Message(QObject* parent)
    : QObject(parent)
    , m_parameters(new Parameters(this))
{
}

Message::Message(int type, QObject* parent)
    : Message(parent)
{
    this->type = type;
}

Message::~Message() = default;

QByteArray Message::bytes() const
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<qint32>(type, out.data());
    const QList<int> keys = m_parameters->keys();
    const int count = keys.isEmpty() ? 0 : keys.last() + 1;
    for (int key = 0; key < count; ++key) {
        // A writer per item (each parameter is a top-level item of its own),
        // into a buffer of its own: the writer starts at the array's front.
        const Base* value = m_parameters->value(key);
        if (auto* raw = qobject_cast<const RawParameter*>(value)) {
            out.append(raw->encoded());
            continue;
        }
        QByteArray item;
        QCborStreamWriter writer(&item);
        if (value)
            writeParameter(writer, value);
        else
            writer.append(QCborSimpleType::Undefined);
        out.append(item);
    }
    return out;
}

bool Message::fromBytes(const QByteArray& data)
{
    if (data.size() < 4)
        return false;
    const qint32 newType = qFromBigEndian<qint32>(data.constData());

    std::unique_ptr<Parameters> parameters(new Parameters());
    int offset = 4;
    for (int key = 0; offset < data.size(); ++key) {
        if (key >= ZVNet::MaxParameters)
            return false;
        // A reader stops after one top-level item: one per parameter.
        const QByteArray rest = QByteArray::fromRawData(data.constData() + offset, data.size() - offset);
        qint64 used = 0;
        std::unique_ptr<Base> value;
        if (!readParameter(newType, key, rest, &value, &used))
            return false;
        offset += int(used);
        if (value)
            parameters->insert(key, value.release());
    }
    if (requiresList(newType) && !parameters->contains(0))
        return false;
    type = newType;
    setParameters(parameters.release());
    return true;
}

void Message::setParameters(Parameters* parameters)
{
    if (parameters == m_parameters)
        return;
    delete m_parameters;
    m_parameters = parameters ? parameters : new Parameters();
    m_parameters->setParent(this);
}

} // namespace ZVModel
