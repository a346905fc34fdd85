// The tie preset record: defaults, sanitising, the preset operations and the name tables.
#include "mod/src/config/preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace neckties {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares floats by bit pattern, which is stricter than ==: it tells 0.0 from -0.0.
std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(PresetDefaults, ThreePresetsAsShipped) {
  WardrobeSettings w = default_wardrobe();
  EXPECT_TRUE(w.auto_reapply);

  const TiePreset& j = w.jason;
  EXPECT_EQ(j.custom_tex, "");
  EXPECT_EQ(j.color, 1u);
  EXPECT_EQ(j.primary_rgb, (Rgb{168, 20, 34}));
  EXPECT_EQ(j.accent_rgb, (Rgb{242, 201, 76}));
  EXPECT_EQ(j.offset_fwd, 0.25f);
  EXPECT_EQ(j.offset_up, 0.0f);
  EXPECT_EQ(j.tilt, 2.0f);
  EXPECT_EQ(j.type, TieType::Classic);
  EXPECT_EQ(j.pattern, Pattern::Regimental);

  const TiePreset& l = w.lucia;
  // The swatch index and the two colours have to agree: these are the same colours that
  // choose_swatch copies for index 2 further down.
  EXPECT_EQ(l.color, 2u);
  EXPECT_EQ(l.primary_rgb, (Rgb{255, 46, 147}));
  EXPECT_EQ(l.accent_rgb, (Rgb{0, 240, 255}));
  EXPECT_EQ(l.offset_fwd, 0.0f);
  EXPECT_EQ(l.offset_up, -0.5f);
  EXPECT_EQ(l.tilt, 4.0f);
  EXPECT_EQ(l.type, TieType::Skinny);
  EXPECT_EQ(l.pattern, Pattern::Solid);

  const TiePreset& n = w.npc;
  EXPECT_EQ(n.color, 3u);
  EXPECT_EQ(n.primary_rgb, (Rgb{19, 34, 69}));
  EXPECT_EQ(n.accent_rgb, (Rgb{212, 175, 55}));
  EXPECT_EQ(n.type, TieType::Classic);
  EXPECT_EQ(n.pattern, Pattern::Regimental);

  // What the three presets share. They start disabled and with a neutral size, so they differ only
  // in the fields checked above.
  for (const TiePreset* p : {&j, &l, &n}) {
    EXPECT_EQ(p->width, 1.0f);
    EXPECT_EQ(p->length, 1.0f);
    EXPECT_EQ(p->knot, 1.0f);
    EXPECT_EQ(p->native_item, 0u);
    EXPECT_EQ(p->native_variant, 0u);
    EXPECT_FALSE(p->enabled);
    EXPECT_EQ(p->mode, TieMode::Custom);
    EXPECT_EQ(p->engine, TieEngine::Auto);
    EXPECT_EQ(p->finish, Finish::Silk);
    EXPECT_EQ(p->knot_style, KnotStyle::FourInHand);
    // A default preset is already inside its ranges.
    TiePreset s = *p;
    sanitise(s);
    EXPECT_EQ(s, *p);
  }
  // Jason and NPC differ only in their colours.
  TiePreset npc_as_jason = n;
  npc_as_jason.color = j.color;
  npc_as_jason.primary_rgb = j.primary_rgb;
  npc_as_jason.accent_rgb = j.accent_rgb;
  EXPECT_EQ(npc_as_jason, j);
}

// The pointer to member lets one table drive any of the float fields through the same loop.
struct FloatCase {
  const char* name;
  float TiePreset::*field;
  float in;
  float out;
};

