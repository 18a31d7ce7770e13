#pragma once

#include <QByteArray>
#include <QString>

// A message between two starts of one program: a 32-bit big-endian length,
// then that many bytes of UTF-8 text (zero bytes included).
namespace SingleInstanceMessage {

constexpr quint32 MaxLength = 1024 * 1024;

QByteArray frame(const QString& message);

enum Result {
    NeedMore, // the bytes so far hold no whole message
    Complete, // *message holds it
    TooLong,  // the declared length is over MaxLength
};

// Reads the message at the front of the received bytes.
Result read(const QByteArray& received, QString* message);

} // namespace SingleInstanceMessage
