// A message from a second start of the program, as the first one reads it.
#include "common/singleinstancemessage.h"
#include "fuzzcheck.h"

#include <QTextCodec>
#include <QtEndian>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray received = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString message;
    if (SingleInstanceMessage::read(received, &message) != SingleInstanceMessage::Complete)
        return 0;
    const int length = int(qFromBigEndian<quint32>(received.constData()));
    const QByteArray declared = received.mid(4, length);
    // Valid UTF-8 of the declared length arrives whole, zero bytes included.
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(declared.constData(), declared.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        FUZZ_CHECK(message.toUtf8() == declared);
    return 0;
}
