// The catalogue message as it comes from the server or the cache.
#include "fuzzcheck.h"
#include "zvcore/net/message.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    ZVModel::Message message;
    if (!message.fromBytes(bytes))
        return 0;
    // What was read can be written and read again, to the same bytes.
    const QByteArray written = message.bytes();
    ZVModel::Message again;
    FUZZ_CHECK(again.fromBytes(written));
    FUZZ_CHECK(again.type == message.type);
    FUZZ_CHECK(again.bytes() == written);
    return 0;
}
