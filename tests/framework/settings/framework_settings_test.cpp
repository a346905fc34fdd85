/*
 * Checks how layered config text becomes typed framework settings and key bindings, and which
 * diagnostics it leaves. Text goes through `layer_config_text` or `layer_saved_settings` into one
 * `ConfigEntries`, where a later layer replaces the value of an earlier one.
 * `read_framework_settings` and `bind_action_keys` then read the merged entries and append to a
 * `Diagnostics` list, keeping the default where a value is bad. The helpers `read` and `bind` run
 * this path in one call and hand back standard containers, so the tests can compare whole lists,
 * order included.
 */
#include "framework/src/settings/framework_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvex {
namespace {

// Copied into standard strings so that EXPECT_EQ can compare a whole list at once and print both
// sides when they differ.
std::vector<std::string> strings(const Diagnostics& d) { return std::vector<std::string>(d.begin(), d.end()); }

// For text without syntax errors. The check is an EXPECT because ASSERT can't be used in a
// function that returns a value, and `d[0]` is read only when the list isn't empty, since the
// message is built on failure alone.
ConfigEntries config_of(std::string_view text) {
  ConfigEntries c;
  Diagnostics d;
  layer_config_text(c, kKorvexTomlName, text, d);
  EXPECT_TRUE(d.empty()) << d[0];
  return c;
}

struct Read {
  FrameworkSettings settings;
  std::vector<std::string> diagnostics;
};
// The diagnostics returned come from the settings step alone; those of the parsing step are
// checked and dropped in `config_of`.
Read read(std::string_view text) {
  Diagnostics d;
  FrameworkSettings s = read_framework_settings(config_of(text), d);
  return {s, strings(d)};
}

// These are the values the tables below fall back to, so changing a default means changing its
// rejected rows as well.
TEST(FrameworkSettings, DefaultsWithoutAnyText) {
  const Read r = read("");
  const KorvexSettings& k = r.settings.korvex;
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_TRUE(k.enabled);
  EXPECT_TRUE(k.log_file);
  EXPECT_EQ(k.model_wait_ms, 5000u);
  EXPECT_EQ(k.profile_ms, 0u);
  EXPECT_FALSE(k.profile_actions);
  EXPECT_TRUE(k.pad_menu);
  // Empty means no language was chosen, which is also what an explicit `Auto` gives in the table
  // below.
  EXPECT_FALSE(k.game_language.has_value());
  EXPECT_EQ(k.pad_menu_hold_ms, 600u);
  EXPECT_EQ(k.pad_menu_chord, 0x22);
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(k.menu_bind_key.has_value());
  EXPECT_EQ(show_key_chord(*k.menu_bind_key), "Insert");
  // 32768 is 0x8000, the form the same default takes in the `menu_bind_button` row for `RT`.
  EXPECT_EQ(k.menu_bind_button, 32768);
  EXPECT_FALSE(k.language.has_value());
  const SpeechSettings& s = r.settings.speech;
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.ambient);
  EXPECT_EQ(s.distance, 25);
  EXPECT_EQ(s.size, 1);
  EXPECT_EQ(s.secs, 0);
  EXPECT_EQ(s.mode, SpeechMode::Auto);
}

