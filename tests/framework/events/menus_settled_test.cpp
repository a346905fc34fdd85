// A copy whose menus have settled (nothing open, nothing followed, the chord hosted elsewhere)
// skips its menu stages' walks; what changes without its menus must still reach it: the chord
// moving to this copy through the bus's election, another copy holding the game's controls
// back, and a menu opened by its action.
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework-rt/src/engine/bus_input.h"
#include "framework/src/game/profile.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/menus_stage.h"
#include "framework/src/runtime/runtime.h"
#include "sim/scenario/scenario.h"
#include "tests/framework/events/bus_game_fixture.h"
#include "tests/support/one_row_menu.h"

namespace korvex::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

void registration(ModBuilder& b) { add_menu(b, std::make_shared<OneRowMenu>()); }

class MenusSettled : public BusGameTest {
 protected:
  MenusSettled() : BusGameTest(&registration) {}
  std::vector<std::string> log_lines() const {
    return sim::strip_timestamps(fs_->read_text("korvex.log").value_or(""));
  }
  Runtime& rt() { return *lifecycle_runtime(); }
  // Frames with the other host running (its heartbeat written before each).
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      if (host_slot_) bus::heartbeat(block_.view(), host_slot_->slot, host_slot_->generation, now());
      tick();
    }
  }
  // Past the hand-back of remembered values: every menu stage has settled.
  void settle() {
    frames(static_cast<int>(kHandBackAfterMs / 16) + 4);
    const korvex::MenusSettled& s = rt().menu_progress.settled;
    ASSERT_TRUE(s.closed && s.update && s.progress && s.movies);
  }
  void pad(std::uint16_t buttons) {
    game::PadState p{};
    p.buttons = buttons;
    p.connected = 1;
    game_->set_pad(p);
  }
  // Another copy hosting A + B, on a level above this copy's.
  void other_host() {
    host_slot_ = bus::take_slot(block_.view(), "korvex-host", "0.2.0", now(), 0x1000);
    const bus::PublishedExport exports[] = {{3, "open", "Host"}, {4, "pad_host", "5"}, {4, "pad_chord", "A + B;800"}};
    bus::publish_exports(block_.view(), host_slot_->slot, host_slot_->generation, exports);
  }
  void host_leaves() {
    bus::leave(block_.view(), host_slot_->slot, host_slot_->generation);
    host_slot_.reset();
  }
  // The actions the game saw disabled in the frame of the last hook call.
  std::size_t disabled_in_last_tick() {
    game_->advance_frame();
    return game_->disabled_last_frame().size();
  }
  std::optional<bus::SlotTaken> host_slot_;
};

TEST_F(MenusSettled, TheChordComingToThisCopyOpensItsMenu) {
  other_host();
  start();
  settle();
  ASSERT_FALSE(rt().bus.hosts_chord);
  // The host stops: the next election gives this copy its own chord, and holding it opens the menu.
  host_leaves();
  host_->advance_ms(1000);
  tick(2);
  ASSERT_TRUE(rt().bus.hosts_chord);
  pad(kButtonView | kButtonDPadDown);
  tick(45);
  pad(0);
  tick(2);
  EXPECT_THAT(log_lines(), Contains("pad menu: opened with View + DPadDown"));
  EXPECT_TRUE(rt().menus.front().state.open());
}

TEST_F(MenusSettled, AnotherCopyHoldingTheControlsBackIsFollowedFrameByFrame) {
  other_host();
  start();
  settle();
  EXPECT_EQ(disabled_in_last_tick(), 0u);
  // Another copy's menu holds the game's controls back for 350 ms: this copy's frames disable
  // every action too, and stop when the time has passed.
  bus::raise_held_back(block_.block(), now() + 350);
  frames(1);
  EXPECT_EQ(disabled_in_last_tick(), 144u);
  host_->advance_ms(350);
  frames(1);
  EXPECT_EQ(disabled_in_last_tick(), 0u);
}

TEST_F(MenusSettled, AMenuOpenedByItsActionIsReadDrawnAndClosedAgain) {
  other_host();
  start();
  settle();
  ASSERT_EQ(korvex_queue_action("menu", 4), 0);
  frames(8);
  ASSERT_TRUE(rt().menus.front().state.open());
  EXPECT_TRUE(rt().input.menu_open);
  EXPECT_THAT(log_lines(), Contains("menu: shown"));
  EXPECT_EQ(disabled_in_last_tick(), 144u);
  // Escape reaches the open menu through this tick's keyboard: Back on the root page closes it.
  game_->set_key(0x1B, true);
  frames(1);
  game_->set_key(0x1B, false);
  frames(30);
  EXPECT_THAT(log_lines(), Contains("menu: Back"));
  EXPECT_FALSE(rt().menus.front().state.open());
  EXPECT_EQ(disabled_in_last_tick(), 0u);
  settle();
  // And once more from the settled state.
  ASSERT_EQ(korvex_queue_action("menu", 4), 0);
  frames(2);
  EXPECT_TRUE(rt().menus.front().state.open());
  EXPECT_THAT(log_lines(), Not(Contains("menu: the movie didn't take the update")));
}

}  // namespace
}  // namespace korvex::testing
