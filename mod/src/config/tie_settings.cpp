/*
 * Converts tie presets to setting text and back. One table of suffixes drives both directions: a
 * suffix is turned into a Field by its position, and a switch on that Field picks the parser or
 * the formatter. Both read_tie_settings overloads feed read_all, which differs between them only
 * in how a key is looked up, and it hands each value found to apply_tie_setting. Key order matters
 * while reading, because some keys overwrite fields that later keys refine, and sanitising comes
 * after a preset's last key.
 */
#include "mod/src/config/tie_settings.h"

#include <charconv>
#include <limits>

#include "framework-rt/src/config/setting_values.h"
#include "framework-rt/src/config/settings_writer.h"
#include "framework-rt/src/log/format.h"

namespace neckties {

using korvex::String;
using korvex::Vec;

namespace {

// The enumerators stand in the same order as kTieSettingSuffixes, since field_of casts a table
// index straight to this type. Adding, removing or moving a suffix needs the same change here, or
// values land in the wrong field.
enum class Field : std::uint8_t {
  Enabled,
  Mode,
  Type,
  KnotStyle,
  Width,
  Length,
  Knot,
  OffsetFwd,
  OffsetUp,
  Tilt,
  Color,
  PrimaryRgb,
  AccentRgb,
  Pattern,
  Finish,
  CustomTex,
  NativeItem,
  NativeVariant,
  Engine,
};

// The match is exact, case included. For example "_width" is entry 4 of the table and so becomes
// Field::Width.
std::optional<Field> field_of(std::string_view suffix) {
  for (std::size_t i = 0; i < kTieSettingSuffixes.size(); ++i)
    if (kTieSettingSuffixes[i] == suffix) return static_cast<Field>(i);
  return std::nullopt;
}

// Byte length of the white-space character that `s` starts with, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
  // White space is recognised on its UTF-8 bytes. The two-byte cases are U+0085 and U+00A0; the
  // size checks keep b(1) and b(2) inside the view.
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (b(0) == 0xE2 && b(1) == 0x80 &&
        ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
      return 3;                                                  // U+2000..200A, U+2028, U+2029, U+202F
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Byte length of the white-space character that `s` ends with, or 0.
std::size_t trailing_space(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view tail = s.substr(s.size() - n);
    // The white space must fill the whole tail. With " a" the two-byte tail starts with a space of
    // length 1, not 2, so nothing is cut; testing only for non-zero would remove the "a" as well.
    if (leading_space(tail) == n) return n;
  }
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal number: an optional "+" and at least one digit, nothing else.
std::optional<std::uint64_t> parse_hex(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    // There is no overflow check, so more than 16 digits would wrap. The callers here pass at most
    // 2 or 8 characters, which fits: "FF" gives 15 * 16 + 15 = 255.
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void append_hex2(String& out, std::uint8_t v) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[v >> 4]);
  out.push_back(kDigits[v & 15]);
}

String rgb_text(const Rgb& c) {
  String out("#");
  for (std::uint8_t v : c) append_hex2(out, v);
  return out;
}

String item_text(std::uint32_t v) {
  String out;
  // Goes from the top byte down, so leading zeros are kept and the text always has eight digits:
  // 0x1A2B becomes "00001A2B".
  for (int shift = 24; shift >= 0; shift -= 8) append_hex2(out, static_cast<std::uint8_t>(v >> shift));
  return out;
}

// Widening a float to double is exact, so the rounding to `decimals` places works on the value the
// field really holds.
String fixed_text(float v, int decimals) {
  String out;
  korvex::append_fixed(out, static_cast<double>(v), decimals);
  return out;
}

// An identifier for an enumerated value, the table's first one for a value outside it (which
// reads back as that same first value).
template <class E>
String enum_text(E v, E first) {
  std::string_view id = identifier(v);
  if (id.empty()) id = identifier(first);
  return korvex::to_string(id);
}

// Setting words of the mod's own flags: exact case, trimmed.
std::optional<bool> read_strict_flag(std::string_view t) {
  // Only these spellings count. "True" or "On" gives no value, and the caller then leaves the flag
  // as it was.
  for (std::string_view w : {"1", "on", "yes", "true", "TRUE"})
    if (t == w) return true;
  for (std::string_view w : {"0", "no", "off", "false", "FALSE"})
    if (t == w) return false;
  return std::nullopt;
}

// Overwrites the field in every case: text that is not recognised stores the enumerator with value
// 0. This differs from read_float and read_optional, which keep the old value.
template <class E>
SettingOutcome read_enum(E& field, std::optional<E> parsed) {
  field = parsed.value_or(static_cast<E>(0));
  return parsed ? SettingOutcome::Applied : SettingOutcome::Fallback;
}

SettingOutcome read_float(float& field, std::string_view trimmed) {
  // "inf" and "nan" parse successfully, so they are stored and reported as Applied; no range is
  // checked at this point.
  std::optional<float> v = parse_setting_float(trimmed);
  if (!v) return SettingOutcome::Unchanged;
  field = *v;
  return SettingOutcome::Applied;
}

template <class T>
SettingOutcome read_optional(T& field, std::optional<T> v) {
  if (!v) return SettingOutcome::Unchanged;
  field = *v;
  return SettingOutcome::Applied;
}

std::optional<std::string_view> lookup(std::span<const TieSettingEntry> entries, std::string_view key) {
  // Walks backwards so that the last of several entries with the same key wins. The returned view
  // points into `entries`, which must outlive its use.
  for (std::size_t i = entries.size(); i-- > 0;)
    if (korvex::equal_ignoring_ascii_case(entries[i].key, key)) return std::string_view(entries[i].value);
  return std::nullopt;
}

// `find` maps a full key to an optional view of its value. An absent key gives none and its field
// is not touched, so `w` should already hold the values to keep.
template <class Lookup>
void read_all(WardrobeSettings& w, const Lookup& find) {
  if (std::optional<std::string_view> v = find(kAutoReapplyKey)) {
    if (std::optional<bool> b = korvex::read_bool_setting(trim_unicode_space(*v))) w.auto_reapply = *b;
  }
  // Same order as kTieSettingPrefixes, because one index selects both the prefix and the preset.
  TiePreset* presets[3] = {&w.jason, &w.lucia, &w.npc};
  String key;
  for (std::size_t i = 0; i < kTieSettingPrefixes.size(); ++i) {
    // The table order is part of the behaviour. "_type" installs a knot style before "_knot_style"
    // is read, and "_color" copies swatch colours before "_primary_rgb" and "_accent_rgb", so the
    // more specific keys have the last word.
    for (std::string_view suffix : kTieSettingSuffixes) {
      key.assign(kTieSettingPrefixes[i]);
      key.append(suffix);
      if (std::optional<std::string_view> v = find(std::string_view(key)))
        (void)apply_tie_setting(*presets[i], suffix, *v);
    }
    // Runs once per preset, after all its keys, so it sees the final combination of values. It
    // runs even when none of the keys was present.
    sanitise(*presets[i]);
  }
}

}  // namespace

// The result is a view into `s`, without a copy. Text made only of white space comes back empty.
std::string_view trim_unicode_space(std::string_view s) {
  while (std::size_t n = leading_space(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

std::optional<float> parse_setting_float(std::string_view t) {
  // std::from_chars does not accept a leading "+", so it is removed first. A second sign is
  // refused here, as "+-1" would otherwise be read as -1.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  const char* end = t.data() + t.size();
  float f = 0;
  auto r = std::from_chars(t.data(), end, f, std::chars_format::general);
  // The whole text has to be a number, so "1.0x" is refused. The test also holds for out-of-range
  // input, where from_chars still reports the end of the number it matched.
  if (r.ptr != end) return std::nullopt;
  if (r.ec == std::errc()) return f;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Too large or too small for a float: the nearest float is an infinity or a zero (or a
  // denormal, which the double conversion finds).
  double d = 0;
  // A second try with the wider range of double: "1e-60" is too small for a float but parses here
  // and narrows to 0.
  auto rd = std::from_chars(t.data(), end, d, std::chars_format::general);
  const bool negative = t.front() == '-';
  if (rd.ec == std::errc() && rd.ptr == end) return static_cast<float>(d);
  bool tiny = false;
  // Reached when double cannot hold the number either. A negative exponent marks it as too small:
  // "1e-400" gives 0 and "-1e-400" gives -0, while "1e400" gives infinity.
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if ((t[i] == 'e' || t[i] == 'E') && t[i + 1] == '-') tiny = true;
  float inf = std::numeric_limits<float>::infinity();
  if (tiny) return negative ? -0.0f : 0.0f;
  return negative ? -inf : inf;
}

std::optional<Rgb> parse_setting_rgb(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  if (t.size() != 6) return std::nullopt;
  for (char c : t)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  Rgb out{};
  // Each channel is one pair of digits: "#1A2B3C" gives 26, 43, 60.
  for (int i = 0; i < 3; ++i) {
    std::optional<std::uint64_t> v = parse_hex(t.substr(2 * i, 2));
    if (!v || *v > 255) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(*v);
  }
  return out;
}

std::optional<std::uint32_t> parse_setting_item(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  while (starts_with(t, "0x")) t.remove_prefix(2);
  while (starts_with(t, "0X")) t.remove_prefix(2);
  // Counted after the prefix is gone. Eight hex digits are exactly 32 bits, so the final cast
  // loses nothing. Shorter text is accepted too: "0x1A2B" gives 6699.
  if (t.empty() || t.size() > 8) return std::nullopt;
  std::optional<std::uint64_t> v = parse_hex(t);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Most cases work on the trimmed `t`, but the mode and the word for a custom colour look at the
// raw `value`; swapping one for the other changes which texts are accepted.
std::optional<SettingOutcome> apply_tie_setting(TiePreset& p, std::string_view suffix, std::string_view value) {
  std::optional<Field> field = field_of(suffix);
  if (!field) return std::nullopt;
  const std::string_view t = trim_unicode_space(value);
  switch (*field) {
    case Field::Enabled:
      return read_optional(p.enabled, read_strict_flag(t));
    case Field::Mode:
      // Untrimmed: " native" is not the native mode.
      if (korvex::equal_ignoring_ascii_case(value, identifier(TieMode::Native))) {
        p.mode = TieMode::Native;
        return SettingOutcome::Applied;
      }
      // Anything that is not the native identifier selects Custom; the outcome only tells whether
      // the text really said so. " custom" stores Custom but reports Fallback.
      p.mode = TieMode::Custom;
      return korvex::equal_ignoring_ascii_case(value, identifier(TieMode::Custom)) ? SettingOutcome::Applied
                                                                                   : SettingOutcome::Fallback;
    case Field::Type: {
      std::optional<TieType> v = tie_type_from_identifier(t);
      // The fallback also goes through set_type, so unreadable text installs the knot style
      // belonging to Classic, not just the type.
      set_type(p, static_cast<std::uint32_t>(v.value_or(TieType::Classic)));
      return v ? SettingOutcome::Applied : SettingOutcome::Fallback;
    }
    case Field::KnotStyle:
      return read_enum(p.knot_style, knot_style_from_identifier(t));
    case Field::Width:
      return read_float(p.width, t);
    case Field::Length:
      return read_float(p.length, t);
    case Field::Knot:
      return read_float(p.knot, t);
    case Field::OffsetFwd:
      return read_float(p.offset_fwd, t);
    case Field::OffsetUp:
      return read_float(p.offset_up, t);
    case Field::Tilt:
      return read_float(p.tilt, t);
    case Field::Color: {
      // "custom" is recognised on the untrimmed text only; every other value is trimmed.
      if (value.size() == 6 && korvex::equal_ignoring_ascii_case(value, kCustomColorIdentifier)) {
        choose_swatch(p, kCustomColor);
        return SettingOutcome::Applied;
      }
      std::optional<std::uint64_t> swatch = swatch_from_identifier(t);
      // Swatch 1 is the fallback. It is chosen through choose_swatch too, so unreadable text also
      // replaces the preset's colours.
      choose_swatch(p, swatch.value_or(1));
      return swatch ? SettingOutcome::Applied : SettingOutcome::Fallback;
    }
    case Field::PrimaryRgb:
      return read_optional(p.primary_rgb, parse_setting_rgb(t));
    case Field::AccentRgb:
      return read_optional(p.accent_rgb, parse_setting_rgb(t));
    case Field::Pattern:
      return read_enum(p.pattern, pattern_from_identifier(t));
    case Field::Finish:
      return read_enum(p.finish, finish_from_identifier(t));
    case Field::CustomTex:
      // Any text is accepted, and an empty value clears the field.
      p.custom_tex = korvex::to_string(t);
      return SettingOutcome::Applied;
    case Field::NativeItem:
      return read_optional(p.native_item, parse_setting_item(t));
    case Field::NativeVariant:
      return read_optional(p.native_variant, parse_setting_item(t));
    case Field::Engine:
      return read_enum(p.engine, tie_engine_from_identifier(t));
  }
  // Not reached for a Field from field_of, which yields only table positions, each with its own
  // case above.
  return std::nullopt;
}

// The counterpart of apply_tie_setting; a new field needs a case in both, in a form that the
// reader accepts.
std::optional<String> tie_setting_text(const TiePreset& p, std::string_view suffix) {
  std::optional<Field> field = field_of(suffix);
  if (!field) return std::nullopt;
  switch (*field) {
    case Field::Enabled:
      return String(p.enabled ? "true" : "false");
    case Field::Mode:
      return enum_text(p.mode, TieMode::Custom);
    case Field::Type:
      return enum_text(p.type, TieType::Classic);
    case Field::KnotStyle:
      return enum_text(p.knot_style, KnotStyle::FourInHand);
    case Field::Width:
      // Writing rounds, so a round trip can change a value: a width of 1.234 is written as "1.23"
      // and read back as that.
      return fixed_text(p.width, 2);
    case Field::Length:
      return fixed_text(p.length, 2);
    case Field::Knot:
      return fixed_text(p.knot, 2);
    case Field::OffsetFwd:
      return fixed_text(p.offset_fwd, 2);
    case Field::OffsetUp:
      return fixed_text(p.offset_up, 2);
    case Field::Tilt:
      return fixed_text(p.tilt, 1);
    case Field::Color:
      // 16 and anything above it (which sanitising caps at 16) are custom colours.
      return korvex::to_string(p.color < kCustomColor ? swatch_identifier(p.color) : kCustomColorIdentifier);
    case Field::PrimaryRgb:
      return rgb_text(p.primary_rgb);
    case Field::AccentRgb:
      return rgb_text(p.accent_rgb);
    case Field::Pattern:
      return enum_text(p.pattern, Pattern::Solid);
    case Field::Finish:
      return enum_text(p.finish, Finish::Silk);
    case Field::CustomTex:
      return p.custom_tex;
    case Field::NativeItem:
      return item_text(p.native_item);
    case Field::NativeVariant:
      return item_text(p.native_variant);
    case Field::Engine:
      return enum_text(p.engine, TieEngine::Auto);
  }
  return std::nullopt;
}

Vec<TieSettingEntry> tie_settings_entries(const WardrobeSettings& w) {
  Vec<TieSettingEntry> out;
  out.reserve(kTieSettingKeyCount);
  out.push_back({korvex::to_string(kAutoReapplyKey), String(w.auto_reapply ? "true" : "false")});
  const TiePreset* presets[3] = {&w.jason, &w.lucia, &w.npc};
  for (std::size_t i = 0; i < kTieSettingPrefixes.size(); ++i)
    for (std::string_view suffix : kTieSettingSuffixes) {
      String key = korvex::to_string(kTieSettingPrefixes[i]);
      key.append(suffix);
      // The dereference relies on `suffix` coming from the same table that field_of searches, so a
      // text is always returned.
      out.push_back({std::move(key), *tie_setting_text(*presets[i], suffix)});
    }
  return out;
}

// The lambda borrows `entries` and is used only during this call. Each key scans the entries from
// the end, so the cost grows with 58 times their number.
void read_tie_settings(WardrobeSettings& w, std::span<const TieSettingEntry> entries) {
  read_all(w, [&](std::string_view key) { return lookup(entries, key); });
}

void read_tie_settings(WardrobeSettings& w, const korvex::ConfigEntries& live) {
  read_all(w, [&](std::string_view key) { return korvex::get_setting(live, key); });
}

}  // namespace neckties