// One `[korvex]` line each: what it sets, or the diagnostic it leaves with the default kept.
TEST(FrameworkSettings, KorvexKeys) {
  using Check = std::function<bool(const KorvexSettings&)>;
  // One row is one setting read on top of the defaults. Where a diagnostic is expected, the check
  // usually names the default that must survive, so a rejected value that still got through would
  // fail it.
  struct Case {
    const char* line;
    Check check;
    const char* diagnostic;  // empty: none
  };
  // Lets the `Hyper` row compare the whole optional with the default instead of spelling out the
  // key.
  const KorvexSettings def;
  // `model_wait_ms` takes 0 to 60000 inclusive and rejects 60001, while `pad_menu_hold_ms` pulls
  // 9000 down to 5000 without a word. Integers may have one leading plus, underscores and a hex
  // prefix: `+1_2_3` is 123 and `0x10` is 16. The `profile_ms` rows sit on the 64-bit edge, where
  // 18446744073709551615 fits and one more is rejected instead of wrapping to 0. A chord is the OR
  // of its button bits: the left stick is 0x40 and `L3 + R3` gives 0xC0. Diagnostics quote the
  // value as written, underscores included.
  const Case cases[] = {
      {"model_wait_ms = 70000", [](auto& k) { return k.model_wait_ms == 5000; },
       "bad value for `korvex.model_wait_ms`: 70000"},
      {"model_wait_ms = 60_000", [](auto& k) { return k.model_wait_ms == 60000; }, ""},
      {"model_wait_ms = 60001", [](auto& k) { return k.model_wait_ms == 5000; },
       "bad value for `korvex.model_wait_ms`: 60001"},
      {"model_wait_ms = 0", [](auto& k) { return k.model_wait_ms == 0; }, ""},
      {"model_wait_ms = 0x10", [](auto& k) { return k.model_wait_ms == 16; }, ""},
      {"model_wait_ms = +1_2_3", [](auto& k) { return k.model_wait_ms == 123; }, ""},
      {"model_wait_ms = -5", [](auto& k) { return k.model_wait_ms == 5000; },
       "bad value for `korvex.model_wait_ms`: -5"},
      {"model_wait_ms = +", [](auto& k) { return k.model_wait_ms == 5000; }, "bad value for `korvex.model_wait_ms`: +"},
      {"model_wait_ms = 1.5", [](auto& k) { return k.model_wait_ms == 5000; },
       "bad value for `korvex.model_wait_ms`: 1.5"},
      {"profile_ms = 18446744073709551615", [](auto& k) { return k.profile_ms == ~std::uint64_t{0}; }, ""},
      {"profile_ms = 18446744073709551616", [](auto& k) { return k.profile_ms == 0; },
       "bad value for `korvex.profile_ms`: 18446744073709551616"},
      {"profile_ms = 0xFFFF_FFFF_FFFF_FFFF", [](auto& k) { return k.profile_ms == ~std::uint64_t{0}; }, ""},
      {"profile_ms = 0x1_0000_0000_0000_0000", [](auto& k) { return k.profile_ms == 0; },
       "bad value for `korvex.profile_ms`: 0x1_0000_0000_0000_0000"},
      {"profile_ms = 0x", [](auto& k) { return k.profile_ms == 0; }, "bad value for `korvex.profile_ms`: 0x"},
      {"profile_ms = 0xG", [](auto& k) { return k.profile_ms == 0; }, "bad value for `korvex.profile_ms`: 0xG"},
      {"profile_ms = ++1", [](auto& k) { return k.profile_ms == 0; }, "bad value for `korvex.profile_ms`: ++1"},
      {"enabled = OFF", [](auto& k) { return !k.enabled; }, ""},
      {"enabled = No", [](auto& k) { return !k.enabled; }, ""},
      {"enabled = 0", [](auto& k) { return !k.enabled; }, ""},
      {"enabled = maybe", [](auto& k) { return k.enabled; }, "bad value for `korvex.enabled`: maybe"},
      {"log_file = false", [](auto& k) { return !k.log_file; }, ""},
      {"profile_actions = YES", [](auto& k) { return k.profile_actions; }, ""},
      {"pad_menu = off", [](auto& k) { return !k.pad_menu; }, ""},
      {"update = 2", [](auto& k) { return k.update; }, "bad value for `korvex.update`: 2"},
      {"experimental = on", [](auto& k) { return k.experimental; }, ""},
      {"game_language = Auto", [](auto& k) { return !k.game_language.has_value(); }, ""},
      {"game_language = de", [](auto& k) { return k.game_language && *k.game_language == "de"; }, ""},
      {"pad_menu_hold_ms = 1200", [](auto& k) { return k.pad_menu_hold_ms == 1200; }, ""},
      {"pad_menu_hold_ms = 9000", [](auto& k) { return k.pad_menu_hold_ms == 5000; }, ""},
      {"pad_menu_hold_ms = soon", [](auto& k) { return k.pad_menu_hold_ms == 600; },
       "bad value for `korvex.pad_menu_hold_ms`: soon"},
      {"pad_menu_chord = \"L3 + R3\"", [](auto& k) { return k.pad_menu_chord == 0xC0; }, ""},
      {"pad_menu_chord = LT+A", [](auto& k) { return k.pad_menu_chord == 0x22; },
       "bad value for `korvex.pad_menu_chord`: LT+A (triggers (LT / RT) can't be in a chord)"},
      {"pad_menu_chord = A", [](auto& k) { return k.pad_menu_chord == 0x22; },
       "bad value for `korvex.pad_menu_chord`: A (a chord needs at least two buttons)"},
      {"menu_bind_key = NONE", [](auto& k) { return !k.menu_bind_key.has_value(); }, ""},
      {"menu_bind_key = ctrl+b",
       [](auto& k) { return k.menu_bind_key && show_key_chord(*k.menu_bind_key) == "Ctrl+B"; }, ""},
      {"menu_bind_key = Hyper", [&](auto& k) { return k.menu_bind_key == def.menu_bind_key; },
       "bad value for `korvex.menu_bind_key`: Hyper"},
      {"menu_bind_button = none", [](auto& k) { return k.menu_bind_button == 0; }, ""},
      {"menu_bind_button = \"left stick\"", [](auto& k) { return k.menu_bind_button == 0x40; }, ""},
      {"menu_bind_button = RT", [](auto& k) { return k.menu_bind_button == 0x8000; },
       "bad value for `korvex.menu_bind_button`: RT"},
      {"language = fr", [](auto& k) { return k.language && *k.language == "fr"; }, ""},
      {"runtime = \"anything at all\"", [](auto&) { return true; }, ""},
      {"colour = red", [](auto&) { return true; }, "unknown setting `korvex.colour`"},
      {"a.b = 1", [](auto&) { return true; }, "unknown setting `korvex.a.b`"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as the rows share the same EXPECT lines.
    SCOPED_TRACE(c.line);
    // The header puts the row's key under `korvex`, which is why the dotted `a.b` is reported as
    // `korvex.a.b`.
    const Read r = read(std::string("[korvex]\n") + c.line + "\n");
    EXPECT_TRUE(c.check(r.settings.korvex));
    // Tests the first character, so an empty string means the list must be empty. Otherwise it
    // must hold exactly this one message, and an extra diagnostic fails the row.
    if (*c.diagnostic != 0)
      EXPECT_EQ(r.diagnostics, std::vector<std::string>{c.diagnostic});
    else
      EXPECT_TRUE(r.diagnostics.empty()) << r.diagnostics[0];
  }
}

TEST(FrameworkSettings, SpeechKeys) {
  using Check = std::function<bool(const SpeechSettings&)>;
  // Rows carry their own section header here, because the spelling of the section is part of what
  // is tested.
  struct Case {
    const char* text;
    Check check;
    const char* diagnostic;
  };
  // Section, key and mode names match in any case, and `speech.mode` works without a header.
  // Numbers are decimal fractions, so `.5` and `2.5e1` are read but `0x10` is not, unlike the
  // integer settings. Infinity, NaN and the overflowing `1e999` are rejected, not clamped. The
  // bounds are probed from both sides: `size` takes 2 but not 2.01, and `distance` takes 100 but
  // not 1.99. The `2.5e1` row equals the default of 25, so its proof is the absence of a
  // diagnostic.
  const Case cases[] = {
      {"[Speech]\nmode = Bubbles", [](auto& s) { return s.mode == SpeechMode::Bubble; }, ""},
      {"[SPEECH]\nMODE = bubble", [](auto& s) { return s.mode == SpeechMode::Bubble; }, ""},
      {"speech.mode = subtitles", [](auto& s) { return s.mode == SpeechMode::Subtitle; }, ""},
      {"[speech]\nmode = Subtitle", [](auto& s) { return s.mode == SpeechMode::Subtitle; }, ""},
      {"[speech]\nmode = loud", [](auto& s) { return s.mode == SpeechMode::Auto; },
       "bad value for `speech.mode`: loud"},
      {"[speech]\ndistance = 100", [](auto& s) { return s.distance == 100; }, ""},
      {"[speech]\ndistance = 2.5e1", [](auto& s) { return s.distance == 25; }, ""},
      {"[speech]\ndistance = 1.99", [](auto& s) { return s.distance == 25; }, "bad value for `speech.distance`: 1.99"},
      {"[speech]\ndistance = inf", [](auto& s) { return s.distance == 25; }, "bad value for `speech.distance`: inf"},
      {"[speech]\ndistance = nan", [](auto& s) { return s.distance == 25; }, "bad value for `speech.distance`: nan"},
      {"[speech]\ndistance = 1e999", [](auto& s) { return s.distance == 25; },
       "bad value for `speech.distance`: 1e999"},
      {"[speech]\ndistance = 0x10", [](auto& s) { return s.distance == 25; }, "bad value for `speech.distance`: 0x10"},
      {"[speech]\nsize = .5", [](auto& s) { return s.size == 0.5; }, ""},
      {"[speech]\nsize = +2", [](auto& s) { return s.size == 2; }, ""},
      {"[speech]\nsize = 2.01", [](auto& s) { return s.size == 1; }, "bad value for `speech.size`: 2.01"},
      {"[speech]\nsecs = 30", [](auto& s) { return s.secs == 30; }, ""},
      {"[speech]\nsecs = -0.5", [](auto& s) { return s.secs == 0; }, "bad value for `speech.secs`: -0.5"},
      {"[speech]\nenabled = false\nambient = no", [](auto& s) { return !s.enabled && !s.ambient; }, ""},
      {"[speech]\nvolume = 3", [](auto&) { return true; }, "unknown setting `speech.volume`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Read r = read(c.text);
    EXPECT_TRUE(c.check(r.settings.speech));
    if (*c.diagnostic != 0)
      EXPECT_EQ(r.diagnostics, std::vector<std::string>{c.diagnostic});
    else
      EXPECT_TRUE(r.diagnostics.empty()) << r.diagnostics[0];
  }
}

// The order follows the sections the reader goes through, not the text: `speech.volume` comes
// first in the input and last in the output.
TEST(FrameworkSettings, DiagnosticsInOrder) {
  const Read r = read(
      "[speech]\nvolume = 1\n"
      "[tie]\nx = 1\n"
      "[korvex]\nenabled = maybe\nwho = me\n"
      "[Tie]\ny = 2\n"
      "[keys]\nmenu = F5\n[mod]\na = 1\n[extra.deep]\nz = 1\n");
  // First the `korvex` values, then unknown sections, then `speech`. `[tie]` and `[Tie]` count as
  // one section and are reported once, and `[extra.deep]` is reported by its first part. `[keys]`
  // and `[mod]` pass without a message because they are known, though their contents aren't read
  // in this step.
  EXPECT_EQ(r.diagnostics, (std::vector<std::string>{
                               "bad value for `korvex.enabled`: maybe",
                               "unknown setting `korvex.who`",
                               "unknown section `[tie]` (known: [korvex], [keys], [mod], [speech])",
                               "unknown section `[extra]` (known: [korvex], [keys], [mod], [speech])",
                               "unknown setting `speech.volume`",
                           }));
}

TEST(FrameworkSettings, LaterLayerWinsAndBadEarlierValueIsForgotten) {
  ConfigEntries c;
  Diagnostics d;
  // Keys above the first header belong to `korvex`, so this layer needs no `[korvex]` line.
  // `never` is no number, but values are judged when the settings are read, not when the text is
  // layered.
  layer_config_text(c, kEmbeddedConfigSource, "model_wait_ms = 1000\nprofile_ms = never\n[[x]]\n", d);
  layer_config_text(c, kKorvexTomlName, "[korvex]\nmodel_wait_ms = 2000\nprofile_ms = 250\nkey\n", d);
  // Lines are counted from 1 within each text. A line that can't be parsed is skipped and the ones
  // before it still count, as the values below show.
  EXPECT_EQ(strings(d), (std::vector<std::string>{
                            "embedded config line 3: arrays of tables (`[[...]]`) are not supported",
                            "korvex.toml line 4: expected `key = value`",
                        }));
  // Emptied so that the last check covers the reading step alone. By then 250 has replaced
  // `never`, so the bad value leaves no trace.
  d.clear();
  const FrameworkSettings s = read_framework_settings(c, d);
  EXPECT_EQ(s.korvex.model_wait_ms, 2000u);
  EXPECT_EQ(s.korvex.profile_ms, 250u);
  EXPECT_TRUE(d.empty());
}

// The saved file may add `mod` and `keys` entries but must not change the framework's own
// settings, even with valid values.
TEST(SavedSettings, CannotOverrideTheFrameworkSections) {
  ConfigEntries c;
  Diagnostics d;
  layer_config_text(c, kKorvexTomlName, "model_wait_ms = 2000\n[speech]\nmode = subtitle\n", d);
  // Accepted entries are merged into `c` and also returned as a list of their own with full dotted
  // keys. The bare `enabled` at the top falls under `korvex` and is refused with that section.
  const Vec<ConfigEntry> saved = layer_saved_settings(c, kSavedSettingsName,
                                                      "enabled = false\n"
                                                      "[korvex]\nmodel_wait_ms = 100\n"
                                                      "[speech]\nmode = bubble\n"
                                                      "[mod]\nauto_reapply = \"true\"\n"
                                                      "[mod.jason]\nwidth = \"0.5\"\n"
                                                      "[keys]\ncycle_width = F7\n"
                                                      "[modding]\nx = 1\n"
                                                      "bad line\n",
                                                      d);
  // The syntax error comes first although it is on the last line, as parsing ends before sections
  // are filtered. `korvex` is named once for its two entries. `[modding]` is refused, so the match
  // is on the whole first name and not on the prefix `mod`.
  EXPECT_EQ(strings(d), (std::vector<std::string>{
                            "settings.toml line 14: expected `key = value`",
                            "settings.toml: section `[korvex]` ignored (only [mod...] and [keys] are read there)",
                            "settings.toml: section `[speech]` ignored (only [mod...] and [keys] are read there)",
                            "settings.toml: section `[modding]` ignored (only [mod...] and [keys] are read there)",
                        }));
  // Stops the test before the indexing below if an entry is missing.
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].key, "mod.auto_reapply");
  EXPECT_EQ(saved[1].key, "mod.jason.width");
  EXPECT_EQ(saved[2].key, "keys.cycle_width");
  // The quotes belong to the file format, so the stored value is 0.5 without them.
  EXPECT_EQ(c.lookup("mod.jason.width"), std::optional<std::string_view>("0.5"));
  EXPECT_EQ(c.lookup("keys.cycle_width"), std::optional<std::string_view>("F7"));

  d.clear();
  // The merged entries still hold the values of the first layer: `enabled` at its default, 2000
  // and not 100, and subtitles and not bubbles.
  const FrameworkSettings s = read_framework_settings(c, d);
  EXPECT_TRUE(s.korvex.enabled);
  EXPECT_EQ(s.korvex.model_wait_ms, 2000u);
  EXPECT_EQ(s.speech.mode, SpeechMode::Subtitle);
  EXPECT_TRUE(d.empty());
}

