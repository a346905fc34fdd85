// The two texture folders and the text conversions their paths need.
#pragma once

#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace neckties {

// Relative to the game folder, in the order they are searched.
inline constexpr std::string_view kTextureFolders[2] = {"\\mods\\ties", "\\mods\\korvex-neckties\\ties"};

// UTF-8 to UTF-16; each byte that does not start a valid, shortest-form sequence of a scalar
// value becomes U+FFFD. No terminating zero is added (U16String::c_str() has one).
korvex::U16String utf8_to_utf16(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
korvex::String utf16_to_utf8(std::u16string_view text);

}  // namespace neckties
