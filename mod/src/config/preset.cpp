/*
 * Builds, repairs, edits and names tie presets, keeping no state beyond the objects passed in.
 * Defaults start in base_preset, which copies colours from a swatch row and the fit from one of
 * two profiles. Default fits, sanitised fits and fit resets are all written through apply_fit, so
 * they cover the same six fields. Colour edits here move color together with the RGB bytes:
 * choosing a swatch copies its row, and changing one channel marks the preset as custom. Names are
 * found by using the enum value as a row number, so each table must stay in its enum's order.
 */
#include "mod/src/config/preset.h"

#include <bit>

namespace neckties {

namespace {

// An exponent field of all ones marks infinity or NaN. 1.0f is 0x3F800000 and passes; infinity is
// 0x7F800000 and fails.
bool finite(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) != 0x7F800000u; }

// The finite test must come first: NaN compares false with both bounds and would fall through
// unchanged, and infinity would become a bound. For width, 2.0 gives 1.60 but infinity gives the
// fallback 1.0.
float sanitise_range(float v, float lo, float hi, float fallback) {
  if (!finite(v)) return fallback;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The row number of the first match becomes the enum value, so reordering a table changes what
// saved identifiers mean.
template <class Enum, class Table>
std::optional<Enum> find_identifier(const Table& table, std::string_view id) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (equal_ignoring_case(table[i].identifier, id)) return static_cast<Enum>(i);
  return std::nullopt;
}

// Gives nullptr for a value past the table, which callers turn into an empty name or a default.
// The pointer refers to the constant table itself.
template <class Table, class Enum>
const auto* row(const Table& table, Enum v) {
  auto i = static_cast<std::size_t>(v);
  return i < table.size() ? &table[i] : nullptr;
}

// The values are positional: width, length, knot, offset_fwd, offset_up, tilt.
constexpr TieFit kJasonFit{1.0f, 1.0f, 1.0f, 0.25f, 0.0f, 2.0f};
constexpr TieFit kLuciaFit{1.0f, 1.0f, 1.0f, 0.0f, -0.5f, 4.0f};

void apply_fit(TiePreset& p, const TieFit& f) {
  p.width = f.width;
  p.length = f.length;
  p.knot = f.knot;
  p.offset_fwd = f.offset_fwd;
  p.offset_up = f.offset_up;
  p.tilt = f.tilt;
}

// swatch indexes the table unchecked, so it must be below kSwatchCount; the callers pass 1, 2 and
// 3. custom_tex keeps its empty default.
TiePreset base_preset(std::uint64_t swatch, const TieFit& fit, TieType type, Pattern pattern) {
  TiePreset p;
  p.color = swatch;
  p.primary_rgb = kSwatches[swatch].primary;
  p.accent_rgb = kSwatches[swatch].accent;
  apply_fit(p, fit);
  p.native_item = 0;
  p.native_variant = 0;
  p.enabled = false;
  p.mode = TieMode::Custom;
  p.engine = TieEngine::Auto;
  p.finish = Finish::Silk;
  p.type = type;
  p.knot_style = KnotStyle::FourInHand;
  p.pattern = pattern;
  return p;
}

}  // namespace

TiePreset default_jason_preset() { return base_preset(1, kJasonFit, TieType::Classic, Pattern::Regimental); }
TiePreset default_lucia_preset() { return base_preset(2, kLuciaFit, TieType::Skinny, Pattern::Solid); }
TiePreset default_npc_preset() { return base_preset(3, kJasonFit, TieType::Classic, Pattern::Regimental); }

WardrobeSettings default_wardrobe() {
  WardrobeSettings w;
  w.jason = default_jason_preset();
  w.lucia = default_lucia_preset();
  w.npc = default_npc_preset();
  w.auto_reapply = true;
  return w;
}