// Key bindings of registered actions.
struct Bound {
  // One list per action, in the order the actions were passed in; an empty list means the action
  // has no key.
  std::vector<std::vector<std::string>> keys;
  std::vector<std::string> diagnostics;
};
// Runs `bind_action_keys` with key names on both ends: defaults are parsed into codes on the way
// in, and bound codes are shown as names on the way out.
Bound bind(std::string_view text, const std::vector<std::pair<std::string, std::vector<std::string>>>& actions) {
  ConfigEntries c = config_of(text);
  // Filled completely before the sources are built from it, and it outlives the bind call.
  std::vector<std::vector<std::uint32_t>> defaults;
  for (const auto& a : actions) {
    defaults.emplace_back();
    // Default names have to parse, since `value()` is taken without a check; bad names belong in
    // the config text.
    for (const std::string& k : a.second) defaults.back().push_back(parse_key_chord(k).value().code);
  }
  std::vector<ActionKeySource> sources;
  for (std::size_t i = 0; i < actions.size(); ++i) sources.push_back({actions[i].first, defaults[i]});
  Diagnostics d;
  const Vec<Vec<std::uint32_t>> bound = bind_action_keys(c, sources, d);
  Bound out;
  for (const auto& list : bound) {
    out.keys.emplace_back();
    // Names come back in one fixed spelling, so tests expect `Ctrl+Shift+F5` even where the text
    // says `ctrl+shift+f5`.
    for (std::uint32_t k : list) out.keys.back().emplace_back(show_key_chord(KeyChord{k}));
  }
  out.diagnostics = strings(d);
  return out;
}

