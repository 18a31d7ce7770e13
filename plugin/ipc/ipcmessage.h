#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The local service's line format: one message per line, base64 of a UTF-8
// JSON text, then "\n".
namespace IPCMessage {

enum Type : unsigned {
    ProductIds = 4,
    User = 5,
};

// A line longer than this (without its "\n") is dropped whole.
constexpr std::size_t MaxLineBytes = 1024 * 1024;

// The text as a JSON string body (no quotes). Invalid UTF-8 becomes U+FFFD so
// the JSON stays valid.
std::string escapeJsonString(const std::string& text);

// {"message":{"info":"<info>"},"type":<type>}
std::string jsonText(const std::string& info, unsigned type);

// The framed line for the pipe, "\n" included.
std::string line(const std::string& info, unsigned type);

// A received line (without "\n") decoded and cut at its first zero byte.
std::string decodeLine(const char* text, std::size_t length);

// Adds received bytes to the pending ones and appends every line they
// complete, decoded, to lines. Bytes after the last "\n" stay pending. A
// line that grows past maxLine is dropped up to its "\n" (discarding says a
// drop is under way).
void splitLines(std::string& pending, bool& discarding, const char* data, std::size_t size,
                std::vector<std::string>& lines, std::size_t maxLine = MaxLineBytes);

} // namespace IPCMessage