TiePreset& preset_for_target(WardrobeSettings& w, std::uint32_t target, bool current_is_lucia) {
  switch (target) {
    case 1:
      return w.jason;
    case 2:
      return w.lucia;
    case 3:
      return w.npc;
    default:
      return current_is_lucia ? w.lucia : w.jason;
  }
}
// The cast is sound because the other overload only picks a member and writes nothing, and the
// result is const again on return.
const TiePreset& preset_for_target(const WardrobeSettings& w, std::uint32_t target, bool current_is_lucia) {
  return preset_for_target(const_cast<WardrobeSettings&>(w), target, current_is_lucia);
}
TiePreset& active_preset(WardrobeSettings& w, bool current_is_lucia) { return current_is_lucia ? w.lucia : w.jason; }
const TiePreset& active_preset(const WardrobeSettings& w, bool current_is_lucia) {
  return current_is_lucia ? w.lucia : w.jason;
}

// An empty name passes, which means no texture. Two dots are refused anywhere, so "a..b.png" fails
// even without a separator.
bool custom_tex_acceptable(std::string_view name) {
  if (name.size() > kCustomTexMaxBytes) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return name.find_first_of("/\\") == std::string_view::npos;
}

// The fallbacks are neutral values, not the wearer's defaults: a NaN tilt in Lucia's preset
// becomes 0, not her profile's 4.
TieFit sanitised_fit(const TiePreset& p) {
  return {sanitise_range(p.width, kWidthMin, kWidthMax, 1.0f),
          sanitise_range(p.length, kLengthMin, kLengthMax, 1.0f),
          sanitise_range(p.knot, kKnotMin, kKnotMax, 1.0f),
          sanitise_range(p.offset_fwd, kOffsetFwdMin, kOffsetFwdMax, 0.0f),
          sanitise_range(p.offset_up, kOffsetUpMin, kOffsetUpMax, 0.0f),
          sanitise_range(p.tilt, kTiltMin, kTiltMax, 0.0f)};
}

void sanitise(TiePreset& p) {
  apply_fit(p, sanitised_fit(p));
  // An oversized index becomes custom, and the stored RGB bytes stay as the colours in use.
  if (p.color > kCustomColor) p.color = kCustomColor;
  if (!custom_tex_acceptable(p.custom_tex)) p.custom_tex.clear();
}

KnotStyle installed_knot(TieType v) {
  const auto* r = row(kTieTypes, v);
  return r ? r->knot : KnotStyle::FourInHand;
}

void set_type(TiePreset& p, std::uint32_t value) {
  // The range is tested on the full 32-bit value, before the cast to an 8-bit enum; otherwise 257
  // would wrap to 1 and select Skinny.
  TieType t = value < static_cast<std::uint32_t>(kTieTypeCount) ? static_cast<TieType>(value) : TieType::Classic;
  p.type = t;
  // This overwrites any knot chosen earlier, so a caller that wants a different knot must set it
  // after the type.
  p.knot_style = installed_knot(t);
}

void choose_swatch(TiePreset& p, std::uint64_t index) {
  if (index >= static_cast<std::uint64_t>(kSwatchCount)) {
    p.color = kCustomColor;
    return;
  }
  p.color = index;
  p.primary_rgb = kSwatches[index].primary;
  p.accent_rgb = kSwatches[index].accent;
}

void set_colour_channel(TiePreset& p, ColourChannel which, std::uint8_t value) {
  // Channels 0 to 2 index the primary colour and 3 to 5 the accent, so AccentGreen, 4, writes
  // accent_rgb[1].
  auto i = static_cast<unsigned>(which);
  if (i < 3) {
    p.primary_rgb[i] = value;
  } else if (i < 6) {
    p.accent_rgb[i - 3] = value;
  } else {
    return;  // not a channel: nothing changes
  }
  p.color = kCustomColor;
}

// The thresholds themselves, 0.85 and 1.18, count as Classic. The preset widths 0.70, 1.00 and
// 1.35 classify back to their own indices 0, 1 and 2.
int classify_width(float width) {
  if (width < kSkinnyBelow) return 0;
  if (width > kWideAbove) return 2;
  return 1;
}