// A value is a comma-separated list with blanks ignored and repeats removed, and `NONE` or
// `Unbound` takes the default away.
TEST(KeyBindings, ValuesOfTheKeysSection) {
  const Bound b = bind(
      "[keys]\n"
      "menu = \"F5, ctrl+shift+f5 ,F5\"\n"
      "wear_style = NONE\n"
      "toggle_tie = Unbound\n"
      "cycle_width = \"F9, Hyper+K\"\n",
      {{"menu", {"F1"}},
       {"wear_style", {"F2"}},
       {"toggle_tie", {"F3"}},
       {"cycle_width", {"F4"}},
       {"other", {"F6", "F6"}}});
  // One unknown name rejects the whole value, so `cycle_width` goes back to F4 and the valid F9
  // isn't used. Defaults are taken as they are: `other` keeps F6 twice and isn't reported as
  // sharing a key with itself.
  EXPECT_EQ(b.keys, (std::vector<std::vector<std::string>>{{"F5", "Ctrl+Shift+F5"}, {}, {}, {"F4"}, {"F6", "F6"}}));
  EXPECT_EQ(b.diagnostics,
            std::vector<std::string>{"`keys.cycle_width` = F9, Hyper+K: unknown key name; keeping the default"});
}

// The trailing comma leaves an empty second part. The default is kept whole, not replaced by the
// F5 that did parse.
TEST(KeyBindings, EmptyPartFailsTheWholeList) {
  const Bound b = bind("[keys]\nmenu = \"F5,\"\n", {{"menu", {"F1"}}});
  EXPECT_EQ(b.keys, (std::vector<std::vector<std::string>>{{"F1"}}));
  EXPECT_EQ(b.diagnostics, std::vector<std::string>{"`keys.menu` = F5,: empty key binding; keeping the default"});
}

