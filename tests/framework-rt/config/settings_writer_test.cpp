/*
 * Tests setting keys, changes to settings in memory, and the TOML text saved from them.
 * set_setting works on two containers at once: live, which get_setting looks things up in, and
 * saved, the list that settings_text turns into the file. The tests check both after each change,
 * since a key may have several live entries but should be saved once. The fixture tests at the end
 * go through write_settings and an in-memory disk, then use layer_saved_settings to turn the text
 * into entries again.
 */
#include "framework-rt/src/config/settings_writer.h"

#include <gtest/gtest.h>

#include "framework/src/settings/framework_settings.h"
#include "tests/support/fault_fs.h"

namespace {

using korvex::ConfigEntries;
using korvex::ConfigEntry;
using korvex::Vec;

using fault_fs::kModDir;
// The fake disk is keyed by full path, so seeding a file and checking a written one both depend on
// this exact string.
const std::u16string kSettingsPath = std::u16string(kModDir) + u"\\settings.toml";
// Spelled out here so that a changed header in the writer fails the tests. It ends with its own
// line break, and an empty list of settings is written as this line alone.
const std::string kHeader = "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n";

// Leaves out the line numbers, which change when a file is rewritten, so lists from different
// sources compare by key, value and order alone.
std::vector<std::pair<std::string, std::string>> pairs(std::span<const ConfigEntry> entries) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const ConfigEntry& e : entries) out.emplace_back(std::string(e.key), std::string(e.value));
  return out;
}

std::string text_of(std::span<const ConfigEntry> saved) { return std::string(korvex::settings_text(saved)); }

// A full key is "mod." plus the key in lower case, so "Tie.Width" gives "mod.tie.width". An empty
// part between, before or after dots makes a key bad, as does a character outside letters, digits,
// `_`, `-` and the dot.
TEST(SettingKeys, ValidKeysAndTheirFullKeys) {
  const struct {
    const char* key;
    bool valid;
    const char* full;
  } cases[] = {
      {"auto_reapply", true, "mod.auto_reapply"},
      {"Tie.Width", true, "mod.tie.width"},
      {"a-b.C_d.9", true, "mod.a-b.c_d.9"},
      {"JASON_WIDTH", true, "mod.jason_width"},
      {"", false, nullptr},
      {"tie..width", false, nullptr},
      {".width", false, nullptr},
      {"width.", false, nullptr},
      {".", false, nullptr},
      {"tie width", false, nullptr},
      {" width", false, nullptr},
      {"tie/width", false, nullptr},
      {"w\xC3\xA4", false, nullptr},
      {"a=b", false, nullptr},
  };
  // The bad keys have a null full key, so setting_full_key is called and compared only for the
  // valid ones.
  for (const auto& c : cases) {
    EXPECT_EQ(korvex::valid_setting_key(c.key), c.valid) << c.key;
    if (c.valid) EXPECT_EQ(korvex::setting_full_key(c.key), c.full);
  }
}

TEST(SettingKeys, BadKeysFailAndChangeNothing) {
  ConfigEntries live;
  // This is exactly the full key that "Tie..Width" would turn into. A get_setting that looked up
  // the key without checking it first would find "x" here, so the nullopt below shows that the
  // check comes first.
  live.entries.push_back(ConfigEntry{"mod.tie..width", "x", 3});
  Vec<ConfigEntry> saved;
  for (const char* key : {"Tie..Width", ".Tie", "tie width"}) {
    const korvex::Status s = korvex::set_setting(live, saved, key, "1");
    ASSERT_TRUE(s.is_error()) << key;
    EXPECT_EQ(s.error().kind(), korvex::ErrorKind::InvalidArgument);
    EXPECT_EQ(s.error().display(),
              "invalid argument: a setting key (letters, digits, `_`, `-`, dots between sections)");
    EXPECT_EQ(korvex::get_setting(live, key), std::nullopt) << key;
  }
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(live.size(), 1u);
}

