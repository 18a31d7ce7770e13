#include "zvcore/net/parameters.h"

namespace ZVModel {

RawParameter::RawParameter(const QCborValue& value, QObject* parent)
    : Base(parent)
    , m_value(value)
{
}

RawParameter::~RawParameter() = default;

RawParameter* RawParameter::clone(QObject* parent) const
{
    return new RawParameter(m_value, parent);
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
    if (previous == value)
        return;
    delete previous;
    value->setParent(this);
    m_values.insert(key, value);
}

Base* Parameters::take(int key)
{
    Base* value = m_values.take(key);
    if (value)
        value->setParent(nullptr);
    return value;
}

} // namespace ZVModel
