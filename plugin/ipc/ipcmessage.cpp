/*
 * Builds outgoing lines and parses incoming ones. Outgoing info is escaped, wrapped in fixed JSON,
 * base64-encoded and ended with "\n". Incoming bytes go through splitLines, which cuts them at
 * "\n" and hands each complete line to decodeLine. The caller must keep pending and discarding
 * between calls on the same stream, because partial lines and drops span reads.
 */
#include "plugin/ipc/ipcmessage.h"

#include "plugin/ipc/base64.h"
#include "plugin/ipc/textconv.h"

#include <cstring>

namespace IPCMessage {

std::string escapeJsonString(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    // Cleaning the text first means bytes of 0x80 and above are valid UTF-8 and can be copied
    // unchanged.
    const std::string clean = validUtf8(text);
    std::string out;
    out.reserve(clean.size() + 8);
    for (const char ch : clean) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string jsonText(const std::string& info, unsigned type)
{
    // For example, info a"b with type 5 gives {"message":{"info":"a\"b"},"type":5}.
    return "{\"message\":{\"info\":\"" + escapeJsonString(info) + "\"},\"type\":" + std::to_string(type) + "}";
}

std::string line(const std::string& info, unsigned type)
{
    const std::string json = jsonText(info, type);
    return base64Encode(reinterpret_cast<const unsigned char*>(json.data()), json.size()) + "\n";
}

std::string decodeLine(const char* text, std::size_t length)
{
    std::string bytes = base64Decode(text, length);
    // Whatever follows an embedded zero byte is dropped.
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    return bytes;
}

void splitLines(std::string& pending, bool& discarding, const char* data, std::size_t size,
                std::vector<std::string>& lines, std::size_t maxLine)
{
    std::size_t pos = 0;
    while (pos < size) {
        const void* hit = std::memchr(data + pos, '\n', size - pos);
        const std::size_t end = hit ? static_cast<const char*>(hit) - data : size;
        const std::size_t piece = end - pos;
        if (!discarding) {
            // Pending and the new piece are measured together, so a line split across reads is
            // judged whole. With maxLine 10, 6 pending bytes plus a 5-byte piece make 11, and the
            // line is dropped.
            if (pending.size() + piece > maxLine) {
                // Too long to be a message: drop it up to its "\n".
                pending.clear();
                pending.shrink_to_fit();
                discarding = true;
            } else if (hit && pending.empty()) {
                lines.push_back(decodeLine(data + pos, piece));
            } else {
                pending.append(data + pos, piece);
                if (hit) {
                    lines.push_back(decodeLine(pending.data(), pending.size()));
                    pending.clear();
                }
            }
        }
        // With no newline left, the rest stays pending, or keeps being discarded, until the next
        // call.
        if (!hit)
            break;
        // A newline ends any drop, so the next line starts fresh.
        discarding = false;
        pos = end + 1;
    }
}

} // namespace IPCMessage