// Sections are written in the order they first appear in the list, and keys set later join their
// section: tie.knot is set after auto_reapply but still lands under [mod.tie]. Quoting keeps the
// text as it was given, so "1.20" keeps its last zero.
TEST(SettingsText, DottedKeyGoesUnderItsSectionWithTheQuotedValue) {
  ConfigEntries live;
  Vec<ConfigEntry> saved;
  ASSERT_FALSE(korvex::set_setting(live, saved, "Tie.Width", "1.20").is_error());
  ASSERT_FALSE(korvex::set_setting(live, saved, "auto_reapply", "true").is_error());
  ASSERT_FALSE(korvex::set_setting(live, saved, "tie.knot", "bow").is_error());
  EXPECT_EQ(korvex::get_setting(live, "TIE.WIDTH"), std::optional<std::string_view>("1.20"));
  EXPECT_EQ(text_of(saved), kHeader +
                                "[mod.tie]\n"
                                "width = \"1.20\"\n"
                                "knot = \"bow\"\n"
                                "\n"
                                "[mod]\n"
                                "auto_reapply = \"true\"\n");
  EXPECT_EQ(text_of({}), kHeader);
}

TEST(SettingsText, KeySetTwiceIsWrittenOnceAfterTheKeysSetBeforeItsLastChange) {
  ConfigEntries live;
  Vec<ConfigEntry> saved;
  // "a" and "A" share the full key mod.a. Setting "A" drops the old entry and adds the new one at
  // the end, so the list goes a, then a b, then b a, then b a c.
  for (auto [k, v] : {std::pair{"a", "1"}, {"b", "2"}, {"A", "3"}, {"c", "4"}}) {
    ASSERT_FALSE(korvex::set_setting(live, saved, k, v).is_error());
  }
  EXPECT_EQ(pairs(saved),
            (std::vector<std::pair<std::string, std::string>>{{"mod.b", "2"}, {"mod.a", "3"}, {"mod.c", "4"}}));
  EXPECT_EQ(text_of(saved), kHeader + "[mod]\nb = \"2\"\na = \"3\"\nc = \"4\"\n");
  EXPECT_EQ(korvex::get_setting(live, "a"), std::optional<std::string_view>("3"));
}

TEST(SettingsText, ValuesRoundTripThroughTheReaderExceptCr) {
  ConfigEntries live;
  Vec<ConfigEntry> saved;
  // Holds what a double-quoted TOML string has to escape (quote, backslash, tab, line break) and
  // what the reader treats specially outside quotes (`#` and the single quote).
  const std::string tricky = "say \"hi\"\\ there\tand\nnext # not a comment ' x";
  ASSERT_FALSE(korvex::set_setting(live, saved, "note", tricky).is_error());
  // Carriage returns are the one loss: both are dropped and the line feed stays, so this is read
  // back as "a\nb".
  ASSERT_FALSE(korvex::set_setting(live, saved, "with_cr", "a\r\nb\r").is_error());
  ASSERT_FALSE(korvex::set_setting(live, saved, "empty", "").is_error());
  ASSERT_FALSE(korvex::set_setting(live, saved, "Tie.Path", "C:\\ties\\a.png").is_error());
  // Names that start with a quote but are not one quoted string.
  ASSERT_FALSE(korvex::set_setting(live, saved, "tex_a", "'80s' #2.png").is_error());
  ASSERT_FALSE(korvex::set_setting(live, saved, "tex_b", "\"best\" tie.png").is_error());
  // Added to the list directly because set_setting puts its keys under mod, while a saved file may
  // also hold entries of other sections such as keys.
  saved.push_back(ConfigEntry{"keys.toggle_tie", "Ctrl+F5, F6", 4});

  const korvex::TomlResult back = korvex::read_toml(korvex::settings_text(saved));
  EXPECT_TRUE(back.errors.empty());
  // This is file order, not the order of the calls: tie.path was set before tex_a and tex_b but
  // follows them, because the whole [mod] section is written before [mod.tie].
  EXPECT_EQ(pairs(back.config.entries), (std::vector<std::pair<std::string, std::string>>{
                                            {"mod.note", tricky},
                                            {"mod.with_cr", "a\nb"},
                                            {"mod.empty", ""},
                                            {"mod.tex_a", "'80s' #2.png"},
                                            {"mod.tex_b", "\"best\" tie.png"},
                                            {"mod.tie.path", "C:\\ties\\a.png"},
                                            {"keys.toggle_tie", "Ctrl+F5, F6"},
                                        }));
}

