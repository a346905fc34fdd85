// Typed readers of one setting's value text, shared by the framework's settings and a mod's own:
// booleans, integers and finite numbers. Pure; safe for untrusted text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex {

// Typed value readers (the text is trimmed first); none for a bad value.
std::optional<bool> read_bool_setting(std::string_view text);
// "_" removed; "0x"/"0X" hexadecimal (at most 16 digits) or decimal; one leading "+".
std::optional<std::uint64_t> read_integer_setting(std::string_view text);
// A finite decimal floating-point number.
std::optional<double> read_number_setting(std::string_view text);

}  // namespace korvex
