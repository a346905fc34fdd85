// The tie preset: the flat per-wearer record, the wardrobe of three presets, every identifier
// and display-name table of its enumerated fields, the defaults, sanitising, and the small
// operations shared by the menu, the actions and the settings file.
//
// Contract:
// - `TiePreset` holds its fields in the settings file's order; enumerated fields are 8-bit
//   enums whose writers store only values inside the tables below. Readers that index tables
//   (mesh, fabric) still treat an out-of-range value as 0.
// - `sanitise` brings the fit floats into their ranges (comparisons in single precision; NaN
//   and infinities give the field's neutral value, never a bound), caps `color` at 16 and
//   clears an unsafe `custom_tex`. It leaves the enumerated fields alone.
// - Name lookups (`*_identifier`, `*_display_name`) give "" for a value outside its table;
//   `*_from_identifier` matches ignoring ASCII case, without trimming.
// - Pure code: no platform calls; only `copy_preset` and the `TiePreset` copy allocate (the
//   `custom_tex` text).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace neckties {

// Red, green, blue.
using Rgb = std::array<std::uint8_t, 3>;

enum class TieMode : std::uint8_t { Custom = 0, Native = 1 };
enum class TieEngine : std::uint8_t { Auto = 0, NativeRage9 = 1, SkeletonOverlay = 2 };
enum class Finish : std::uint8_t { Silk = 0, Wool = 1, Satin = 2, Knit = 3 };
enum class TieType : std::uint8_t {
  Classic = 0,
  Skinny = 1,
  WidePower = 2,
  BowClassic = 3,
  BowButterfly = 4,
  Bolo = 5,
  Loosened = 6,
  Ascot = 7,
};
enum class KnotStyle : std::uint8_t {
  FourInHand = 0,
  HalfWindsor = 1,
  FullWindsor = 2,
  Eldredge = 3,
  Trinity = 4,
  Loosened = 5,
  Bow = 6,
  BoloClasp = 7,
};
enum class Pattern : std::uint8_t {
  Solid = 0,
  Regimental = 1,
  Pinstripe = 2,
  Polka = 3,
  Tartan = 4,
  Gingham = 5,
  ViceSunset = 6,
  Herringbone = 7,
  Paisley = 8,
  CustomFile = 9,
};

inline constexpr int kTieModeCount = 2;
inline constexpr int kTieEngineCount = 3;
inline constexpr int kFinishCount = 4;
inline constexpr int kTieTypeCount = 8;
inline constexpr int kKnotStyleCount = 8;
inline constexpr int kPatternCount = 10;
inline constexpr int kSwatchCount = 16;            // table rows 0..15
inline constexpr std::uint64_t kCustomColor = 16;  // `color` value for custom colours

struct TiePreset {
  korvex::String custom_tex;  // file name inside the texture folder; empty means none
  std::uint64_t color = 0;    // 0..15 swatch, 16 custom
  float width = 1.0f;         // 0.55 .. 1.60
  float length = 1.0f;        // 0.70 .. 1.30
  float knot = 1.0f;          // 0.70 .. 1.45
  float offset_fwd = 0.0f;    // cm, -4 .. 6
  float offset_up = 0.0f;     // cm, -6 .. 6
  float tilt = 0.0f;          // degrees, -20 .. 25
  std::uint32_t native_item = 0;
  std::uint32_t native_variant = 0;
  bool enabled = false;
  TieMode mode = TieMode::Custom;
  TieEngine engine = TieEngine::Auto;
  Finish finish = Finish::Silk;
  TieType type = TieType::Classic;
  KnotStyle knot_style = KnotStyle::FourInHand;
  Pattern pattern = Pattern::Solid;
  Rgb primary_rgb{0, 0, 0};
  Rgb accent_rgb{0, 0, 0};

  bool operator==(const TiePreset&) const = default;
};

// The three presets, in this order, and the wardrobe-wide flag.
struct WardrobeSettings {
  TiePreset jason;
  TiePreset lucia;
  TiePreset npc;
  bool auto_reapply = true;

  bool operator==(const WardrobeSettings&) const = default;
};

// ---- Ranges (single precision) ----
inline constexpr float kWidthMin = 0.55f, kWidthMax = 1.60f;
inline constexpr float kLengthMin = 0.70f, kLengthMax = 1.30f;
inline constexpr float kKnotMin = 0.70f, kKnotMax = 1.45f;
inline constexpr float kOffsetFwdMin = -4.0f, kOffsetFwdMax = 6.0f;
inline constexpr float kOffsetUpMin = -6.0f, kOffsetUpMax = 6.0f;
inline constexpr float kTiltMin = -20.0f, kTiltMax = 25.0f;
inline constexpr std::size_t kCustomTexMaxBytes = 128;

