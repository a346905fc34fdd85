// The player's settings file is never lost: one that cannot be read at start, or is longer than
// the read limit, is kept as it is for the whole session, and a save that fails says so once.
#include <gmock/gmock.h>

#include "sim/host/sandbox_fs.h"
#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

using ::testing::HasSubstr;

constexpr char kSettings[] = "mods/korvex-neckties/settings.toml";

int count_with(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

class SettingsFileFaults : public WardrobeTest {};

TEST_F(SettingsFileFaults, AFileThatCannotBeReadAtStartIsNeverSavedOver) {
  for (sim::Fault fault : {sim::Fault::Open, sim::Fault::Read}) {
    SCOPED_TRACE(static_cast<int>(fault));
    TearDown();
    SetUp();
    write_settings({{"jason_width", "1.35"}, {"lucia_color", "navy"}});
    const std::string before = settings_text();
    fs_->inject(fault, u"settings.toml", -1);
    start();
    press("cycle_width");
    press("wear_style");
    press("toggle_tie");
    fs_->clear_faults();
    EXPECT_EQ(settings_text(), before);
    const auto lines = log_lines();
    EXPECT_EQ(count_with(lines,
                         "config: settings.toml can't be read (file error: can't read the file); it is not "
                         "saved over in this session"),
              1);
    EXPECT_EQ(count_with(lines,
                         "config: can't save settings.toml: file error: it could not be read whole at start, "
                         "so it is kept as it is"),
              1);
    // The actions still tell the player what they did.
    EXPECT_EQ(notifications().size(), 3u);
  }
}

TEST_F(SettingsFileFaults, AFailedSaveIsLoggedOncePerSession) {
  write_settings({{"jason_width", "1.00"}});
  start();
  fs_->inject(sim::Fault::Move, u"settings.toml", -1);
  press("cycle_width");
  press("cycle_width");
  fs_->clear_faults();
  EXPECT_EQ(count_with(log_lines(), "config: can't save settings.toml: file error: can't write the file"), 1);
  EXPECT_THAT(settings_text(), HasSubstr("jason_width = \"1.00\""));
  EXPECT_EQ(notifications().size(), 2u);
  // Once the disk is back, the next change reaches it (three widths: back at 1.00, lucia's
  // colour changed underneath shows the write).
  state().wardrobe.lucia.primary_rgb = {1, 2, 3};
  press("cycle_width");
  EXPECT_THAT(settings_text(), HasSubstr("lucia_primary_rgb = \"#010203\""));
}

TEST_F(SettingsFileFaults, A17MiBFileIsReadUpToItsLimitAndKept) {
  std::string text = "[mod]\njason_width = \"1.35\"\n";
  const std::string filler = "# " + std::string(98, '.') + "\n";
  while (text.size() < (std::size_t{17} << 20)) text += filler;
  text += "lucia_color = \"navy\"\n";  // past the limit: not read
  fs_->write_text(kSettings, text);
  start();
  EXPECT_FLOAT_EQ(state().wardrobe.jason.width, 1.35f);
  EXPECT_NE(state().wardrobe.lucia.color, 3);
  press("cycle_width");
  EXPECT_EQ(fs_->read_text(kSettings), text);
  const auto lines = log_lines();
  EXPECT_EQ(count_with(lines,
                       "config: settings.toml is longer than 16777216 bytes: only its lines within them are "
                       "read, and it is not saved over in this session"),
            1);
}

TEST_F(SettingsFileFaults, TenMegabytesOfGarbageGiveAFewDiagnosticLines) {
  std::string text;
  while (text.size() < (std::size_t{10} << 20)) text += "this is = not [toml\n";
  fs_->write_text(kSettings, text);
  start();
  const auto lines = log_lines();
  EXPECT_LE(lines.size(), 60u);
  EXPECT_EQ(count_with(lines, "config: settings.toml: and "), 1);
}

}  // namespace
}  // namespace neckties::testing
