// The controller's menu chord on its own: the hold time (599 ms nothing, 600 ms fires, once per
// hold), other buttons held too, the hold time's cap, holding back the game's controls while
// the chord is down and 350 ms after (not for L3 + R3), and a copy that does not host it.
#include "framework/src/pad_menu/pad_chord.h"

#include <gtest/gtest.h>

#include "framework/src/input/controller.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/input/keys.h"

namespace korvex::testing {
namespace {

class PadChordTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_keyboard_for_tests(); }
  void TearDown() override { reset_keyboard_for_tests(); }
  PadChord chord(KorvexSettings settings = {}) {
    PadChord c;
    c.set_alone(settings);
    return c;
  }
};

constexpr std::uint16_t kDefault = kButtonView | kButtonDPadDown;

TEST_F(PadChordTest, FiresOnceAfterTheHoldTime) {
  PadChord c = chord();
  ASSERT_TRUE(c.hosts());
  EXPECT_EQ(c.chord(), kDefault);
  EXPECT_FALSE(c.tick(kButtonView, 1000));  // half the chord
  EXPECT_FALSE(c.tick(kDefault, 1000));
  EXPECT_FALSE(c.tick(kDefault, 1599));
  EXPECT_TRUE(c.tick(kDefault, 1600));
  EXPECT_FALSE(c.tick(kDefault, 1616));
  EXPECT_FALSE(c.tick(kDefault, 9000));
  // Released after 599 ms: nothing; the next hold starts afresh.
  EXPECT_FALSE(c.tick(0, 9016));
  EXPECT_FALSE(c.tick(kDefault, 10000));
  EXPECT_FALSE(c.tick(kDefault, 10599));
  EXPECT_FALSE(c.tick(kButtonView, 10616));
  EXPECT_FALSE(c.tick(kDefault, 10632));
  EXPECT_FALSE(c.tick(kDefault, 11231));
  EXPECT_TRUE(c.tick(kDefault, 11232));
}

TEST_F(PadChordTest, AnotherButtonHeldTooStillCounts) {
  PadChord c = chord();
  EXPECT_FALSE(c.tick(kDefault | kButtonA, 1000));
  EXPECT_TRUE(c.tick(kDefault | kButtonA | kButtonLB, 1600));
}

TEST_F(PadChordTest, HoldTimeAndChordFromTheSettings) {
  KorvexSettings s;
  s.pad_menu_hold_ms = 9000;  // acts as 5000
  s.pad_menu_chord = kButtonA | kButtonB;
  PadChord c = chord(s);
  EXPECT_EQ(c.hold_ms(), 5000u);
  EXPECT_FALSE(c.tick(kDefault, 0));
  EXPECT_FALSE(c.tick(kButtonA | kButtonB, 100));
  EXPECT_FALSE(c.tick(kButtonA | kButtonB, 5099));
  EXPECT_TRUE(c.tick(kButtonA | kButtonB, 5100));

  KorvexSettings zero;
  zero.pad_menu_hold_ms = 0;
  PadChord at_once = chord(zero);
  EXPECT_TRUE(at_once.tick(kDefault, 50));
}

TEST_F(PadChordTest, GameControlsHeldBackWhileDownAnd350MsAfter) {
  KorvexSettings s;
  s.pad_menu_chord = kButtonA | kButtonB;
  PadChord c = chord(s);
  c.tick(kButtonA | kButtonB, 1000);
  EXPECT_EQ(controls_held_back_until(), 1350u);
  c.tick(kButtonA | kButtonB, 1200);
  EXPECT_EQ(controls_held_back_until(), 1550u);
  c.tick(0, 1216);
  EXPECT_EQ(controls_held_back_until(), 1550u);

  // L3 + R3 holds nothing back while down; firing holds back 350 ms.
  reset_keyboard_for_tests();
  KorvexSettings sticks;
  sticks.pad_menu_chord = kStickChord;
  PadChord l3r3 = chord(sticks);
  l3r3.tick(kStickChord, 1000);
  EXPECT_EQ(controls_held_back_until(), 0u);
  EXPECT_TRUE(l3r3.tick(kStickChord, 1600));
  EXPECT_EQ(controls_held_back_until(), 1950u);
}

TEST_F(PadChordTest, OffOrNotHostingDoesNothing) {
  KorvexSettings off;
  off.pad_menu = false;
  PadChord c = chord(off);
  EXPECT_FALSE(c.hosts());
  EXPECT_FALSE(c.tick(kDefault, 0));
  EXPECT_FALSE(c.tick(kDefault, 5000));
  EXPECT_EQ(controls_held_back_until(), 0u);

  // Another copy hosts the chord.
  PadChord other;
  other.set(false, kDefault, 600);
  EXPECT_FALSE(other.tick(kDefault, 0));
  EXPECT_FALSE(other.tick(kDefault, 5000));
}

}  // namespace
}  // namespace korvex::testing