// ---- Tables ----
struct NamedValue {
  std::string_view identifier;    // settings file
  std::string_view display_name;  // menu; empty where the table has none (engine)
};
struct TieTypeInfo {
  std::string_view identifier;
  std::string_view display_name;
  KnotStyle knot;  // installed by choosing the type
};
struct SwatchInfo {
  std::string_view identifier;
  std::string_view display_name;
  Rgb primary;
  Rgb accent;
};

inline constexpr std::array<TieTypeInfo, kTieTypeCount> kTieTypes{{
    {"classic", "Classic Four-in-Hand", KnotStyle::FourInHand},
    {"skinny", "Skinny / Slim Tie", KnotStyle::FourInHand},
    {"wide_power", "Wide Power Tie", KnotStyle::FullWindsor},
    {"bow_classic", "Bow Tie (Classic)", KnotStyle::Bow},
    {"bow_butterfly", "Bow Tie (Butterfly)", KnotStyle::Bow},
    {"bolo", "Bolo Tie (Vice Western)", KnotStyle::BoloClasp},
    {"loosened", "Loosened / After-Hours", KnotStyle::Loosened},
    {"ascot", "Ascot / Cravat", KnotStyle::HalfWindsor},
}};

inline constexpr std::array<NamedValue, kKnotStyleCount> kKnotStyles{{
    {"four_in_hand", "Four-in-Hand"},
    {"half_windsor", "Half-Windsor"},
    {"full_windsor", "Full Windsor"},
    {"eldredge", "Eldredge (Layered)"},
    {"trinity", "Trinity (Tri-Fold)"},
    {"loosened", "Loosened / Open Collar"},
    {"bow", "Bow Knot"},
    {"bolo_clasp", "Bolo Medallion Clasp"},
}};

inline constexpr std::array<NamedValue, kPatternCount> kPatterns{{
    {"solid", "Solid Silk"},
    {"regimental", "Diagonal Regimental Stripes"},
    {"pinstripe", "Fine Pinstripes"},
    {"polka", "Polka Dots"},
    {"tartan", "Tartan / Plaid"},
    {"gingham", "Checkered / Gingham"},
    {"vice_sunset", "Vice City Sunset Gradient"},
    {"herringbone", "Herringbone Chevron"},
    {"paisley", "Paisley Medallion"},
    {"custom_file", "Custom Texture (mods/ties/)"},
}};

inline constexpr std::array<NamedValue, kFinishCount> kFinishes{{
    {"silk", "Silk Sheen"},
    {"wool", "Matte Wool"},
    {"satin", "Satin Gloss"},
    {"knit", "Textured Knit"},
}};

inline constexpr std::array<NamedValue, kTieModeCount> kTieModes{{
    {"custom", "Custom 3D Tie"},
    {"native", "Native GTA VI Wardrobe"},
}};

inline constexpr std::array<NamedValue, kTieEngineCount> kTieEngines{{
    {"auto", ""},
    {"native_rage9", ""},
    {"skeleton_overlay", ""},
}};

inline constexpr std::array<SwatchInfo, kSwatchCount> kSwatches{{
    {"obsidian", "Obsidian Black", {20, 22, 26}, {74, 80, 92}},
    {"crimson", "Crimson Red", {168, 20, 34}, {242, 201, 76}},
    {"vice_pink", "Vice Neon Pink", {255, 46, 147}, {0, 240, 255}},
    {"navy", "Deep Navy", {19, 34, 69}, {212, 175, 55}},
    {"royal", "Royal Blue", {29, 78, 216}, {229, 231, 235}},
    {"emerald", "Emerald Green", {14, 107, 71}, {230, 195, 92}},
    {"gold", "Gold Silk", {201, 154, 46}, {42, 30, 10}},
    {"burgundy", "Burgundy", {107, 20, 43}, {217, 185, 120}},
    {"ivory", "Ivory White", {236, 232, 223}, {176, 166, 148}},
    {"charcoal", "Charcoal Grey", {56, 62, 72}, {148, 163, 184}},
    {"sunset", "Sunset Orange", {232, 93, 26}, {255, 209, 102}},
    {"violet", "Violet Purple", {91, 33, 182}, {244, 114, 182}},
    {"teal", "Teal", {13, 115, 119}, {126, 249, 255}},
    {"mint", "Pastel Mint", {123, 227, 192}, {19, 78, 74}},
    {"champagne", "Champagne", {227, 207, 168}, {140, 111, 66}},
    {"coral", "Coral", {242, 102, 89}, {255, 229, 217}},
}};
inline constexpr std::string_view kCustomColorIdentifier = "custom";
inline constexpr std::string_view kCustomColorDisplayName = "Custom RGB";

