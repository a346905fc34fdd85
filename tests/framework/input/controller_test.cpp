// Controller snapshots: merging, activity, XInput pads on the stand-in library, GameInput's
// status words, the game's own pad, and the input summary line.
#include <gtest/gtest.h>

#include "framework/src/input/controller.h"
#include "tests/framework/input/input_fixture.h"

namespace korvex::testing {
namespace {

// Checks how controller input from several sources becomes one snapshot, and how that snapshot is
// judged and described. The first tests work on plain states: merging two, telling activity from
// rest, and finding new presses. The fixture tests then start simulated modules, set up pads for
// XInput, GameInput or the game itself, and read them through one `ControllerReader`. The merged
// values, the source flags and the summary line show which sources took part.
ControllerState state(std::uint16_t buttons, std::int16_t lx = 0, std::int16_t ly = 0, std::uint8_t lt = 0,
                      std::uint8_t rt = 0, std::int16_t rx = 0, std::int16_t ry = 0) {
  ControllerState s;
  s.buttons = buttons;
  s.left_x = lx;
  s.left_y = ly;
  s.right_x = rx;
  s.right_y = ry;
  s.left_trigger = lt;
  s.right_trigger = rt;
  return s;
}

TEST(ControllerMerge, ButtonsOrAxesKeepTheLargerMagnitudeTriggersTheLargerValue) {
  ControllerState a = state(kButtonA, 9000, -30000, 10, 200, -32768, 5);
  ControllerState b = state(kButtonB, -20000, 29000, 90, 100, 32767, -5);
  // The result goes into the first state. On the left stick -20000 replaces 9000 with its sign
  // kept, while -30000 stays against 29000.
  merge_controller(a, b);
  EXPECT_EQ(a.buttons, kButtonA | kButtonB);
  EXPECT_EQ(a.left_x, -20000);
  EXPECT_EQ(a.left_y, -30000);
  // The magnitude 32768 does not fit a signed 16-bit value, so the comparison has to be made in a
  // wider type.
  EXPECT_EQ(a.right_x, -32768);  // |-32768| beats 32767
  EXPECT_EQ(a.right_y, 5);       // a tie keeps the first
  EXPECT_EQ(a.left_trigger, 90);
  EXPECT_EQ(a.right_trigger, 200);
}

TEST(ControllerActivity, SticksCountOutsideTheRestZoneTriggersAbove40) {
  struct Case {
    ControllerState s;
    bool active;
  };
  // The limits themselves still count as rest: 12000 and 40 are inactive, 12001 and 41 active.
  // Each axis is judged alone, so 12000 on both at once stays inactive although the stick is
  // further out diagonally.
  const Case cases[] = {
      {state(0), false},
      {state(0, 9000), false},
      {state(0, 12000, -12000), false},
      {state(0, 13000), true},
      {state(0, 0, -13000), true},
      {state(0, 0, 0, 0, 0, 0, 12001), true},
      {state(0, 0, 0, 40, 40), false},
      {state(0, 0, 0, 41), true},
      {state(kButtonView), true},
  };
  for (const Case& c : cases) EXPECT_EQ(controller_active(c.s), c.active) << c.s.left_x << " " << c.s.left_trigger;
  // The current buttons come first, the earlier ones second; a button that was released, as in the
  // next line, yields nothing.
  EXPECT_EQ(newly_pressed(kButtonA | kButtonB, kButtonA), kButtonB);
  EXPECT_EQ(newly_pressed(kButtonA, kButtonA | kButtonB), 0);
}

class Controllers : public InputTest {
 protected:
  ControllerReading read() {
    ControllerReading r;
    reader_->read(r);
    return r;
  }
  void begin(sim::SystemModuleOptions modules) {
    // The modules must be running before the reader is built, as it takes its input from them.
    start(modules);
    reader_.emplace();
  }
  void TearDown() override {
    // The reader goes first, because it can still hold a GameInput object that belongs to the
    // modules the base class tears down.
    reader_.reset();
    InputTest::TearDown();
  }
  std::optional<ControllerReader> reader_;
};

TEST_F(Controllers, TwoXInputPadsReadAsOne) {
  begin({.xinput = true});
  modules_->set_xinput_pad(0, sim::XInputPad{.buttons = kButtonA, .left_trigger = 30, .left_x = 20000});
  modules_->set_xinput_pad(2,
                           sim::XInputPad{.buttons = kButtonB, .right_trigger = 80, .left_x = -25000, .right_y = 9000});
  ControllerReading r = read();
  EXPECT_TRUE(r.xinput);
  EXPECT_EQ(r.xinput_buttons, kButtonA | kButtonB);
  EXPECT_EQ(r.merged.buttons, kButtonA | kButtonB);
  // -25000 from slot 2 beats 20000 from slot 0, so the stick follows the pad pushed further.
  EXPECT_EQ(r.merged.left_x, -25000);
  EXPECT_EQ(r.merged.right_y, 9000);
  EXPECT_EQ(r.merged.left_trigger, 30);
  EXPECT_EQ(r.merged.right_trigger, 80);
  EXPECT_EQ(r.merged.sources, kFromXInput);
  EXPECT_EQ(modules_->xinput_calls(), 4u);  // every slot asked once
  // Unplugged pads answer nothing.
  modules_->set_xinput_pad(0, std::nullopt);
  modules_->set_xinput_pad(2, std::nullopt);
  r = read();
  EXPECT_FALSE(r.xinput);
  // Nothing of the earlier reading lingers: buttons, axes and source flags are all back at their
  // defaults.
  EXPECT_EQ(r.merged, ControllerState{});
}

TEST_F(Controllers, WithoutAnXInputLibraryTheSourceStaysEmpty) {
  begin({});
  ControllerReading r = read();
  EXPECT_FALSE(r.xinput);
  EXPECT_EQ(modules_->xinput_calls(), 0u);
}

TEST_F(Controllers, GameInputStatusWords) {
  {
    begin({});
    EXPECT_EQ(game_input_status_text(read().game_input), "no GameInputCreate");
    // Called by hand so that `begin` can start afresh with other modules within the same test.
    TearDown();
  }
  {
    begin({.game_input = true});
    // Set after `begin` has built the reader and still effective, so the interface is created no
    // earlier than the first read.
    modules_->set_game_input_create_fails(true);
    EXPECT_EQ(game_input_status_text(read().game_input), "create failed");
    TearDown();
  }
  begin({.game_input = true});
  EXPECT_EQ(game_input_status_text(read().game_input), "no reading");
  EXPECT_EQ(modules_->game_input_objects(), 1);  // the interface is kept
  // GameInput's own bits: A 0x4, DPadLeft 0x100, RightThumbstick 0x2000.
  modules_->set_game_input_pad(sim::GameInputPad{
      .buttons = 0x4 | 0x100 | 0x2000, .left_trigger = 0.5f, .right_trigger = 1.0f, .left_x = -1.0f, .right_y = 0.25f});
  ControllerReading r = read();
  EXPECT_EQ(game_input_status_text(r.game_input), "reading");
  EXPECT_EQ(r.merged.buttons, kButtonA | kButtonDPadLeft | kButtonR3);
  // Half of 255 is 127.5 and rounds up to 128.
  EXPECT_EQ(r.merged.left_trigger, 128);
  EXPECT_EQ(r.merged.right_trigger, 255);
  EXPECT_EQ(r.merged.left_x, -32768);
  EXPECT_EQ(r.merged.right_y, 8192);
  EXPECT_EQ(r.merged.sources, kFromGameInput);
  EXPECT_EQ(modules_->game_input_objects(), 1);  // each reading is released again
  reader_.reset();
  // The interface kept between reads is released together with the reader.
  EXPECT_EQ(modules_->game_input_objects(), 0);
}

TEST_F(Controllers, TheGamePadCountsWhileConnectedAndMergesWithTheOthers) {
  begin({.xinput = true});
  game::PadState pad{};
  pad.buttons = kButtonX;
  pad.right_x = 14000;
  game_->set_pad(pad);  // not connected
  // The button and stick are set, yet the pad is ignored while `connected` is 0.
  EXPECT_FALSE(read().game_pad);
  pad.connected = 1;
  game_->set_pad(pad);
  modules_->set_xinput_pad(1, sim::XInputPad{.buttons = kButtonA, .right_x = -3000});
  ControllerReading r = read();
  EXPECT_TRUE(r.game_pad);
  EXPECT_EQ(r.game_pad_buttons, kButtonX);
  EXPECT_EQ(r.merged.buttons, kButtonA | kButtonX);
  // The game pad's 14000 beats the XInput pad's -3000, while the buttons of both are combined.
  EXPECT_EQ(r.merged.right_x, 14000);
  EXPECT_EQ(r.merged.sources, kFromXInput | kFromGamePad);
  EXPECT_TRUE(controller_active(r.merged));
}

TEST_F(Controllers, TheSummaryNamesEverySource) {
  begin({.xinput = true, .game_input = true});
  KeyboardSnapshot keys;
  EXPECT_EQ(std::string_view(input_summary(read(), keys)),
            "pad sources: xinput/bus none, gameinput no reading, game pad none, keyboard idle");
  modules_->set_xinput_pad(3, sim::XInputPad{.buttons = kButtonL3 | kButtonR3});
  // A pad at rest still delivers a reading, so the status changes from "no reading" to "reading"
  // with no button pressed.
  modules_->set_game_input_pad(sim::GameInputPad{});
  game::PadState pad{};
  pad.buttons = kButtonY;
  pad.connected = 1;
  game_->set_pad(pad);
  // One entry with its high bit set is enough to turn the keyboard from idle to busy.
  keys.state[0x41] = 0x80;
  EXPECT_EQ(std::string_view(input_summary(read(), keys)),
            "pad sources: xinput/bus L3 + R3, gameinput reading, game pad Y, keyboard busy");
}

}  // namespace
}  // namespace korvex::testing
