// Full Unicode upper-casing of UTF-8 text, for titles and the path line of the menu.
//
// Every character takes its full upper-case mapping from the Unicode Character Database (ß -> SS,
// ﬁ -> FI, ά -> Ά, я -> Я, ž -> Ž); language-specific rules (Turkish dotted i) are not applied.
// Bytes that are not valid UTF-8 become U+FFFD. Safe for any text; no allocation when `out`
// has room.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

void append_upper(String& out, std::string_view text);
String to_upper(std::string_view text);

// The upper case of one code point: writes up to three code points to `out`, returns how many.
int upper_codepoint(std::uint32_t cp, std::uint32_t out[3]);

}  // namespace korvex
