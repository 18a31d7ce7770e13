#pragma once

#include "zvcore/net/parameters.h"

#include <QByteArray>
#include <QObject>

namespace ZVModel {

// One message of the catalogue conversation; the layout is in
// zvcore/net/protocol.h.
class Message : public QObject
{
    Q_OBJECT
public:
    explicit Message(QObject* parent = nullptr);
    explicit Message(int type, QObject* parent = nullptr);
    ~Message() override;

    int type = 0;

    // The serialised message; its first four bytes are the type word.
    QByteArray bytes() const;
    // Replaces type and parameters with those read from data. On failure
    // (anything malformed, truncated or trailing) the message is left as it
    // was and false is returned.
    bool fromBytes(const QByteArray& data);

    // Never null; owned by the message.
    Parameters* parameters() const { return m_parameters; }
    // Takes ownership and deletes the previous parameters; null gives an
    // empty set.
    void setParameters(Parameters* parameters);

private:
    Parameters* m_parameters = nullptr;
};

} // namespace ZVModel

using ZVModel::Message;
