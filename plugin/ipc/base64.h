#pragma once

#include <cstddef>
#include <string>

// Standard base64 with "=" padding.
std::string base64Encode(const unsigned char* bytes, std::size_t length);

// Decoding is lenient, since it reads whatever the service sends: characters
// outside the alphabet (a CR, say) are skipped, the first "=" ends the data,
// a final group of 2 or 3 characters gives 1 or 2 bytes and a lone final
// character gives nothing.
std::string base64Decode(const char* text, std::size_t length);

// Position of c in "A-Za-z0-9+/=": 0 to 63, 64 for "=", -1 outside it.
int base64Index(char c);
