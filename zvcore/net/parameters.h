#pragma once

#include "zvcore/model/base.h"

#include <QCborValue>
#include <QMap>

namespace ZVModel {

// A parameter kept as the CBOR item it arrived as (messages whose type
// gives it no meaning here). It holds the item's encoded bytes: a received
// one costs no more than its size, whatever it nests.
class RawParameter : public Base
{
    Q_OBJECT
public:
    explicit RawParameter(const QCborValue& value = QCborValue(), QObject* parent = nullptr);
    ~RawParameter() override;

    // Takes cbor as one well-formed CBOR item, unchecked (Message checks
    // what it receives).
    static RawParameter* fromEncoded(const QByteArray& cbor, QObject* parent = nullptr);

    RawParameter* clone(QObject* parent = nullptr) const override;

    // Built from the bytes on each call.
    QCborValue value() const;
    QByteArray encoded() const { return m_encoded; }

private:
    QByteArray m_encoded;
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
