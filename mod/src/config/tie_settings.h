// The tie presets in the mod's settings: the 58 setting keys, the text written for every
// value, and the lenient reading back.
//
// Keys, in the order they are written: "auto_reapply", then for each prefix "jason", "lucia",
// "npc" the prefix followed by the 19 suffixes of `kTieSettingSuffixes` ("jason_width",
// "npc_engine"). Keys are setting keys (the framework files them under `[mod]`).
//
// Writing (`tie_settings_entries`) gives every key with its canonical text: "true"/"false",
// identifiers, fit numbers with two decimals (tilt one) rounded to nearest with ties to even on
// the exact float, the swatch identifier or "custom", "#RRGGBB", eight upper-case hex digits.
// Reading (`read_tie_settings`) looks each key up (ASCII case ignored, the last entry wins),
// applies every value that is present with that field's own leniency, in key order, and
// sanitises each preset after its 19 keys; a missing key leaves its field alone. Bad text
// never fails the read: it leaves the field as it was or stores the field's fallback.
//
// Pure: no platform calls; the returned entries are the only allocation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/config/toml.h"
#include "framework-rt/src/host/memory.h"
#include "mod/src/config/preset.h"

namespace neckties {

inline constexpr std::string_view kAutoReapplyKey = "auto_reapply";
inline constexpr std::array<std::string_view, 3> kTieSettingPrefixes{"jason", "lucia", "npc"};
inline constexpr std::array<std::string_view, 19> kTieSettingSuffixes{
    "_enabled",    "_mode",       "_type",        "_knot_style",     "_width",       "_length",     "_knot",
    "_offset_fwd", "_offset_up",  "_tilt",        "_color",          "_primary_rgb", "_accent_rgb", "_pattern",
    "_finish",     "_custom_tex", "_native_item", "_native_variant", "_engine"};
inline constexpr std::size_t kTieSettingKeyCount = 1 + 3 * 19;

struct TieSettingEntry {
  korvex::String key;    // setting key, e.g. "jason_width"
  korvex::String value;  // value text
};

// All 58 keys in order with the canonical text of each value.
korvex::Vec<TieSettingEntry> tie_settings_entries(const WardrobeSettings& w);

// The canonical text of one preset field, by key suffix ("_width" -> "1.00"); none for an
// unknown suffix.
std::optional<korvex::String> tie_setting_text(const TiePreset& p, std::string_view suffix);

// Reads whatever values `entries` hold for the 58 keys into `w` (see the top of this file).
void read_tie_settings(WardrobeSettings& w, std::span<const TieSettingEntry> entries);
// The same over the framework's live settings (the `mod.` keys of `live`).
void read_tie_settings(WardrobeSettings& w, const korvex::ConfigEntries& live);

// What reading one value did.
enum class SettingOutcome : std::uint8_t {
  Applied,    // the text was understood and stored
  Fallback,   // not understood; the field's fallback was stored (an enumeration's first value,
              // crimson for a colour, custom for the mode)
  Unchanged,  // not understood; the field was left as it was
};

// Reads one value into one preset field by key suffix ("_type", "_width"...), by the same rules
// as `read_tie_settings` (a type also installs its knot style; a swatch copies its colours), but
// without sanitising. None for an unknown suffix, changing nothing.
std::optional<SettingOutcome> apply_tie_setting(TiePreset& p, std::string_view suffix, std::string_view value);

// ---- Value readers shared with other settings of the mod ----
// Leading and trailing Unicode white space removed (UTF-8).
std::string_view trim_unicode_space(std::string_view s);
// Decimal floating point into single precision (sign, digits, fraction, exponent, "inf",
// "infinity", "nan"); the text must be trimmed already.
std::optional<float> parse_setting_float(std::string_view text);
// "#RRGGBB" as read for the colour keys; none when it does not parse.
std::optional<Rgb> parse_setting_rgb(std::string_view text);
// An item identifier as read for the native item keys; none when it does not parse.
std::optional<std::uint32_t> parse_setting_item(std::string_view text);

}  // namespace neckties
