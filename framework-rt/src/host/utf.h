// UTF-16 paths for the platform's file functions, built from UTF-8 pieces.
#pragma once

#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

// Appends UTF-8 text as UTF-16 (invalid bytes become U+FFFD).
void append_utf16(U16String& out, std::string_view utf8);
U16String utf16(std::string_view utf8);
// Appends UTF-16 as UTF-8 (unpaired surrogates become U+FFFD).
void append_utf8(String& out, std::u16string_view utf16);

}  // namespace korvex
