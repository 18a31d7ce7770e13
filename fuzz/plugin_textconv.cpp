// Text conversion between the page's wide text and UTF-8, both ways.
#include "fuzzcheck.h"
#include "plugin/ipc/textconv.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    const std::string valid = validUtf8(narrow);
    FUZZ_CHECK(validUtf8(valid) == valid);
    FUZZ_CHECK(toNarrow(toWide(narrow)) == valid);

    // The same bytes read as wide characters (any values, surrogates and
    // values past U+10FFFF included) always give valid UTF-8.
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    std::memcpy(&wide[0], data, wide.size() * sizeof(wchar_t));
    const std::string converted = toNarrow(wide);
    FUZZ_CHECK(validUtf8(converted) == converted);
    return 0;
}
