/*
 * Turns the text of one setting into a bool, an unsigned 64-bit integer or a finite double, and
 * gives no value unless the whole trimmed text fits the form. The readers share no state, so they
 * can be called in any order. The number readers check the grammar character by character, so
 * trailing junk is refused instead of being cut off.
 */
#include "framework-rt/src/config/setting_values.h"

#include <charconv>

#include "framework-rt/src/config/toml.h"
#include "framework-rt/src/host/memory.h"

namespace korvex {
namespace {

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<bool> read_bool_setting(std::string_view text) {
  const std::string_view t = trim_ascii_space(text);
  for (std::string_view w : {"1", "true", "yes", "on"})
    if (equal_ignoring_ascii_case(t, w)) return true;
  for (std::string_view w : {"0", "false", "no", "off"})
    if (equal_ignoring_ascii_case(t, w)) return false;
  return std::nullopt;
}

std::optional<std::uint64_t> read_integer_setting(std::string_view text) {
  const std::string_view trimmed = trim_ascii_space(text);
  // Digit groups may be separated by "_" anywhere.
  String digits;
  digits.reserve(trimmed.size());
  // The underscores go before the sign and prefix are looked at, so "1_000" reads as 1000, and "_"
  // alone becomes empty and is refused below.
  for (char c : trimmed)
    if (c != '_') digits += c;
  std::string_view t = digits;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  if (t.size() >= 2 && t[0] == '0' && lower(t[1]) == 'x') {
    t.remove_prefix(2);
    // Sixteen digits of four bits fill the 64-bit result exactly, so the shift below cannot lose
    // any. Leading zeros count towards the limit.
    if (t.empty() || t.size() > 16) return std::nullopt;
    for (char c : t) {
      const int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    return v;
  }
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With v =
    // 1844674407370955161, d = 5 still fits (18446744073709551615), while d = 6 lowers the bound
    // to 1844674407370955160 and is refused.
    if (v > (~std::uint64_t{0} - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<double> read_number_setting(std::string_view text) {
  std::string_view t = trim_ascii_space(text);
  // Plain decimal notation only: [sign] digits [. digits] [e [sign] digits], at least one digit
  // in the mantissa (no "inf", "nan" or hexadecimal forms).
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t mantissa = i;
  std::size_t mantissa_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissa_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissa_digits;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "." and "e5" stop here.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // std::from_chars takes no leading "+", so either sign is skipped and a minus is applied after
  // the conversion.
  const bool negative = mantissa > 0 && t[0] == '-';
  t.remove_prefix(mantissa);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (negative) v = -v;
  // Finite: from_chars reports overflow as out of range, so only a finite value gets here;
  // the comparison also keeps any NaN out.
  if (!(v == v) || v > 1.7976931348623157e308 || v < -1.7976931348623157e308) return std::nullopt;
  return v;
}

}  // namespace korvex