// Width presets (menu row, cycle-width action).
inline constexpr int kWidthPresetCount = 3;
inline constexpr std::array<std::string_view, kWidthPresetCount> kWidthPresetNames{"Skinny (0.70x)", "Classic (1.00x)",
                                                                                   "Wide (1.35x)"};
inline constexpr std::array<float, kWidthPresetCount> kWidthPresetValues{0.70f, 1.00f, 1.35f};
inline constexpr float kSkinnyBelow = 0.85f;  // width < 0.85 is Skinny
inline constexpr float kWideAbove = 1.18f;    // width > 1.18 is Wide

// Editing targets: which preset the menu edits.
inline constexpr int kEditTargetCount = 4;
inline constexpr std::array<std::string_view, kEditTargetCount> kEditTargetNames{"Current Player", "Jason", "Lucia",
                                                                                 "Nearest NPC"};

enum class FitProfile : std::uint8_t { Jason = 0, Lucia = 1 };

// Which of the six colour bytes a channel edit changes.
enum class ColourChannel : std::uint8_t {
  PrimaryRed = 0,
  PrimaryGreen = 1,
  PrimaryBlue = 2,
  AccentRed = 3,
  AccentGreen = 4,
  AccentBlue = 5,
};

// ---- Defaults ----
TiePreset default_jason_preset();
TiePreset default_lucia_preset();
TiePreset default_npc_preset();
WardrobeSettings default_wardrobe();

// ---- Operations ----
// Target 1 Jason, 2 Lucia, 3 NPC; 0 and any other value the current protagonist's preset.
TiePreset& preset_for_target(WardrobeSettings& w, std::uint32_t target, bool current_is_lucia);
const TiePreset& preset_for_target(const WardrobeSettings& w, std::uint32_t target, bool current_is_lucia);
// The preset the player's own tie uses: Lucia's when the current protagonist is Lucia.
TiePreset& active_preset(WardrobeSettings& w, bool current_is_lucia);
const TiePreset& active_preset(const WardrobeSettings& w, bool current_is_lucia);

void sanitise(TiePreset& p);
// The six fit fields as `sanitise` leaves them, without touching the preset.
struct TieFit {
  float width, length, knot, offset_fwd, offset_up, tilt;
};
TieFit sanitised_fit(const TiePreset& p);
// Only the `custom_tex` rule: true when `name` may be kept (no "..", '/', '\\'; <= 128 bytes).
bool custom_tex_acceptable(std::string_view name);

// Values of 8 and above store classic; installs the type's knot style.
void set_type(TiePreset& p, std::uint32_t value);
// 0..15 copies the swatch's colours; 16 and above store 16 and keep the colours.
void choose_swatch(TiePreset& p, std::uint64_t index);
// Stores the byte and switches `color` to 16 (custom).
void set_colour_channel(TiePreset& p, ColourChannel which, std::uint8_t value);

// 0 Skinny (< 0.85), 2 Wide (> 1.18), 1 Classic otherwise (also for NaN).
int classify_width(float width);
// 0.70, 1.00, 1.35; any other index gives 1.00.
float width_of_preset(int index);

// Writes width, length, knot, offset_fwd, offset_up and tilt of the profile; nothing else.
void reset_fit(TiePreset& p, FitProfile profile);

TiePreset copy_preset(const TiePreset& source);

// ---- Names ----
std::string_view identifier(TieType v);
std::string_view display_name(TieType v);
std::string_view identifier(KnotStyle v);
std::string_view display_name(KnotStyle v);
std::string_view identifier(Pattern v);
std::string_view display_name(Pattern v);
std::string_view identifier(Finish v);
std::string_view display_name(Finish v);
std::string_view identifier(TieMode v);
std::string_view display_name(TieMode v);
std::string_view identifier(TieEngine v);
// `color` 0..15 give the swatch's texts, 16 gives "custom" / "Custom RGB", above that "".
std::string_view swatch_identifier(std::uint64_t color);
std::string_view swatch_display_name(std::uint64_t color);
std::string_view width_preset_display_name(int index);            // "" outside 0..2
std::string_view edit_target_display_name(std::uint32_t target);  // "" outside 0..3
// The knot a type installs (classic for a value outside the table).
KnotStyle installed_knot(TieType v);

// Identifier lookups, ASCII case ignored, no trimming. Swatch lookup covers rows 0..15 only.
std::optional<TieType> tie_type_from_identifier(std::string_view id);
std::optional<KnotStyle> knot_style_from_identifier(std::string_view id);
std::optional<Pattern> pattern_from_identifier(std::string_view id);
std::optional<Finish> finish_from_identifier(std::string_view id);
std::optional<TieMode> tie_mode_from_identifier(std::string_view id);
std::optional<TieEngine> tie_engine_from_identifier(std::string_view id);
std::optional<std::uint64_t> swatch_from_identifier(std::string_view id);

}  // namespace neckties
