#include "zvcore/net/message.h"

#include "zvcore/net/catalogueformat.h"
#include "zvcore/net/protocol.h"

#include <QCborStreamWriter>
#include <QtEndian>

namespace ZVModel {

namespace {

void writeParameter(QCborStreamWriter& writer, const Base* value)
{
    if (auto* categories = qobject_cast<const SoftwareCategories*>(value))
        ZVNet::writeCategories(writer, categories->value());
    else if (auto* softwares = qobject_cast<const Softwares*>(value))
        ZVNet::writeSoftwares(writer, softwares->value());
    else if (auto* raw = qobject_cast<const RawParameter*>(value))
        raw->value().toCbor(writer);
    else
        writer.append(QCborSimpleType::Undefined);
}

// The meaning a message type gives a parameter; null when malformed.
Base* readParameter(qint32 type, int key, const QCborValue& value)
{
    if (key == 0 && type == ZVNet::CategoryListReply)
        return ZVNet::readCategories(value);
    if (key == 0 && type == ZVNet::SoftwareListReply)
        return ZVNet::readSoftwares(value);
    return new RawParameter(value);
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
        QByteArray item;
        QCborStreamWriter writer(&item);
        const Base* value = m_parameters->value(key);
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

    QVector<QCborValue> items;
    if (!ZVNet::readSequence(data, 4, &items))
        return false;

    auto* parameters = new Parameters();
    for (int key = 0; key < items.size(); ++key) {
        if (items.at(key).isUndefined())
            continue;
        Base* value = readParameter(newType, key, items.at(key));
        if (!value) {
            delete parameters;
            return false;
        }
        parameters->insert(key, value);
    }
    if (requiresList(newType) && !parameters->contains(0)) {
        delete parameters;
        return false;
    }
    type = newType;
    setParameters(parameters);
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
