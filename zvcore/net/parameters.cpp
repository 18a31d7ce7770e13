/*
 * Holds a message's parameters as owned Base objects under keys of 0 or above, one per key.
 * RawParameter keeps a CBOR item as its encoded bytes and decodes them only when value() is
 * called, so copying one just copies the bytes.
 */
#include "zvcore/net/parameters.h"

namespace ZVModel {

RawParameter::RawParameter(const QCborValue& value, QObject* parent)
    : Base(parent)
    , m_encoded(QCborValue(value).toCbor())
{
}

RawParameter::~RawParameter() = default;

RawParameter* RawParameter::fromEncoded(const QByteArray& cbor, QObject* parent)
{
    // The placeholder value is overwritten at once, so the given bytes are kept exactly as they
    // came instead of being decoded and encoded again.
    auto* raw = new RawParameter(QCborValue(), parent);
    raw->m_encoded = cbor;
    return raw;
}

RawParameter* RawParameter::clone(QObject* parent) const
{
    return fromEncoded(m_encoded, parent);
}

QCborValue RawParameter::value() const
{
    return QCborValue::fromCbor(m_encoded);
}

Parameters::Parameters(QObject* parent)
    : QObject(parent)
{
}

Parameters::~Parameters() = default;

void Parameters::insert(int key, Base* value)
{
    Q_ASSERT(key >= 0);
    if (key < 0 || !value)
        return;
    Base* previous = m_values.value(key);
    // Inserting the pointer already stored returns here; going on would delete the value that is
    // being stored.
    if (previous == value)
        return;
    delete previous;
    value->setParent(this);
    m_values.insert(key, value);
}

Base* Parameters::take(int key)
{
    Base* value = m_values.take(key);
    // Clearing the parent stops this object's destruction from also deleting a value the caller
    // now owns.
    if (value)
        value->setParent(nullptr);
    return value;
}

} // namespace ZVModel