// Finite values go to the nearest bound, but NaN and both infinities go to the neutral value: a
// width of 1.7 becomes 1.60, while +inf becomes 1.0 and not the maximum. Neutral is also not the
// preset's default: NaN in Jason's forward offset gives 0.0, though he starts with 0.25.
TEST(PresetSanitise, FitFieldsClampInSinglePrecisionAndNonFiniteGoNeutral) {
  const FloatCase cases[] = {
      {"width NaN", &TiePreset::width, kNaN, 1.0f},      {"width +inf", &TiePreset::width, kInf, 1.0f},
      {"width 1.7", &TiePreset::width, 1.7f, 1.60f},     {"width low", &TiePreset::width, 0.1f, 0.55f},
      {"width at max", &TiePreset::width, 1.60f, 1.60f}, {"width inside", &TiePreset::width, 1.2345f, 1.2345f},
      {"length NaN", &TiePreset::length, -kNaN, 1.0f},   {"length high", &TiePreset::length, 9.0f, 1.30f},
      {"length low", &TiePreset::length, -9.0f, 0.70f},  {"knot -inf", &TiePreset::knot, -kInf, 1.0f},
      {"knot high", &TiePreset::knot, 1.5f, 1.45f},      {"knot low", &TiePreset::knot, 0.6999f, 0.70f},
      {"fwd NaN", &TiePreset::offset_fwd, kNaN, 0.0f},   {"fwd high", &TiePreset::offset_fwd, 6.01f, 6.0f},
      {"fwd low", &TiePreset::offset_fwd, -4.5f, -4.0f}, {"up -6.5", &TiePreset::offset_up, -6.5f, -6.0f},
      {"up +inf", &TiePreset::offset_up, kInf, 0.0f},    {"up high", &TiePreset::offset_up, 100.0f, 6.0f},
      {"tilt -inf", &TiePreset::tilt, -kInf, 0.0f},      {"tilt +inf", &TiePreset::tilt, kInf, 0.0f},
      {"tilt high", &TiePreset::tilt, 25.5f, 25.0f},     {"tilt low", &TiePreset::tilt, -21.0f, -20.0f},
      {"tilt inside", &TiePreset::tilt, -19.5f, -19.5f},
  };
  for (const FloatCase& c : cases) {
    TiePreset p = default_jason_preset();
    p.*c.field = c.in;
    sanitise(p);
    // The bit comparison would catch a neutral or clamped zero that came out as -0.0.
    EXPECT_EQ(bits(p.*c.field), bits(c.out)) << c.name << ": got " << p.*c.field;
    // Nothing else moved.
    TiePreset expect = default_jason_preset();
    expect.*c.field = c.out;
    EXPECT_EQ(p, expect) << c.name;
  }
}

TEST(PresetSanitise, BoundsAreTheNearestFloatsOfTheirDecimals) {
  // A double just above 1.60 that rounds to the float 1.60 stays; the next float up clamps.
  TiePreset p;
  // Floats near 1.6 are about 1.2e-7 apart, so the extra 1e-10 is lost in the cast and the value
  // is exactly the upper bound.
  p.width = static_cast<float>(1.6000000001);
  sanitise(p);
  EXPECT_EQ(p.width, 1.60f);
  // One float step above the bound is the smallest excess there is, and it must already clamp. The
  // knot check below does the same one step under its lower bound.
  p.width = std::nextafter(1.60f, 2.0f);
  sanitise(p);
  EXPECT_EQ(bits(p.width), bits(1.60f));
  p.knot = std::nextafter(0.70f, 0.0f);
  sanitise(p);
  EXPECT_EQ(bits(p.knot), bits(0.70f));
}

// Index 16 means custom colours, so any larger index becomes custom and the RGB values stay as
// they were. The index is unsigned, so an upper cap is enough.
TEST(PresetSanitise, ColorCapsAtCustomAndKeepsColours) {
  TiePreset p = default_lucia_preset();
  p.color = 40;
  sanitise(p);
  EXPECT_EQ(p.color, 16u);
  EXPECT_EQ(p.primary_rgb, (Rgb{255, 46, 147}));
  EXPECT_EQ(p.accent_rgb, (Rgb{0, 240, 255}));
  // The largest 64-bit value makes sure the cap holds over the full width of the field.
  p.color = std::numeric_limits<std::uint64_t>::max();
  sanitise(p);
  EXPECT_EQ(p.color, 16u);
  p.color = 16;
  sanitise(p);
  EXPECT_EQ(p.color, 16u);
}

