/*
 * Converts between UTF-8 strings and wide strings with the utf8 library. Invalid input in either
 * direction becomes U+FFFD, so the results are always valid.
 */
#include "plugin/ipc/textconv.h"

#include <cstdint>
#include <iterator>
#include <utf8.h>

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool isCharacter(std::uint32_t c)
{
    // Unicode scalar values only: surrogates and anything above 0x10FFFF fail.
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

} // namespace

std::string validUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(out), kReplacement);
    return out;
}

std::string toNarrow(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size() * 2 + 1);
    auto it = std::back_inserter(out);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        // wchar_t may hold UTF-16 pairs when text came from a 16-bit source.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const auto low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // The unchecked append is used because isCharacter has already screened the value.
        it = utf8::unchecked::append(isCharacter(c) ? c : kReplacement, it);
    }
    return out;
}

std::wstring toWide(const std::string& text)
{
    // Cleaned first, because utf8::unchecked::next expects well-formed input.
    const std::string clean = validUtf8(text);
    std::wstring out;
    out.reserve(clean.size() + 1);
    for (auto it = clean.begin(); it != clean.end();)
        out += static_cast<wchar_t>(utf8::unchecked::next(it));
    return out;
}
