// Base64 as the plug-in reads it from the service and writes it back.
#include "fuzzcheck.h"
#include "plugin/ipc/base64.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string decoded = base64Decode(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(decoded.size() <= size * 3 / 4 + 3);

    // Any bytes survive encoding and decoding.
    const std::string encoded = base64Encode(data, size);
    FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    for (char c : encoded)
        FUZZ_CHECK(base64Index(c) >= 0);
    FUZZ_CHECK(base64Decode(encoded.data(), encoded.size()) == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
