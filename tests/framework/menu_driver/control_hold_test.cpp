// Holding back the game's controls against the simulated game, which records the control
// actions disabled in each frame: all 144 every frame while the menu is open, then while a
// navigation key or button is still down and for 350 ms after the last one is released; the
// held-back time is process-wide and only ever raised.
#include "framework/src/menu_driver/control_hold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "framework/src/game/win32.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace korvex::testing {
namespace {

class ControlHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = std::string(KORVEX_BINARY_DIR) + "/test-sandbox/control-hold";
    std::filesystem::create_directories(dir);
    fs_ = std::make_unique<sim::SandboxFs>(dir);
    game_ = std::make_unique<sim::Game>(fs_.get());
    sim::HostOptions options;
    options.game_base = game_->base();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
    reset_keyboard_for_tests();
  }
  void TearDown() override {
    reset_keyboard_for_tests();
    host_.reset();
    game_.reset();
  }
  // One frame at `now`: the hold's tick, then the game ends the frame. Returns how many actions
  // the game saw disabled in it.
  std::size_t frame(bool open, std::uint64_t now) {
    hold_.tick(open, keyboard_, buttons_, kMenuChord, now);
    game_->advance_frame();
    return game_->disabled_last_frame().size();
  }

  static constexpr std::uint16_t kMenuChord = kButtonView | kButtonDPadDown;
  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
  ControlHold hold_;
  KeyboardSnapshot keyboard_;
  std::uint16_t buttons_ = 0;
};

TEST_F(ControlHoldTest, AllActionsWhileOpenThenWhileNavigationIsDownAnd350MsAfter) {
  EXPECT_EQ(frame(false, 1000), 0u);  // nothing before any menu
  hold_.opened(1000);
  EXPECT_EQ(frame(true, 1016), 144u);
  // Every one of the game's actions, by its hash.
  for (int i = 0; i < 144; ++i) EXPECT_EQ(game_->disabled_last_frame().count(game_->control_hash(i)), 1u) << i;
  EXPECT_EQ(frame(true, 5000), 144u);  // long after opening, still every frame

  // Escape closes the menu and is still held for a second.
  keyboard_.state[0x1B] = 0x80;
  hold_.closed();
  EXPECT_EQ(frame(false, 5016), 144u);
  EXPECT_EQ(frame(false, 6000), 144u);
  keyboard_.state[0x1B] = 0;
  EXPECT_EQ(frame(false, 6016), 144u);  // the frame that sees the release: 350 ms from here
  EXPECT_EQ(frame(false, 6365), 144u);
  EXPECT_EQ(frame(false, 6366), 0u);
  EXPECT_EQ(frame(false, 9000), 0u);

  // Once released, navigation keys are the game's again.
  keyboard_.state[0x28] = 0x80;
  EXPECT_EQ(frame(false, 9016), 0u);
}

TEST_F(ControlHoldTest, NavigationButtonsAndTheMenuChordHoldBackAfterClosing) {
  const std::uint16_t held[] = {kButtonA, kButtonB, kButtonDPadLeft, kButtonRB, kButtonView};
  std::uint64_t now = 1000;
  for (std::uint16_t b : held) {
    hold_.opened(now);
    frame(true, now += 16);
    buttons_ = b;
    hold_.closed();
    now += 2000;
    EXPECT_EQ(frame(false, now), 144u) << b;
    buttons_ = 0;
    frame(false, now += 16);
    EXPECT_EQ(frame(false, now += 400), 0u) << b;
  }
  // Y is no navigation button: closing with Y down holds back only the opening's 350 ms.
  hold_.opened(now);
  frame(true, now += 16);
  buttons_ = kButtonY;
  hold_.closed();
  EXPECT_EQ(frame(false, now += 400), 0u);
}

TEST_F(ControlHoldTest, TheHeldBackTimeIsSharedAndOnlyRaised) {
  // Another copy's menu holds the controls until 8000: this copy's frames disable too.
  hold_back_controls_until(8000);
  EXPECT_EQ(frame(false, 7000), 144u);
  hold_.opened(1000);  // would be 1350: the later time stays
  EXPECT_EQ(controls_held_back_until(), 8000u);
  EXPECT_EQ(frame(false, 7999), 144u);
  EXPECT_EQ(frame(false, 8000), 0u);
}

TEST(ControlHoldNoGame, NothingToDisableWithoutAGame) { EXPECT_EQ(disable_game_controls(), 0); }

}  // namespace
}  // namespace korvex::testing
