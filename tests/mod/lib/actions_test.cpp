// The three hotkey actions through the loader's queue, against the simulated game.
#include <gmock/gmock.h>

#include <algorithm>

#include "framework/src/runtime/lifecycle.h"
#include "mod/src/lib/wardrobe.h"
#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Drives the mod as a player would: a test writes a settings file, starts the loader, presses
// actions by name and then checks the notifications, the log, the saved settings text or the
// wardrobe in memory. Settings and changes to the simulated game come before start, because the
// start hook reads the file. The game and the player come from the fixture, so a test that needs
// another protagonist or no notifications changes them there first.
class Actions : public WardrobeTest {};

TEST_F(Actions, StartHookLogsAndReadsTheSettingsFile) {
  write_settings({{"jason_width", "1.2"}, {"lucia_color", "navy"}});
  start();
  EXPECT_THAT(log_lines(), Contains("neckties: v0.1.0 initialized"));
  EXPECT_THAT(log_lines(), Contains("mod: korvex-neckties 0.1.0"));
  EXPECT_FLOAT_EQ(state().wardrobe.jason.width, 1.2f);
  // The file names just the swatch; its colours are filled in while reading.
  EXPECT_EQ(state().wardrobe.lucia.primary_rgb, (Rgb{19, 34, 69}));
}

// Eight presses go round the knot styles: the first gives Trinity, the fifth four in hand and the
// eighth Eldredge again. Adding a knot style to the cycle would break the count of eight.
TEST_F(Actions, WearStyleEightTimesComesBackToTheStartInCustomMode) {
  write_settings({{"jason_mode", "native"}, {"jason_knot_style", "eldredge"}, {"jason_width", "1.35"}});
  start();
  std::vector<std::string> knots;
  for (int i = 0; i < 8; ++i) {
    press("wear_style");
    const std::string saved = settings_text();
    // Every press saves the settings file with the new knot.
    knots.push_back(saved.substr(saved.find("jason_knot_style = ")));
    knots.back() = knots.back().substr(0, knots.back().find('\n'));
  }
  const auto& n = notifications();
  ASSERT_EQ(n.size(), 8u);
  EXPECT_EQ(n[0], "Wear Style -> Tie Knot: Trinity (Tri-Fold) (Width 1.35x)");
  EXPECT_EQ(n[7], "Wear Style -> Tie Knot: Eldredge (Layered) (Width 1.35x)");
  EXPECT_EQ(knots[0], "jason_knot_style = \"trinity\"");
  EXPECT_EQ(knots[4], "jason_knot_style = \"four_in_hand\"");
  EXPECT_EQ(knots[7], "jason_knot_style = \"eldredge\"");
  EXPECT_EQ(state().wardrobe.jason.knot_style, KnotStyle::Eldredge);
  EXPECT_TRUE(state().wardrobe.jason.enabled);
  EXPECT_EQ(state().wardrobe.jason.mode, TieMode::Custom);
  EXPECT_THAT(settings_text(), HasSubstr("jason_mode = \"custom\""));
  EXPECT_THAT(settings_text(), HasSubstr("jason_enabled = \"true\""));
  EXPECT_THAT(
      settings_text(),
      ::testing::StartsWith("# Saved by the mod; read on the next start on top of the other settings. Edit freely."));
}

TEST_F(Actions, CycleWidthMovesToTheNextWidthPreset) {
  struct Case {
    const char* width;
    float next;
    const char* message;
    const char* saved;
  };
  // The results fit a step onward from the nearest preset: 0.84 is 0.14 from 0.70 and 0.16 from
  // 1.00, so 1.00 comes next; 1.2 is closer to 1.35 than to 1.00, so it wraps round to 0.70.
  for (const Case& c : {Case{"0.84", 1.00f, "Tie Width: Classic (1.00x)", "jason_width = \"1.00\""},
                        Case{"1.2", 0.70f, "Tie Width: Skinny (0.70x)", "jason_width = \"0.70\""},
                        Case{"1.0", 1.35f, "Tie Width: Wide (1.35x)", "jason_width = \"1.35\""}}) {
    SCOPED_TRACE(c.width);
    // Rebuilds the fixture for each width, so that exactly one notification can be expected per
    // case. The calls stay paired with the SetUp and TearDown that GoogleTest makes around the
    // test body.
    TearDown();
    SetUp();
    write_settings({{"jason_width", c.width}});
    start();
    press("cycle_width");
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(notifications()[0], c.message);
    EXPECT_FLOAT_EQ(state().wardrobe.jason.width, c.next);
    EXPECT_TRUE(state().wardrobe.jason.enabled);
    EXPECT_THAT(settings_text(), HasSubstr(c.saved));
  }
}

