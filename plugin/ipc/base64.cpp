/*
 * Encodes each 3-byte group as four characters of the alphabet and decodes by gathering 6-bit
 * values into 24-bit groups. base64Index maps characters back for the decoder.
 */
#include "plugin/ipc/base64.h"

namespace {

// '=' sits at index 64, matching base64Index. The encoder masks with 63, so it never picks '='
// from this table and writes the padding as literals.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

} // namespace

int base64Index(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return 64;
    return -1;
}

std::string base64Encode(const unsigned char* bytes, std::size_t length)
{
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // For example, "Man" (0x4D 0x61 0x6E) gives v = 0x4D616E. Its four 6-bit parts 19, 22, 5
        // and 46 give "TWFu".
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=".
    const std::size_t rest = length - i;
    if (rest == 1) {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64Decode(const char* text, std::size_t length)
{
    std::string out;
    out.reserve(length / 4 * 3 + 2);
    unsigned acc = 0;
    int count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int v = base64Index(text[i]);
        if (v < 0)
            continue;
        if (v == 64)
            break;
        acc = (acc << 6) | static_cast<unsigned>(v);
        // Four characters carry 24 bits, which are exactly three bytes.
        if (++count == 4) {
            out += static_cast<char>((acc >> 16) & 0xFF);
            out += static_cast<char>((acc >> 8) & 0xFF);
            out += static_cast<char>(acc & 0xFF);
            acc = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the top 8 make a byte. "TQ" gives acc =
    // 19*64+16 = 1232, and 1232>>4 = 77, which is 'M'. Three leftover characters hold 18 bits,
    // whose top 16 give two bytes.
    if (count == 2) {
        out += static_cast<char>((acc >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((acc >> 10) & 0xFF);
        out += static_cast<char>((acc >> 2) & 0xFF);
    }
    return out;
}
