// The local service's lines as the software manager's pipe reader reads
// them: base64, then JSON.
#include "fuzzcheck.h"
#include "localsocket.h"

#include <QByteArray>

#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    // Odd first byte: the rest is the JSON text itself, so the JSON reader
    // sees the fuzzer's bytes; even: the rest is the line as received.
    const QByteArray line = data[0] & 1 ? rest.toBase64() : rest;
    int type = -1;
    QVariantMap message;
    message.insert(QStringLiteral("stale"), 1);
    LocalSocket::parseLine(line, &type, &message);
    // Every line gives a type and a message of its own, never what was there.
    FUZZ_CHECK(type != -1);
    FUZZ_CHECK(!message.contains(QStringLiteral("stale")));
    return 0;
}
