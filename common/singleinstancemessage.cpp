#include "common/singleinstancemessage.h"

#include <QtEndian>

namespace SingleInstanceMessage {

QByteArray frame(const QString& message)
{
    const QByteArray payload = message.toUtf8();
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

Result read(const QByteArray& received, QString* message)
{
    if (received.size() < 4)
        return NeedMore;
    const quint32 length = qFromBigEndian<quint32>(received.constData());
    if (length > MaxLength)
        return TooLong;
    if (quint32(received.size()) - 4 < length)
        return NeedMore;
    // The declared length, not up to the first zero byte.
    *message = QString::fromUtf8(received.constData() + 4, int(length));
    return Complete;
}

} // namespace SingleInstanceMessage
