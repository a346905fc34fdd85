// UTF-8 and UTF-16 conversions: the platform's paths and names are UTF-16, our texts UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

// Decodes the character at byte `i` and moves `i` past it; a byte that starts no valid UTF-8
// character gives U+FFFD and moves one byte.
std::uint32_t decode_utf8(std::string_view utf8, std::size_t& i);
// Appends one code point as UTF-8.
void append_utf8_codepoint(String& out, std::uint32_t cp);
// Appends UTF-8 text as UTF-16 (each invalid byte becomes U+FFFD).
void append_utf16(U16String& out, std::string_view utf8);
U16String utf16(std::string_view utf8);
// Appends UTF-16 as UTF-8 (unpaired surrogates become U+FFFD).
void append_utf8(String& out, std::u16string_view utf16);

}  // namespace korvex
