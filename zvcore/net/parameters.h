#pragma once

#include "zvcore/model/base.h"

#include <QCborValue>
#include <QMap>

namespace ZVModel {

// A parameter kept as the CBOR value it arrived as (messages whose type
// gives it no meaning here).
class RawParameter : public Base
{
    Q_OBJECT
public:
    explicit RawParameter(const QCborValue& value = QCborValue(), QObject* parent = nullptr);
    ~RawParameter() override;

    RawParameter* clone(QObject* parent = nullptr) const override;

    QCborValue value() const { return m_value; }

private:
    QCborValue m_value;
};

// The parameters of a message by int key. Owns its values.
class Parameters : public QObject
{
    Q_OBJECT
public:
    explicit Parameters(QObject* parent = nullptr);
    ~Parameters() override;

    // Null when the key is absent.
    Base* value(int key) const { return m_values.value(key); }
    // Null when the key is absent or holds another kind of value.
    template <typename T>
    T* value(int key) const
    {
        return qobject_cast<T*>(value(key));
    }

    bool contains(int key) const { return m_values.contains(key); }
    QList<int> keys() const { return m_values.keys(); }
    int size() const { return m_values.size(); }

    // Takes ownership; a value already under the key is deleted. Keys are
    // positions in the message, so they must be 0 or above.
    void insert(int key, Base* value);
    // Gives up ownership of the value (null when absent).
    Base* take(int key);

private:
    QMap<int, Base*> m_values;
};

} // namespace ZVModel

using ZVModel::Parameters;
