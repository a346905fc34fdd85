// The tie presets' settings keys: canonical text on the way out, lenient reading on the way in.
#include "mod/src/config/tie_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework-rt/src/config/settings_writer.h"
#include "framework-rt/src/config/toml.h"

namespace neckties {
namespace {

using korvex::String;

// The tests pin how tie presets become settings text and how such text is read back. Write tests
// compare the strings produced from a preset or wardrobe; read tests feed key/value entries into a
// wardrobe and compare it with an edited copy of its starting state; the round trips chain both
// directions, once through the framework's TOML text. The last test calls the parsers directly.
// The entries helper keeps the order given, which matters where a key repeats, and text_of looks
// up a written value by key.
std::vector<TieSettingEntry> entries(std::initializer_list<std::pair<const char*, const char*>> kv) {
  std::vector<TieSettingEntry> out;
  for (auto& [k, v] : kv) out.push_back({String(k), String(v)});
  return out;
}

// Returns the first entry with this key. A missing key records a non-fatal failure and yields an
// empty string, so the calling test goes on and reports its other mismatches too.
std::string text_of(const korvex::Vec<TieSettingEntry>& all, std::string_view key) {
  for (const auto& e : all)
    if (e.key == key) return std::string(e.value);
  ADD_FAILURE() << "no key " << key;
  return {};
}

// The order is auto_reapply first, then 19 keys for each of jason, lucia and npc: 1 + 3 * 19 = 58.
// Adding a key to the presets therefore moves the checked indices and the total, and the table
// below must gain the key at its place.
TEST(TieSettingsWrite, DefaultsGiveFiftyEightKeysInOrder) {
  korvex::Vec<TieSettingEntry> all = tie_settings_entries(default_wardrobe());
  ASSERT_EQ(all.size(), 58u);
  EXPECT_EQ(all[0].key, "auto_reapply");
  EXPECT_EQ(all[0].value, "true");
  const std::vector<std::pair<std::string, std::string>> jason = {
      {"jason_enabled", "false"},
      {"jason_mode", "custom"},
      {"jason_type", "classic"},
      {"jason_knot_style", "four_in_hand"},
      {"jason_width", "1.00"},
      {"jason_length", "1.00"},
      {"jason_knot", "1.00"},
      {"jason_offset_fwd", "0.25"},
      {"jason_offset_up", "0.00"},
      {"jason_tilt", "2.0"},
      {"jason_color", "crimson"},
      {"jason_primary_rgb", "#A81422"},
      {"jason_accent_rgb", "#F2C94C"},
      {"jason_pattern", "regimental"},
      {"jason_finish", "silk"},
      {"jason_custom_tex", ""},
      {"jason_native_item", "00000000"},
      {"jason_native_variant", "00000000"},
      {"jason_engine", "auto"},
  };
  for (std::size_t i = 0; i < jason.size(); ++i) {
    EXPECT_EQ(std::string_view(all[1 + i].key), jason[i].first);
    EXPECT_EQ(std::string_view(all[1 + i].value), jason[i].second) << jason[i].first;
  }
  EXPECT_EQ(all[20].key, "lucia_enabled");
  EXPECT_EQ(all[39].key, "npc_enabled");
  EXPECT_EQ(all[57].key, "npc_engine");
  EXPECT_EQ(text_of(all, "lucia_offset_up"), "-0.50");
  EXPECT_EQ(text_of(all, "lucia_tilt"), "4.0");
  EXPECT_EQ(text_of(all, "lucia_type"), "skinny");
  EXPECT_EQ(text_of(all, "lucia_color"), "vice_pink");
  EXPECT_EQ(text_of(all, "npc_color"), "navy");
}

// Rounding acts on the exact value the float holds, not on the decimal literal in the source:
// 0.125 is stored exactly, so it is a true tie and goes to the even digit, 0.12, while 1.005f is
// stored slightly lower and gives 1.00 without being a tie.
TEST(TieSettingsWrite, NumbersRoundToNearestWithTiesToEvenOnTheFloat) {
  struct Case {
    float v;
    const char* two;  // two decimals
    const char* one;  // one decimal (tilt)
  };
  const Case cases[] = {
      {0.125f, "0.12", "0.1"},  // exact tie: to even
      {0.375f, "0.38", "0.4"},  // exact tie: to even
      {1.005f, "1.00", "1.0"},  // the float lies just below 1.005
      {2.25f, "2.25", "2.2"},   // tilt tie to even
      {2.35f, "2.35", "2.3"},   // the float is 2.34999990463...
      {-12.0f, "-12.00", "-12.0"}, {1.2f, "1.20", "1.2"}, {0.7f, "0.70", "0.7"},
  };
  for (const Case& c : cases) {
    TiePreset p = default_jason_preset();
    // The number is put in both fields directly, so nothing clamps it: a width of -12 is written
    // as -12.00. Limits are applied on reading, not by the writer.
    p.width = c.v;
    p.tilt = c.v;
    EXPECT_EQ(*tie_setting_text(p, "_width"), c.two) << c.v;
    EXPECT_EQ(*tie_setting_text(p, "_tilt"), c.one) << c.v;
  }
}

// Pins the spelling of the non-numeric values: colours as a hash and six upper-case hex digits,
// items as eight upper-case hex digits padded with zeros (0xA becomes 0000000A), enumerations as
// lower-case names with underscores.
TEST(TieSettingsWrite, ColoursItemsAndNames) {
  TiePreset p = default_jason_preset();
  p.primary_rgb = {0, 255, 10};
  p.accent_rgb = {171, 205, 239};
  p.native_item = 0x75549C46;
  p.native_variant = 0xA;
  p.color = 16;
  p.type = TieType::WidePower;
  p.knot_style = KnotStyle::HalfWindsor;
  p.pattern = Pattern::CustomFile;
  p.finish = Finish::Satin;
  p.engine = TieEngine::NativeRage9;
  p.mode = TieMode::Native;
  p.enabled = true;
  p.custom_tex = "my tie.png";
  EXPECT_EQ(*tie_setting_text(p, "_primary_rgb"), "#00FF0A");
  EXPECT_EQ(*tie_setting_text(p, "_accent_rgb"), "#ABCDEF");
  EXPECT_EQ(*tie_setting_text(p, "_native_item"), "75549C46");
  EXPECT_EQ(*tie_setting_text(p, "_native_variant"), "0000000A");
  EXPECT_EQ(*tie_setting_text(p, "_color"), "custom");
  EXPECT_EQ(*tie_setting_text(p, "_type"), "wide_power");
  EXPECT_EQ(*tie_setting_text(p, "_knot_style"), "half_windsor");
  EXPECT_EQ(*tie_setting_text(p, "_pattern"), "custom_file");
  EXPECT_EQ(*tie_setting_text(p, "_finish"), "satin");
  EXPECT_EQ(*tie_setting_text(p, "_engine"), "native_rage9");
  EXPECT_EQ(*tie_setting_text(p, "_mode"), "native");
  EXPECT_EQ(*tie_setting_text(p, "_enabled"), "true");
  EXPECT_EQ(*tie_setting_text(p, "_custom_tex"), "my tie.png");
  p.color = 40;  // not sanitised yet: still written as custom colours
  EXPECT_EQ(*tie_setting_text(p, "_color"), "custom");
  // An unknown suffix gives no text at all, which is distinct from a known key with an empty
  // value, such as jason's default _custom_tex.
  EXPECT_FALSE(tie_setting_text(p, "_colour"));
}

// One reading case: the entries of a settings file, an optional change to the defaults
// before reading, and what the wardrobe must hold afterwards (every field not named there must
// keep its default, which `expect` states by editing a copy of the defaults).
struct ReadCase {
  const char* name;
  std::vector<TieSettingEntry> file;
  std::function<void(WardrobeSettings&)> before;  // may be empty
  // Called without a check, so a case that expects no change still needs a lambda with an empty
  // body; calling an empty std::function would throw.
  std::function<void(WardrobeSettings&)> expect;  // applied to the starting wardrobe
};

// Reading is lenient per key: a value may be taken, replaced by a fallback or ignored. Several
// cases use before to move a field off its default, so that a fallback or a refusal can be told
// from a field that was never touched.
TEST(TieSettingsRead, TableOfCases) {
  std::vector<ReadCase> cases = {
      {"only lucia_color navy",
       entries({{"lucia_color", "navy"}}),
       {},
       [](WardrobeSettings& w) {
         w.lucia.color = 3;
         w.lucia.primary_rgb = {19, 34, 69};
         w.lucia.accent_rgb = {212, 175, 55};
       }},
      {"custom colour with an explicit primary",
       entries({{"jason_color", "custom"}, {"jason_primary_rgb", "#00FF00"}}),
       {},
       [](WardrobeSettings& w) {
         // The word custom changes the index alone, so the accent stays at jason's default while
         // the primary comes from its own key.
         w.jason.color = 16;
         w.jason.primary_rgb = {0, 255, 0};
       }},
      {"swatch then explicit primary: primary wins, swatch stays",
       entries({{"jason_primary_rgb", "#00FF00"}, {"jason_color", "teal"}}),
       {},
       [](WardrobeSettings& w) {
         // The file lists the primary before the swatch, yet the swatch does not overwrite it: the
         // kind of key decides, not the order in the file. Teal still supplies the accent, which
         // has no entry here.
         w.jason.color = 12;
         w.jason.primary_rgb = {0, 255, 0};
         w.jason.accent_rgb = {126, 249, 255};
       }},
      {"unknown swatch gives crimson",
       entries({{"npc_color", "plaid"}}),
       {},
       [](WardrobeSettings& w) {
         // The fallback is index 1, crimson, with its colours, not the wearer's own default, which
         // for npc is navy.
         w.npc.color = 1;
         w.npc.primary_rgb = {168, 20, 34};
         w.npc.accent_rgb = {242, 201, 76};
       }},
      {"custom is only recognised untrimmed",
       entries({{"lucia_color", " custom"}}),
       {},
       [](WardrobeSettings& w) {
         // The leading space stops the match with custom, and no swatch has that name either, so
         // the value falls back to crimson and overwrites the colours. Swatch names themselves are
         // trimmed, as the Emerald case shows.
         w.lucia.color = 1;
         w.lucia.primary_rgb = {168, 20, 34};
         w.lucia.accent_rgb = {242, 201, 76};
       }},
      {"CUSTOM keeps the colours",
       entries({{"lucia_color", "CUSTOM"}}),
       {},
       [](WardrobeSettings& w) { w.lucia.color = 16; }},
      {"swatch name trimmed and in any case",
       entries({{"jason_color", "  Emerald\t"}}),
       {},
       [](WardrobeSettings& w) {
         w.jason.color = 5;
         w.jason.primary_rgb = {14, 107, 71};
         w.jason.accent_rgb = {230, 195, 92};
       }},
      {"type in upper case installs its knot",
       entries({{"jason_type", "BOW_CLASSIC"}}),
       {},
       [](WardrobeSettings& w) {
         w.jason.type = TieType::BowClassic;
         w.jason.knot_style = KnotStyle::Bow;
       }},
      {"knot style read after the type",
       entries({{"jason_knot_style", "trinity"}, {"jason_type", "BOW_CLASSIC"}}),
       {},
       [](WardrobeSettings& w) {
         // An explicit knot style must survive the knot that the type installs. The reader applies
         // the type first even though the file lists it second.
         w.jason.type = TieType::BowClassic;
         w.jason.knot_style = KnotStyle::Trinity;
       }},
      {"unknown type gives classic and its knot", entries({{"lucia_type", "cravat"}}),
       [](WardrobeSettings& w) { w.lucia.knot_style = KnotStyle::Eldredge; },
       [](WardrobeSettings& w) {
         // The fallback type installs its knot too, so the Eldredge set before reading becomes
         // four in hand.
         w.lucia.type = TieType::Classic;
         w.lucia.knot_style = KnotStyle::FourInHand;
       }},
      {"mode with a leading space is custom", entries({{"lucia_mode", " native"}}),
       [](WardrobeSettings& w) { w.lucia.mode = TieMode::Native; },
       [](WardrobeSettings& w) { w.lucia.mode = TieMode::Custom; }},
      {"mode NATIVE",
       entries({{"lucia_mode", "NATIVE"}}),
       {},
       [](WardrobeSettings& w) { w.lucia.mode = TieMode::Native; }},
      {"enabled True leaves the flag", entries({{"jason_enabled", "True"}, {"lucia_enabled", "enabled"}}),
       [](WardrobeSettings& w) { w.lucia.enabled = true; }, [](WardrobeSettings&) {}},
      {"enabled TRUE and yes turn it on",
       entries({{"jason_enabled", "TRUE"}, {"npc_enabled", " yes "}}),
       {},
       [](WardrobeSettings& w) {
         // Spaces around yes are dropped, but letter case counts: TRUE works here, while True and
         // Off in the neighbouring cases leave the flag as it was.
         w.jason.enabled = true;
         w.npc.enabled = true;
       }},
      {"enabled FALSE, off and 0 turn it off",
       entries({{"jason_enabled", "FALSE"}, {"lucia_enabled", "off"}, {"npc_enabled", "0"}}),
       [](WardrobeSettings& w) { w.jason.enabled = w.lucia.enabled = w.npc.enabled = true; },
       [](WardrobeSettings& w) { w.jason.enabled = w.lucia.enabled = w.npc.enabled = false; }},
      {"enabled Off is not a word of the mod", entries({{"jason_enabled", "Off"}}),
       [](WardrobeSettings& w) { w.jason.enabled = true; }, [](WardrobeSettings&) {}},
      {"auto_reapply uses the framework's words",
       entries({{"auto_reapply", " OFF "}}),
       {},
       [](WardrobeSettings& w) { w.auto_reapply = false; }},
      {"auto_reapply bad word", entries({{"auto_reapply", "maybe"}}), {}, [](WardrobeSettings&) {}},
      {"width above range sanitised",
       entries({{"jason_width", "2.5"}}),
       {},
       [](WardrobeSettings& w) { w.jason.width = 1.60f; }},
      {"width not a number keeps the width", entries({{"jason_width", "wide"}}),
       [](WardrobeSettings& w) { w.jason.width = 1.3f; }, [](WardrobeSettings&) {}},
      {"numbers trimmed, signed, with exponents",
       entries({{"jason_width", " 1.2 "},
                {"jason_length", "+0.9"},
                {"jason_knot", "12e-1"},
                {"jason_offset_up", "-.5"},
                {"jason_offset_fwd", "5."}}),
       {},
       [](WardrobeSettings& w) {
         w.jason.width = 1.2f;
         w.jason.length = 0.9f;
         w.jason.knot = 1.2f;
         w.jason.offset_up = -0.5f;
         w.jason.offset_fwd = 5.0f;
       }},
      {"bad number forms leave the field",
       entries({{"jason_width", "1,2"},
                {"jason_length", ""},
                {"jason_knot", "+-1"},
                {"jason_tilt", "0x10"},
                {"jason_offset_up", "1e"}}),
       {},
       [](WardrobeSettings&) {}},
      {"infinity and NaN end as the field's neutral value",
       entries({{"jason_width", "inf"}, {"jason_tilt", "-Infinity"}, {"jason_knot", "NaN"}, {"lucia_length", "1e999"}}),
       [](WardrobeSettings& w) {
         // The knot's default is already 1.0, so without 1.3 here the check could not tell a
         // replaced NaN from an ignored one.
         w.jason.knot = 1.3f;
         w.lucia.length = 0.8f;
       },
       [](WardrobeSettings& w) {
         // These texts do parse, and sanitising then turns the non-finite result into a neutral
         // value. Infinity is not clamped to the nearest limit: width becomes 1.0, not the 1.60
         // that 2.5 gives. 1e999 overflows to infinity and ends the same way.
         w.jason.width = 1.0f;
         w.jason.tilt = 0.0f;
         w.jason.knot = 1.0f;
         w.lucia.length = 1.0f;
       }},
      {"Unicode spaces are trimmed",
       entries({{"npc_width",
                 "\xC2\xA0"
                 "1.25\xE3\x80\x80"},
                {"npc_custom_tex", "\xE2\x80\x83tie.png\xE2\x80\xA9"}}),
       {},
       [](WardrobeSettings& w) {
         // The width is wrapped in a no-break space and an ideographic space. Its literal is split
         // because a hex escape takes in all hex digits that follow, so the 1 of 1.25 would become
         // part of the escape.
         w.npc.width = 1.25f;
         w.npc.custom_tex = "tie.png";
       }},
      {"native item with lower-case prefix and digits",
       entries({{"jason_native_item", "0x75549c46"}}),
       {},
       [](WardrobeSettings& w) { w.jason.native_item = 0x75549C46; }},
      {"native item forms that are refused",
       entries({{"jason_native_item", "0x"},
                {"lucia_native_item", "123456789"},
                {"npc_native_item", "-1"},
                {"jason_native_variant", "+"},
                {"lucia_native_variant", "0X0x12"},
                {"npc_native_variant", "12 34"}}),
       [](WardrobeSettings& w) {
         // Non-zero starting values show that a refused text keeps the old item instead of
         // resetting it to 0. Refused are a prefix without digits, nine digits, a minus sign, a
         // lone plus, an inner space and 0X followed by 0x.
         w.jason.native_item = w.lucia.native_item = w.npc.native_item = 7;
         w.jason.native_variant = w.lucia.native_variant = w.npc.native_variant = 9;
       },
       [](WardrobeSettings&) {}},
      {"native item forms that are accepted",
       entries({{"jason_native_item", "0x0x12"},
                {"lucia_native_item", " +1F "},
                {"npc_native_item", "FFFFFFFF"},
                {"jason_native_variant", "0X0Xab"},
                {"lucia_native_variant", "0x+7"}}),
       {},
       [](WardrobeSettings& w) {
         // A prefix may repeat in the same letter case, 0x0x or 0X0X, and a plus sign may stand
         // before the digits, even after the prefix. FFFFFFFF shows that the full 32 bits are
         // usable.
         w.jason.native_item = 0x12;
         w.lucia.native_item = 0x1F;
         w.npc.native_item = 0xFFFFFFFF;
         w.jason.native_variant = 0xAB;
         w.lucia.native_variant = 7;
       }},
      {"rgb without hash, lower case, several hashes, plus-sign pairs",
       entries({{"jason_primary_rgb", "00ff00"}, {"jason_accent_rgb", "###AbCdEf"}, {"lucia_primary_rgb", "#+1+2+f"}}),
       {},
       [](WardrobeSettings& w) {
         // Leading hashes are all dropped, then six characters are read as three pairs. A pair may
         // carry a plus sign: +1, +2 and +f give 1, 2 and 15.
         w.jason.primary_rgb = {0, 255, 0};
         w.jason.accent_rgb = {0xAB, 0xCD, 0xEF};
         w.lucia.primary_rgb = {1, 2, 15};
       }},
      {"rgb forms that are refused",
       entries({{"jason_primary_rgb", "#00FF0"},
                {"jason_accent_rgb", "#0G0000"},
                {"lucia_primary_rgb", "#\xC3\xA9\xC3\xA9\xC3\xA9"},
                {"lucia_accent_rgb", "#-1-2-3"},
                {"npc_primary_rgb", "#00FF00FF"},
                {"npc_accent_rgb", "#00 F00"}}),
       {},
       [](WardrobeSettings&) {}},
      {"enumerations fall back to their first value",
       entries({{"jason_knot_style", "granny"},
                {"jason_pattern", "stripes"},
                {"jason_finish", "velvet"},
                {"jason_engine", "x"}}),
       [](WardrobeSettings& w) {
         w.jason.knot_style = KnotStyle::Trinity;
         w.jason.finish = Finish::Knit;
         w.jason.engine = TieEngine::SkeletonOverlay;
       },
       [](WardrobeSettings& w) {
         w.jason.knot_style = KnotStyle::FourInHand;
         w.jason.pattern = Pattern::Solid;
         w.jason.finish = Finish::Silk;
         w.jason.engine = TieEngine::Auto;
       }},
      {"enumerations matched trimmed in any case",
       entries({{"npc_pattern", " Custom_File "},
                {"npc_finish", "KNIT"},
                {"npc_engine", "skeleton_overlay"},
                {"npc_knot_style", "Eldredge"}}),
       {},
       [](WardrobeSettings& w) {
         w.npc.pattern = Pattern::CustomFile;
         w.npc.finish = Finish::Knit;
         w.npc.engine = TieEngine::SkeletonOverlay;
         w.npc.knot_style = KnotStyle::Eldredge;
       }},
      {"unsafe custom texture names are cleared",
       entries(
           {{"jason_custom_tex", "..\\evil.png"}, {"lucia_custom_tex", "ties/a.png"}, {"npc_custom_tex", "ok.png"}}),
       {},
       [](WardrobeSettings& w) { w.npc.custom_tex = "ok.png"; }},
      {"keys ignore case and the last entry wins",
       entries({{"JASON_WIDTH", "1.1"}, {"jason_width", "1.3"}, {"Jason_Width", "0.9"}, {"LUCIA_TILT", "7"}}),
       {},
       [](WardrobeSettings& w) {
         w.jason.width = 0.9f;
         w.lucia.tilt = 7.0f;
       }},
      {"other keys are ignored",
       entries({{"jason_colour", "teal"}, {"tie_width", "1.5"}, {"mod.jason_width", "1.5"}}),
       {},
       [](WardrobeSettings&) {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WardrobeSettings start = default_wardrobe();
    if (c.before) c.before(start);
    // The copy is made after before has run, so expect lists just the differences that reading
    // should make, and the comparison also catches a field changed by mistake.
    WardrobeSettings want = start;
    c.expect(want);
    WardrobeSettings got = start;
    // Unlike apply_tie_setting, this also sanitises the result, which is why a width of 2.5
    // arrives as 1.60.
    read_tie_settings(got, c.file);
    EXPECT_EQ(got.jason, want.jason);
    EXPECT_EQ(got.lucia, want.lucia);
    EXPECT_EQ(got.npc, want.npc);
    EXPECT_EQ(got.auto_reapply, want.auto_reapply);
  }
}

// Applied means the text was recognised, Fallback that it was not and a standard value was stored,
// Unchanged that the field kept its value. An unknown suffix gives no outcome at all, so a caller
// can tell it from a bad value.
TEST(TieSettingsRead, OutcomesOfSingleValues) {
  TiePreset p = default_jason_preset();
  EXPECT_EQ(apply_tie_setting(p, "_type", "bow_butterfly"), SettingOutcome::Applied);
  EXPECT_EQ(p.knot_style, KnotStyle::Bow);
  EXPECT_EQ(apply_tie_setting(p, "_type", "bowtie"), SettingOutcome::Fallback);
  EXPECT_EQ(apply_tie_setting(p, "_width", "2"), SettingOutcome::Applied);
  EXPECT_EQ(p.width, 2.0f);  // not sanitised here
  EXPECT_EQ(apply_tie_setting(p, "_width", "x"), SettingOutcome::Unchanged);
  EXPECT_EQ(apply_tie_setting(p, "_mode", "custom"), SettingOutcome::Applied);
  EXPECT_EQ(apply_tie_setting(p, "_mode", "other"), SettingOutcome::Fallback);
  EXPECT_EQ(apply_tie_setting(p, "_color", "nope"), SettingOutcome::Fallback);
  EXPECT_EQ(apply_tie_setting(p, "_accent_rgb", "#12"), SettingOutcome::Unchanged);
  EXPECT_FALSE(apply_tie_setting(p, "width", "1"));
  EXPECT_FALSE(apply_tie_setting(p, "_colour", "teal"));
}

// A file written by hand, read and written back, comes out in the canonical text of every key.
TEST(TieSettingsRoundTrip, HandWrittenFileIsRewrittenCanonically) {
  // There is no jason_knot_style or jason_accent_rgb here, so their expected texts come from other
  // keys: wide_power installs full_windsor, and teal supplies #7EF9FF, which is 126, 249, 255.
  std::vector<TieSettingEntry> hand = entries({
      {"auto_reapply", "no"},
      {"jason_enabled", "yes"},
      {"jason_mode", "Native"},
      {"jason_type", " Wide_Power"},
      {"jason_width", "1.2"},
      {"jason_length", "+1"},
      {"jason_knot", "1.449"},
      {"jason_offset_fwd", "-0.125"},
      {"jason_offset_up", "3"},
      {"jason_tilt", "-12"},
      {"jason_color", "Teal"},
      {"jason_primary_rgb", "##0a0B0c"},
      {"jason_pattern", "POLKA"},
      {"jason_finish", "wool "},
      {"jason_custom_tex", " fancy.png "},
      {"jason_native_item", "0x75549c46"},
      {"jason_native_variant", "+3"},
      {"jason_engine", "Native_Rage9"},
      {"lucia_width", "9"},
      {"npc_tilt", "24.96"},
  });
  WardrobeSettings w = default_wardrobe();
  // Numbers can change at two points: lucia_width 9 is clamped to 1.60 while reading, and npc_tilt
  // 24.96 is rounded to 25.0 while writing. The offset -0.125 is an exact tie and becomes -0.12.
  read_tie_settings(w, hand);
  korvex::Vec<TieSettingEntry> out = tie_settings_entries(w);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"auto_reapply", "false"},
      {"jason_enabled", "true"},
      {"jason_mode", "native"},
      {"jason_type", "wide_power"},
      {"jason_knot_style", "full_windsor"},
      {"jason_width", "1.20"},
      {"jason_length", "1.00"},
      {"jason_knot", "1.45"},
      {"jason_offset_fwd", "-0.12"},
      {"jason_offset_up", "3.00"},
      {"jason_tilt", "-12.0"},
      {"jason_color", "teal"},
      {"jason_primary_rgb", "#0A0B0C"},
      {"jason_accent_rgb", "#7EF9FF"},
      {"jason_pattern", "polka"},
      {"jason_finish", "wool"},
      {"jason_custom_tex", "fancy.png"},
      {"jason_native_item", "75549C46"},
      {"jason_native_variant", "00000003"},
      {"jason_engine", "native_rage9"},
      {"lucia_width", "1.60"},
      {"npc_tilt", "25.0"},
  };
  for (const auto& [k, v] : want) EXPECT_EQ(text_of(out, k), v) << k;

  // The canonical text is a fixed point: reading it back and writing again gives the same text.
  // (The wardrobe itself differs where the hand-written numbers had more decimals: 1.449.)
  WardrobeSettings again = default_wardrobe();
  read_tie_settings(again, std::span<const TieSettingEntry>(out.data(), out.size()));
  EXPECT_EQ(again.jason.knot, 1.45f);
  korvex::Vec<TieSettingEntry> out2 = tie_settings_entries(again);
  // The loop below indexes both lists with the same i, so a difference in length must end the test
  // first.
  ASSERT_EQ(out2.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out2[i].key, out[i].key);
    EXPECT_EQ(out2[i].value, out[i].value) << out[i].key;
  }
}

// Through the framework: set every key, write "settings.toml" text, read it as configuration,
// and read the presets back from the live lookup.
TEST(TieSettingsRoundTrip, ThroughTheFrameworkSettingsText) {
  WardrobeSettings w = default_wardrobe();
  w.auto_reapply = false;
  // The quotes have to be escaped in the TOML text and restored by read_toml for this name to come
  // back.
  w.lucia.custom_tex = "a \"quoted\" name.png";
  w.lucia.pattern = Pattern::CustomFile;
  w.npc.type = TieType::Ascot;
  // Type and knot style are both set, so reading must not let the type's own knot replace this
  // one.
  w.npc.knot_style = KnotStyle::HalfWindsor;
  // The numbers set here fit the written precision, two decimals for width and one for tilt, so
  // the whole wardrobes can compare equal at the end. A width of 1.449 would come back as 1.45.
  w.npc.width = 1.35f;
  w.npc.tilt = -7.5f;
  w.jason.native_item = 0xDEADBEEF;
  w.jason.mode = TieMode::Native;
  w.jason.enabled = true;
  korvex::ConfigEntries live;
  korvex::Vec<korvex::ConfigEntry> saved;
  // One call fills both live and saved, which are read back separately below. An error on a key
  // ends the test.
  for (const TieSettingEntry& e : tie_settings_entries(w))
    ASSERT_FALSE(korvex::set_setting(live, saved, e.key, e.value).is_error());
  String text = korvex::settings_text(saved);
  korvex::TomlResult file = korvex::read_toml(text);
  EXPECT_TRUE(file.errors.empty());
  WardrobeSettings back = default_wardrobe();
  read_tie_settings(back, file.config);
  EXPECT_EQ(back, w);
  WardrobeSettings from_live = default_wardrobe();
  // Reads the live entries without passing through text, so a failure here alone points away from
  // the TOML writer and reader.
  read_tie_settings(from_live, live);
  EXPECT_EQ(from_live, w);
}

TEST(TieSettingsValues, TrimAndParsers) {
  EXPECT_EQ(trim_unicode_space("\t\n x \r"), "x");
  EXPECT_EQ(trim_unicode_space("\xE1\x9A\x80"
                               "a b"
                               "\xE2\x80\x8A\xC2\x85"),
            "a b");
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"
                               "a"),
            "\xE2\x80\x8B"
            "a");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_space("   "), "");
  // Too small for a float is not an error: the result is zero, and the next check shows that the
  // sign is kept. It needs signbit because -0.0f equals 0.0f.
  EXPECT_EQ(parse_setting_float("1e-60"), 0.0f);
  EXPECT_TRUE(std::signbit(*parse_setting_float("-1e-60")));
  EXPECT_EQ(parse_setting_float("-1e60"), -std::numeric_limits<float>::infinity());
  // The largest float is about 3.40282347e38. This text rounds down to it, while the next one lies
  // beyond the rounding limit of about 3.40282357e38 and becomes infinity.
  EXPECT_EQ(parse_setting_float("3.4028235e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(parse_setting_float("3.4028236e38"), std::numeric_limits<float>::infinity());  // past the rounding edge
  EXPECT_TRUE(std::isnan(*parse_setting_float("nan")));
  EXPECT_FALSE(parse_setting_float("++1"));
  EXPECT_FALSE(parse_setting_float("1.0f"));
  EXPECT_EQ(parse_setting_rgb(" #A81422 "), (Rgb{168, 20, 34}));
  EXPECT_FALSE(parse_setting_rgb("#"));
  // Zero is a real result, different from the empty result that empty text gives below.
  EXPECT_EQ(parse_setting_item("00000000"), 0u);
  EXPECT_FALSE(parse_setting_item(""));
}

}  // namespace
}  // namespace neckties
