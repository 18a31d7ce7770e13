/*
 * Frames messages for a byte stream: frame puts the message's length before it as a 4-byte
 * big-endian word, and FrameReader collects received bytes with append, then next cuts whole
 * messages off the front by moving m_pos. Call next after each append until it returns NeedMore.
 */
#include "zvcore/net/framing.h"

#include <QtEndian>

namespace ZVNet {

QByteArray frame(const QByteArray& message)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(message.size()), out.data());
    out.append(message);
    return out;
}

FrameReader::FrameReader(quint32 maxSize)
    : m_maxSize(maxSize)
{
}

void FrameReader::append(const QByteArray& data)
{
    // Drop what has been handed out before the buffer grows again.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data);
}

FrameReader::Result FrameReader::next(QByteArray* message)
{
    const int available = m_buffer.size() - m_pos;
    if (available < 4)
        return NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_pos);
    // The length counts only the message's bytes, and a message holds at least its 4-byte type
    // word.
    if (length < 4 || length > m_maxSize)
        return Invalid;
    // available is at least 4 here, so this cannot go negative.
    if (quint32(available - 4) < length)
        return NeedMore;
    *message = m_buffer.mid(m_pos + 4, int(length));
    m_pos += 4 + int(length);
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return Complete;
}

void FrameReader::clear()
{
    m_buffer.clear();
    m_pos = 0;
}

} // namespace ZVNet