// Two actions on one key are reported but both keep it, so this is a warning and not a rejection.
TEST(KeyBindings, NoSuchActionThenSharedHotkeys) {
  const Bound b = bind(
      "[keys]\n"
      "menu = F5\n"
      "toggle_tie = \"alt+x, F5\"\n"
      "Fly = F8\n"
      "menu.extra = F9\n"
      "fly = F10\n",
      {{"menu", {}}, {"wear_style", {"Alt+X"}}, {"toggle_tie", {}}, {"cycle_width", {"F5"}}});
  // `alt+x` from the text and the default `Alt+X` are the same chord, and `cycle_width` takes part
  // with its default F5 alone.
  EXPECT_EQ(b.keys, (std::vector<std::vector<std::string>>{{"F5"}, {"Alt+X"}, {"Alt+X", "F5"}, {"F5"}}));
  // Names without an action come first. `Fly` and `fly` are one key, so they give one line. Then
  // each sharing pair is listed by the position of its first action and then its second: menu with
  // toggle_tie and cycle_width, wear_style with toggle_tie, and toggle_tie with cycle_width.
  EXPECT_EQ(b.diagnostics, (std::vector<std::string>{
                               "`keys.fly`: no action has that name",
                               "`keys.menu.extra`: no action has that name",
                               "`menu` and `toggle_tie` share a hotkey; both will run",
                               "`menu` and `cycle_width` share a hotkey; both will run",
                               "`wear_style` and `toggle_tie` share a hotkey; both will run",
                               "`toggle_tie` and `cycle_width` share a hotkey; both will run",
                           }));
}

TEST(KeyBindings, LaterLayerRebindsAndModifierOrderDoesNotMatter) {
  ConfigEntries c;
  Diagnostics d;
  layer_config_text(c, kKorvexTomlName, "[keys]\nmenu = F5\n", d);
  // A saved binding replaces the earlier one instead of adding to it, which is why one key is
  // expected below and not F5 as well.
  layer_saved_settings(c, kSavedSettingsName, "[keys]\nmenu = alt+ctrl+k\n", d);
  // Both actions default to F1 on purpose. Sharing is judged on the final bindings, so rebinding
  // `menu` leaves no conflict to report.
  const std::uint32_t defaults[] = {KeyChord::make(kKeyF1).code};
  const ActionKeySource sources[] = {{"menu", defaults}, {"menu_2", defaults}};
  const Vec<Vec<std::uint32_t>> bound = bind_action_keys(c, sources, d);
  ASSERT_EQ(bound.size(), 2u);
  ASSERT_EQ(bound[0].size(), 1u);
  // Modifiers are shown in a fixed order, Ctrl before Alt, however they were typed.
  EXPECT_EQ(show_key_chord(KeyChord{bound[0][0]}), "Ctrl+Alt+K");
  EXPECT_EQ(strings(d), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvex
