// The socket's byte stream cut into messages, arriving in pieces.
#include "fuzzcheck.h"
#include "zvcore/net/framing.h"
#include "zvcore/net/message.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the piece size, so arrivals split anywhere.
    const size_t piece = 1 + data[0] % 64;
    // A small limit as well as the real one, so that both paths are reached.
    ZVNet::FrameReader reader(data[1] & 1 ? ZVNet::MaxMessageSize : 4096);
    data += 2;
    size -= 2;
    qint64 consumed = 0;
    for (size_t pos = 0; pos < size; pos += piece) {
        const size_t n = qMin(piece, size - pos);
        reader.append(QByteArray(reinterpret_cast<const char*>(data + pos), int(n)));
        consumed += qint64(n);
        for (;;) {
            QByteArray bytes;
            const ZVNet::FrameReader::Result result = reader.next(&bytes);
            if (result == ZVNet::FrameReader::NeedMore)
                break;
            if (result == ZVNet::FrameReader::Invalid)
                return 0;
            FUZZ_CHECK(bytes.size() >= 4);
            consumed -= 4 + bytes.size();
            ZVModel::Message message;
            message.fromBytes(bytes);
        }
        FUZZ_CHECK(reader.buffered() == consumed);
    }
    return 0;
}