TEST(SettingsLive, RepeatedSetsKeepOneLiveEntryAndFileLayersStayBelow) {
  ConfigEntries live;
  // Stands for an entry from an earlier layer with the same full key. set_setting must leave it
  // alone and add its own entry behind it, where the lookup finds the later one first.
  live.entries.push_back(ConfigEntry{"mod.width", "from korvex.toml", 2});
  Vec<ConfigEntry> saved;
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(korvex::set_setting(live, saved, "Width", std::to_string(i)).is_error());
  EXPECT_EQ(korvex::get_setting(live, "width"), std::optional<std::string_view>("999"));
  // One entry from the file and one from set_setting: the 999 later calls replace the value of the
  // first instead of adding to the list.
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live.entries[0].value, "from korvex.toml");
  EXPECT_EQ(saved.size(), 1u);
}

class SettingsFileTest : public fault_fs::FaultFsTest {
 protected:
  // The mod name must lead to the folder kModDir, because the tests look for the written text
  // under kSettingsPath.
  korvex::ModFiles files{korvex::U16String(fault_fs::kGame), "korvex-neckties", fault_fs::all_ops()};
};

TEST_F(SettingsFileTest, KeysFromTheOldFileAreWrittenBackUnchanged) {
  const std::string old =
      "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
      "[keys]\n"
      "toggle_tie = \"Ctrl+F5, F6\"\n"
      "cycle_width = none\n"
      "\n"
      "[korvex]\n"
      "log_file = false\n"
      "\n"
      "[mod]\n"
      "jason_width = \"1.00\"\n"
      "lucia_width = '0.90'\n";
  disk.folders.insert({u"C:\\game\\mods", kModDir});
  disk.files[kSettingsPath] = old;

  ConfigEntries live;
  korvex::Diagnostics diagnostics;
  const std::optional<korvex::String> text = files.read("settings.toml");
  ASSERT_TRUE(text);
  Vec<ConfigEntry> saved = korvex::layer_saved_settings(live, "settings.toml", *text, diagnostics);
  // The file has five keys, but korvex.log_file is not taken into the list, so the next write
  // leaves it out.
  ASSERT_EQ(saved.size(), 4u);

  ASSERT_FALSE(korvex::set_setting(live, saved, "jason_width", "1.20").is_error());
  ASSERT_FALSE(korvex::write_settings(files, saved).is_error());
  // Bare and single-quoted values are all written in double quotes: none becomes "none" and '0.90'
  // becomes "0.90". The changed jason_width moves behind lucia_width, which was not set again.
  EXPECT_EQ(disk.file(kSettingsPath), kHeader +
                                          "[keys]\n"
                                          "toggle_tie = \"Ctrl+F5, F6\"\n"
                                          "cycle_width = \"none\"\n"
                                          "\n"
                                          "[mod]\n"
                                          "lucia_width = \"0.90\"\n"
                                          "jason_width = \"1.20\"\n");

  // Read again: the same entries as the list that was written.
  ConfigEntries again;
  korvex::Diagnostics d2;
  // Reads into fresh containers, so nothing left from the first read can hide a difference. The
  // line numbers do differ, and pairs leaves them out.
  const Vec<ConfigEntry> reread = korvex::layer_saved_settings(again, "settings.toml", *disk.file(kSettingsPath), d2);
  EXPECT_TRUE(d2.empty());
  EXPECT_EQ(pairs(reread), pairs(saved));
}

TEST_F(SettingsFileTest, FirstWriteCreatesTheModFolderAndErrorsComeBack) {
  ConfigEntries live;
  Vec<ConfigEntry> saved;
  ASSERT_FALSE(korvex::set_setting(live, saved, "auto_reapply", "true").is_error());
  ASSERT_FALSE(korvex::write_settings(files, saved).is_error());
  EXPECT_EQ(disk.file(kSettingsPath), kHeader + "[mod]\nauto_reapply = \"true\"\n");

  korvex::ModFileOps ops = fault_fs::all_ops();
  // Returns 0, the Win32 sign of failure. The new mod name matters too: its folder does not exist
  // yet, so the write has to try to create it.
  ops.create_directory = [](const char16_t*, void*) -> std::int32_t { return 0; };
  const korvex::ModFiles other(korvex::U16String(fault_fs::kGame), "other-mod", ops);
  const korvex::Status s = korvex::write_settings(other, saved);
  ASSERT_TRUE(s.is_error());
  EXPECT_EQ(s.error().display(), "file error: can't create the mod's folder");
  // The settings in memory keep the value whatever the outcome.
  EXPECT_EQ(korvex::get_setting(live, "auto_reapply"), std::optional<std::string_view>("true"));
}

}  // namespace
