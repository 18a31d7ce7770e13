#pragma once

#include "zvcore/net/protocol.h"

#include <QByteArray>

namespace ZVNet {

// The length word and the message's bytes, as they go on the socket.
QByteArray frame(const QByteArray& message);

// Cuts a received byte stream into messages.
class FrameReader
{
public:
    enum Result {
        NeedMore, // no complete message yet
        Complete, // *message holds the next one
        Invalid,  // a length outside 4 .. the limit: the stream cannot go on
    };

    explicit FrameReader(quint32 maxSize = MaxMessageSize);

    void append(const QByteArray& data);
    Result next(QByteArray* message);
    void clear();
    qint64 buffered() const { return m_buffer.size() - m_pos; }

private:
    quint32 m_maxSize;
    QByteArray m_buffer;
    int m_pos = 0;
};

} // namespace ZVNet
