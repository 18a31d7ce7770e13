#pragma once

#include <string>

// Wide text to the narrow encoding of the platform (UTF-8 here) and back.
// Neither throws: a lone surrogate or a value that is no character becomes
// U+FFFD, and so does every invalid UTF-8 sequence.
std::string toNarrow(const std::wstring& text);
std::wstring toWide(const std::string& text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);