// A name is kept when it has no slash, no backslash, no two dots in a row and at most 128 bytes. A
// single dot may occur several times, and bytes outside ASCII are allowed. Otherwise the whole
// name is emptied, not shortened or repaired.
TEST(PresetSanitise, CustomTexNames) {
  struct Case {
    std::string name;
    bool kept;
  };
  // The lengths sit on the limit: 128 letters pass, 129 fail, and 124 letters plus ".png" make 128
  // again, so the extension counts too.
  const Case cases[] = {
      {"silk.png", true},
      {"", true},
      {"..\\secret.png", false},
      {"folder/file.png", false},
      {"a\\b.png", false},
      {"my..tie.png", false},
      {"trailing..", false},
      {"one.dot.each.png", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {std::string(124, 'b') + ".png", true},
      {"caf\xc3\xa9.jpg", true},
  };
  for (const Case& c : cases) {
    TiePreset p = default_jason_preset();
    p.custom_tex = korvex::to_string(c.name);
    p.pattern = Pattern::CustomFile;
    sanitise(p);
    EXPECT_EQ(std::string(p.custom_tex.begin(), p.custom_tex.end()), c.kept ? c.name : std::string()) << c.name;
    EXPECT_EQ(p.pattern, Pattern::CustomFile) << "sanitise never touches the pattern";
    // The separate check must agree with what sanitise does, so code that asks first gets the same
    // answer as code that sanitises later.
    EXPECT_EQ(custom_tex_acceptable(c.name), c.kept) << c.name;
  }
}

TEST(PresetOps, SetTypeInstallsItsKnot) {
  TiePreset p;
  // Starts from a knot that set_type installs for none of the eight types, so a knot left
  // unchanged can't pass unnoticed.
  p.knot_style = KnotStyle::Trinity;
  set_type(p, 4);
  EXPECT_EQ(p.type, TieType::BowButterfly);
  EXPECT_EQ(p.knot_style, KnotStyle::Bow);
  // A number outside 0 to 7 selects Classic together with its knot. Coming from the butterfly bow,
  // both fields have to change for this to pass.
  set_type(p, 12);
  EXPECT_EQ(p.type, TieType::Classic);
  EXPECT_EQ(p.knot_style, KnotStyle::FourInHand);
  // 8 is the first number past the last type, so it checks the edge of the range where 12 checks a
  // value well beyond it.
  set_type(p, 8);
  EXPECT_EQ(p.type, TieType::Classic);
  // Indexed by type number, so the order has to follow the enum: entry 4 is the Bow that
  // set_type(p, 4) installed above.
  const KnotStyle expected[8] = {KnotStyle::FourInHand, KnotStyle::FourInHand, KnotStyle::FullWindsor,
                                 KnotStyle::Bow,        KnotStyle::Bow,        KnotStyle::BoloClasp,
                                 KnotStyle::Loosened,   KnotStyle::HalfWindsor};
  for (std::uint32_t t = 0; t < 8; ++t) {
    set_type(p, t);
    EXPECT_EQ(static_cast<std::uint32_t>(p.type), t);
    EXPECT_EQ(p.knot_style, expected[t]) << t;
  }
}

TEST(PresetOps, ChooseSwatchAndChannels) {
  TiePreset p;
  p.color = 16;
  p.primary_rgb = {1, 2, 3};
  p.accent_rgb = {4, 5, 6};
  // Choosing a table swatch overwrites both custom colours, so the earlier RGB values are gone
  // afterwards.
  choose_swatch(p, 2);
  EXPECT_EQ(p.color, 2u);
  EXPECT_EQ(p.primary_rgb, (Rgb{255, 46, 147}));
  EXPECT_EQ(p.accent_rgb, (Rgb{0, 240, 255}));

  // From 16 upwards there is no table row to copy, so the index becomes 16 and the current colours
  // stay. This way a user can go to custom and continue from the colours already shown.
  for (std::uint64_t index : {16ull, 99ull, ~0ull}) {
    TiePreset q;
    q.color = 3;
    q.primary_rgb = {1, 2, 3};
    q.accent_rgb = {4, 5, 6};
    choose_swatch(q, index);
    EXPECT_EQ(q.color, 16u);
    EXPECT_EQ(q.primary_rgb, (Rgb{1, 2, 3}));
    EXPECT_EQ(q.accent_rgb, (Rgb{4, 5, 6}));
  }

  // Channels 0 to 2 are the parts of the primary colour and 3 to 5 those of the accent: channel 4
  // is accent part 1. Changing one also moves the swatch index to 16, since the colours no longer
  // follow a table row.
  for (int ch = 0; ch < 6; ++ch) {
    TiePreset q;
    choose_swatch(q, 5);
    // Copied before the change, so that the expected colours differ from the swatch in exactly one
    // part.
    Rgb prim = q.primary_rgb, acc = q.accent_rgb;
    set_colour_channel(q, static_cast<ColourChannel>(ch), 7);
    (ch < 3 ? prim[ch] : acc[ch - 3]) = 7;
    EXPECT_EQ(q.color, 16u) << ch;
    EXPECT_EQ(q.primary_rgb, prim) << ch;
    EXPECT_EQ(q.accent_rgb, acc) << ch;
  }
}

// Both limits, 0.85 and 1.18, belong to the middle class. NaN also lands there, while the
// infinities fall into the outer classes like any very small or very large width.
TEST(PresetOps, WidthClassesAndPresets) {
  EXPECT_EQ(classify_width(0.85f), 1);
  EXPECT_EQ(classify_width(1.18f), 1);
  EXPECT_EQ(classify_width(0.8499f), 0);
  EXPECT_EQ(classify_width(1.1801f), 2);
  EXPECT_EQ(classify_width(kNaN), 1);
  EXPECT_EQ(classify_width(-kInf), 0);
  EXPECT_EQ(classify_width(kInf), 2);
  EXPECT_EQ(width_of_preset(0), 0.70f);
  EXPECT_EQ(width_of_preset(1), 1.00f);
  EXPECT_EQ(width_of_preset(2), 1.35f);
  // Unknown preset numbers, negative ones included, give the regular width of 1.00, but their
  // display name is empty.
  EXPECT_EQ(width_of_preset(3), 1.00f);
  EXPECT_EQ(width_of_preset(-1), 1.00f);
  // Each preset width classifies as its own preset.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(classify_width(width_of_preset(i)), i);
  EXPECT_EQ(width_preset_display_name(0), "Skinny (0.70x)");
  EXPECT_EQ(width_preset_display_name(2), "Wide (1.35x)");
  EXPECT_EQ(width_preset_display_name(3), "");
}

TEST(PresetOps, ResetFitTouchesOnlyTheSixFitFields) {
  // The fields outside the fit get values that differ from Lucia's defaults, so a reset that
  // rebuilt the whole preset would fail here.
  TiePreset p = default_lucia_preset();
  p.custom_tex = "x.png";
  p.width = 1.5f;
  p.length = 0.8f;
  p.knot = 1.4f;
  p.offset_fwd = 5.0f;
  p.offset_up = 5.0f;
  p.tilt = 20.0f;
  p.enabled = true;
  p.mode = TieMode::Native;
  TiePreset before = p;
  // The profile decides the offsets and the tilt; width, length and knot go to 1.0 for either one.
  // The preset's other fields don't matter, so Lucia's preset can take Jason's fit.
  reset_fit(p, FitProfile::Jason);
  TiePreset expect = before;
  expect.width = expect.length = expect.knot = 1.0f;
  expect.offset_fwd = 0.25f;
  expect.offset_up = 0.0f;
  expect.tilt = 2.0f;
  EXPECT_EQ(p, expect);
  // Runs on the preset just reset for Jason, so only the three values that depend on the profile
  // change.
  reset_fit(p, FitProfile::Lucia);
  expect.offset_fwd = 0.0f;
  expect.offset_up = -0.5f;
  expect.tilt = 4.0f;
  EXPECT_EQ(p, expect);
}

TEST(PresetOps, TargetsAndActivePreset) {
  WardrobeSettings w = default_wardrobe();
  // Compares addresses, not contents: the functions must return references into the settings,
  // because edits made to a copy would be lost. For target 0 the flag picks Lucia when true and
  // Jason when false; targets 1 to 3 ignore it.
  EXPECT_EQ(&preset_for_target(w, 0, true), &w.lucia);
  EXPECT_EQ(&preset_for_target(w, 0, false), &w.jason);
  // An unknown target number acts like 0 and follows the flag.
  EXPECT_EQ(&preset_for_target(w, 7, true), &w.lucia);
  EXPECT_EQ(&preset_for_target(w, 1, true), &w.jason);
  EXPECT_EQ(&preset_for_target(w, 2, false), &w.lucia);
  EXPECT_EQ(&preset_for_target(w, 3, false), &w.npc);
  EXPECT_EQ(&preset_for_target(w, 3, true), &w.npc);
  EXPECT_EQ(&active_preset(w, true), &w.lucia);
  EXPECT_EQ(&active_preset(w, false), &w.jason);
  // Goes through the const overload, which must find the same object as the other one.
  const WardrobeSettings& cw = w;
  EXPECT_EQ(&preset_for_target(cw, 3, true), &w.npc);
  EXPECT_EQ(edit_target_display_name(3), "Nearest NPC");
  EXPECT_EQ(edit_target_display_name(4), "");
}

TEST(PresetOps, CopyIsIndependent) {
  TiePreset a = default_npc_preset();
  a.custom_tex = korvex::to_string(std::string(100, 'q'));  // beyond any small-string buffer
  TiePreset b = copy_preset(a);
  EXPECT_EQ(a, b);
  // Equal contents at different addresses show that the text itself was copied. If the two shared
  // storage, the write to b below would also change a.
  EXPECT_NE(a.custom_tex.data(), b.custom_tex.data());
  b.custom_tex[0] = 'z';
  EXPECT_EQ(a.custom_tex[0], 'q');
}

// Checks one enum against its table: the values 0 to count - 1 must be row indices, so a reordered
// enum or table fails. Each identifier has to be unique and lead back to its value, in upper case
// too, since lookups ignore case but not spaces.
template <class Enum, class Table>
void check_table(const Table& table, std::optional<Enum> (*from)(std::string_view), int count) {
  std::set<std::string_view> ids;
  for (int i = 0; i < count; ++i) {
    Enum v = static_cast<Enum>(i);
    std::string_view id = identifier(v);
    EXPECT_EQ(id, table[static_cast<std::size_t>(i)].identifier);
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_EQ(from(id), v) << id;
    std::string upper(id);
    // Raises just the letters a to z by the ASCII distance of 32, so underscores stay:
    // "bolo_clasp" becomes "BOLO_CLASP".
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(from(upper), v) << upper;
    EXPECT_EQ(from(" " + std::string(id)), std::nullopt) << "lookups do not trim";
  }
  // The count itself is the first value past the table and must give an empty text instead of
  // reading beyond the last row.
  EXPECT_EQ(identifier(static_cast<Enum>(count)), "");
  EXPECT_EQ(from("nonsense"), std::nullopt);
  EXPECT_EQ(from(""), std::nullopt);
}

TEST(PresetNames, IdentifiersRoundTripAndTextsMatch) {
  check_table<TieType>(kTieTypes, tie_type_from_identifier, kTieTypeCount);
  check_table<KnotStyle>(kKnotStyles, knot_style_from_identifier, kKnotStyleCount);
  check_table<Pattern>(kPatterns, pattern_from_identifier, kPatternCount);
  check_table<Finish>(kFinishes, finish_from_identifier, kFinishCount);
  check_table<TieMode>(kTieModes, tie_mode_from_identifier, kTieModeCount);
  check_table<TieEngine>(kTieEngines, tie_engine_from_identifier, kTieEngineCount);

  // The table check compares identifiers with the table itself, so a changed spelling would pass
  // there. These fixed texts catch that, and they cover display names, which it does not look at.
  EXPECT_EQ(display_name(TieType::Bolo), "Bolo Tie (Vice Western)");
  EXPECT_EQ(display_name(TieType::Ascot), "Ascot / Cravat");
  EXPECT_EQ(identifier(TieType::WidePower), "wide_power");
  EXPECT_EQ(display_name(KnotStyle::Trinity), "Trinity (Tri-Fold)");
  EXPECT_EQ(identifier(KnotStyle::BoloClasp), "bolo_clasp");
  EXPECT_EQ(display_name(Pattern::CustomFile), "Custom Texture (mods/ties/)");
  EXPECT_EQ(identifier(Pattern::ViceSunset), "vice_sunset");
  EXPECT_EQ(display_name(Finish::Knit), "Textured Knit");
  EXPECT_EQ(display_name(TieMode::Native), "Native GTA VI Wardrobe");
  EXPECT_EQ(identifier(TieEngine::SkeletonOverlay), "skeleton_overlay");
  EXPECT_EQ(display_name(static_cast<TieType>(200)), "");
  // An invalid type gets the FourInHand knot, which matches set_type, where an invalid number
  // becomes Classic with that same knot.
  EXPECT_EQ(installed_knot(static_cast<TieType>(200)), KnotStyle::FourInHand);
}

TEST(PresetNames, Swatches) {
  EXPECT_EQ(swatch_identifier(0), "obsidian");
  EXPECT_EQ(swatch_display_name(15), "Coral");
  // Index 16 has a name but no row in the table: it can be shown, yet a lookup by "custom" finds
  // nothing. Index 17 has no name at all.
  EXPECT_EQ(swatch_identifier(16), "custom");
  EXPECT_EQ(swatch_display_name(16), "Custom RGB");
  EXPECT_EQ(swatch_identifier(17), "");
  EXPECT_EQ(swatch_from_identifier("VICE_PINK"), 2u);
  EXPECT_EQ(swatch_from_identifier("coral"), 15u);
  EXPECT_EQ(swatch_from_identifier("custom"), std::nullopt) << "custom is no table row";
  EXPECT_EQ(kSwatches[10].primary, (Rgb{232, 93, 26}));
  EXPECT_EQ(kSwatches[13].accent, (Rgb{19, 78, 74}));
  // A lookup returns a single index, so a repeated identifier would leave one of the two rows out
  // of reach.
  std::set<std::string_view> ids;
  for (const SwatchInfo& s : kSwatches) EXPECT_TRUE(ids.insert(s.identifier).second) << s.identifier;
}

}  // namespace
}  // namespace neckties
