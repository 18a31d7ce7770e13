// The content site's request head and Range header.
#include "fuzzcheck.h"
#include "peers/platformserver/contentrequest.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray received = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    ContentRequest::Head head;
    const ContentRequest::Result result = ContentRequest::parseHead(received, &head);
    if (result == ContentRequest::TooLarge)
        FUZZ_CHECK(received.size() > ContentRequest::MaxHead);
    // The Range header of the head, or the whole input as one.
    const QByteArray range = result == ContentRequest::Complete ? head.range : received;
    for (const qint64 total : {qint64(0), qint64(1), qint64(1000), qint64(1) << 40}) {
        qint64 first = -1, last = -1;
        bool satisfiable = true;
        if (!ContentRequest::parseRange(range, total, &first, &last, &satisfiable) || !satisfiable)
            continue;
        // A range that is served lies inside the file.
        FUZZ_CHECK(0 <= first && first <= last && last < total);
    }
    return 0;
}
