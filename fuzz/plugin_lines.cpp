// The local service's lines as the plug-in's reader receives them.
#include "fuzzcheck.h"
#include "plugin/ipc/ipcmessage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t piece = 1 + data[0] % 128;
    // A short line limit too, so that dropping long lines is reached.
    const size_t maxLine = data[1] & 1 ? IPCMessage::MaxLineBytes : 1 + data[1] % 64;
    const char* text = reinterpret_cast<const char*>(data + 2);
    size -= 2;
    std::string pending;
    bool discarding = false;
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < size; pos += piece) {
        IPCMessage::splitLines(pending, discarding, text + pos, std::min(piece, size - pos), lines, maxLine);
        FUZZ_CHECK(pending.size() <= maxLine);
        FUZZ_CHECK(pending.find('\n') == std::string::npos);
    }
    // A decoded line is base64's output, cut at its first zero byte.
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find('\0') == std::string::npos);
        FUZZ_CHECK(line.size() <= maxLine);
    }
    return 0;
}