TEST_F(Actions, ToggleWhilePlayingLuciaRemovesAndEquipsHerTie) {
  // The player must be Lucia before the first press, since toggle_tie acts on the protagonist
  // being played; jason's flag stays false throughout.
  game_->remove_ped(player_);
  player_ = game_->spawn_ped(sim::PedOptions{.model = korvex::game::kLuciaModel});
  game_->set_local_player(player_);
  write_settings({{"lucia_enabled", "true"}, {"jason_enabled", "false"}});
  start();
  press("toggle_tie");
  press("toggle_tie");
  EXPECT_EQ(notifications(), (std::vector<std::string>{"Lucia tie removed", "Lucia tie equipped"}));
  EXPECT_TRUE(state().wardrobe.lucia.enabled);
  EXPECT_FALSE(state().wardrobe.jason.enabled);
  EXPECT_TRUE(state().current_is_lucia);
}

TEST_F(Actions, ToggleOffANativePresetTakesTheItemOff) {
  write_settings({{"jason_enabled", "true"}, {"jason_mode", "native"}, {"jason_native_item", "75549C46"}});
  start();
  tick(30);  // the per-frame task equips the item
  ASSERT_THAT(notifications(), Contains("Equipped native neckwear: Neck Gaiter \xE2\x80\x94 Black [Jason]"));
  const int before = game_->after_removal_calls();
  press("toggle_tie");
  EXPECT_EQ(game_->after_removal_calls(), before + 1);
  EXPECT_EQ(notifications().back(), "Jason tie removed");
  // Off and on again does not equip it again: the protagonist and the item did not change.
  press("toggle_tie");
  // Counted after the second press and before the ticks, as the baseline that the ticks must not
  // raise. Calling rfind with position 0 tests for a prefix.
  const auto equipped = std::count_if(notifications().begin(), notifications().end(),
                                      [](const std::string& s) { return s.rfind("Equipped", 0) == 0; });
  tick(30);
  EXPECT_EQ(std::count_if(notifications().begin(), notifications().end(),
                          [](const std::string& s) { return s.rfind("Equipped", 0) == 0; }),
            equipped);
}

// Saving does not depend on the message: the action reports a failure, yet the width has moved
// from the default 1.00 to 1.35 and is in the file.
TEST_F(Actions, WithoutNotificationsTheActionFailsNotInGameButStillSaves) {
  game_->set_notifications_ready(false);
  start();
  press("cycle_width");
  EXPECT_TRUE(notifications().empty());
  EXPECT_THAT(log_lines(), Contains("action `cycle_width` failed: not in game (no player yet)"));
  EXPECT_THAT(settings_text(), HasSubstr("jason_width = \"1.35\""));
}

TEST_F(Actions, TheMenuActionIsRegisteredFirstAndOpensTheMenu) {
  start();
  press("menu");
  EXPECT_THAT(log_lines(), Contains(::testing::StartsWith("menu opened; pad sources: xinput/bus none, gameinput ")));
  // One copy is kept, so the iterators used below belong to the same list.
  auto lines = log_lines();
  auto at = std::find(lines.begin(), lines.end(), "action `menu` (unbound)");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "action `wear_style` (unbound)");
  EXPECT_EQ(*(at + 2), "action `cycle_width` (unbound)");
  EXPECT_EQ(*(at + 3), "action `toggle_tie` (unbound)");
}

}  // namespace
}  // namespace neckties::testing