float width_of_preset(int index) {
  if (index < 0 || index >= kWidthPresetCount) return 1.00f;
  return kWidthPresetValues[static_cast<std::size_t>(index)];
}

void reset_fit(TiePreset& p, FitProfile profile) { apply_fit(p, profile == FitProfile::Lucia ? kLuciaFit : kJasonFit); }

TiePreset copy_preset(const TiePreset& source) {
  TiePreset p = source;  // String copy duplicates the text
  return p;
}

// Each use defines one overload for an enum. The returned view points at constant table text, so
// it stays valid after the preset is gone.
#define NECKTIES_NAMES(Enum, table)                \
  std::string_view identifier(Enum v) {            \
    const auto* r = row(table, v);                 \
    return r ? r->identifier : std::string_view(); \
  }
#define NECKTIES_DISPLAY(Enum, table)                \
  std::string_view display_name(Enum v) {            \
    const auto* r = row(table, v);                   \
    return r ? r->display_name : std::string_view(); \
  }
NECKTIES_NAMES(TieType, kTieTypes)
NECKTIES_DISPLAY(TieType, kTieTypes)
NECKTIES_NAMES(KnotStyle, kKnotStyles)
NECKTIES_DISPLAY(KnotStyle, kKnotStyles)
NECKTIES_NAMES(Pattern, kPatterns)
NECKTIES_DISPLAY(Pattern, kPatterns)
NECKTIES_NAMES(Finish, kFinishes)
NECKTIES_DISPLAY(Finish, kFinishes)
NECKTIES_NAMES(TieMode, kTieModes)
NECKTIES_DISPLAY(TieMode, kTieModes)
NECKTIES_NAMES(TieEngine, kTieEngines)
#undef NECKTIES_NAMES
#undef NECKTIES_DISPLAY

std::string_view swatch_identifier(std::uint64_t color) {
  if (color < static_cast<std::uint64_t>(kSwatchCount)) return kSwatches[color].identifier;
  return color == kCustomColor ? kCustomColorIdentifier : std::string_view();
}
std::string_view swatch_display_name(std::uint64_t color) {
  if (color < static_cast<std::uint64_t>(kSwatchCount)) return kSwatches[color].display_name;
  return color == kCustomColor ? kCustomColorDisplayName : std::string_view();
}
std::string_view width_preset_display_name(int index) {
  if (index < 0 || index >= kWidthPresetCount) return {};
  return kWidthPresetNames[static_cast<std::size_t>(index)];
}
std::string_view edit_target_display_name(std::uint32_t target) {
  return target < static_cast<std::uint32_t>(kEditTargetCount) ? kEditTargetNames[target] : std::string_view();
}

std::optional<TieType> tie_type_from_identifier(std::string_view id) { return find_identifier<TieType>(kTieTypes, id); }
std::optional<KnotStyle> knot_style_from_identifier(std::string_view id) {
  return find_identifier<KnotStyle>(kKnotStyles, id);
}
std::optional<Pattern> pattern_from_identifier(std::string_view id) { return find_identifier<Pattern>(kPatterns, id); }
std::optional<Finish> finish_from_identifier(std::string_view id) { return find_identifier<Finish>(kFinishes, id); }
std::optional<TieMode> tie_mode_from_identifier(std::string_view id) { return find_identifier<TieMode>(kTieModes, id); }
std::optional<TieEngine> tie_engine_from_identifier(std::string_view id) {
  return find_identifier<TieEngine>(kTieEngines, id);
}
// "custom" is not a table row and gives nullopt here, although swatch_identifier returns it for
// 16, so a caller that accepts it must test for it separately.
std::optional<std::uint64_t> swatch_from_identifier(std::string_view id) {
  return find_identifier<std::uint64_t>(kSwatches, id);
}

}  // namespace neckties
