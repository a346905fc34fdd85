// Hotkey matching and dispatch on hand-made keyboard snapshots: exact modifier states through
// either side key, once per press, the 50 ms bounce rule, every action of one chord in table
// order, and nothing while the game's controls are held back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "framework/src/input/controller.h"
#include "framework/src/input/hotkeys.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/input/keys.h"

namespace korvex {
namespace {

constexpr std::uint8_t kVkF5 = 0x74, kVkF6 = 0x75, kVkK = 0x4B;
constexpr std::uint8_t kKeyF5 = 75, kKeyK = 40;

KeyboardSnapshot snapshot(std::initializer_list<std::uint8_t> down) {
  KeyboardSnapshot s;
  for (std::uint8_t vk : down) s.state[vk] = 0x80;
  s.source = KeyboardSource::GameTable;
  return s;
}

KeyChord chord(std::string_view text) {
  auto parsed = parse_key_chord(text);
  EXPECT_FALSE(parsed.is_error()) << text;
  return parsed.is_error() ? KeyChord{} : parsed.value();
}

TEST(ChordDown, ModifiersMustMatchExactlyThroughGenericOrEitherSideKey) {
  struct Case {
    const char* chord;
    std::vector<std::uint8_t> down;
    bool matches;
  };
  const Case cases[] = {
      {"F5", {kVkF5}, true},
      {"F5", {kVkF5, kVkCtrl}, false},      // F5 does not fire while Ctrl is held
      {"F5", {kVkF5, kVkRightAlt}, false},  // nor while a side Alt is held
      {"Ctrl+F5", {kVkF5, kVkCtrl}, true},
      {"Ctrl+F5", {kVkF5, kVkLeftCtrl}, true},   // left side key alone
      {"Ctrl+F5", {kVkF5, kVkRightCtrl}, true},  // right side key alone
      {"Ctrl+F5", {kVkF5}, false},
      {"Ctrl+F5", {kVkF5, kVkCtrl, kVkLeftShift}, false},  // Shift also held
      {"Ctrl+Shift+F5", {kVkF5, kVkRightCtrl, kVkRightShift}, true},
      {"Ctrl+Shift+F5", {kVkF5, kVkCtrl, kVkShift, kVkAlt}, false},
      {"Alt+K", {kVkK, kVkLeftAlt}, true},
      {"Alt+K", {kVkLeftAlt}, false},  // the key itself is up
      {"Ctrl", {kVkCtrl}, true},       // a lone modifier is its own key
      {"Shift+F6", {kVkF6, kVkRightShift}, true},
      {"Shift+F6", {kVkF5, kVkRightShift}, false},
  };
  for (const Case& c : cases) {
    KeyboardSnapshot s;
    for (std::uint8_t vk : c.down) s.state[vk] = 0x80;
    EXPECT_EQ(chord_down(s, chord(c.chord)), c.matches) << c.chord << " with " << c.down.size() << " keys";
  }
}

TEST(KeyDown, OnlyBit7CountsAndOutOfRangeKeysAreUp) {
  KeyboardSnapshot s;
  s.state[kVkF5] = 0x7F;
  EXPECT_FALSE(key_down(s, kKeyF5));
  s.state[kVkF5] = 0x80;
  EXPECT_TRUE(key_down(s, kKeyF5));
  EXPECT_FALSE(key_down(s, 200));
}

// A registry of actions with the given chords, and a table built from it.
class Dispatch : public ::testing::Test {
 protected:
  void actions(std::initializer_list<std::pair<const char*, std::vector<const char*>>> list) {
    Vec<String> diagnostics;
    for (const auto& [name, chords] : list) {
      registry_.add(
          name, {}, [](RunContext&) -> Status { return {}; }, diagnostics);
      Vec<std::uint32_t> codes;
      for (const char* c : chords) codes.push_back(chord(c).code);
      registry_[registry_.size() - 1].keys = std::move(codes);
    }
    ASSERT_TRUE(diagnostics.empty());
    table_.build(registry_);
  }
  // One tick at `now` with `down` held; the indices that fired.
  std::vector<std::uint32_t> tick(std::uint64_t now, std::initializer_list<std::uint8_t> down, bool held_back = false) {
    PressSet presses;
    table_.dispatch(snapshot(down), now, held_back, presses);
    return std::vector<std::uint32_t>(presses.items().begin(), presses.items().end());
  }
  ActionRegistry registry_;
  HotkeyTable table_;
};

using Fired = std::vector<std::uint32_t>;

TEST_F(Dispatch, HoldingAKeyFiresOnceAndAFreshPressFiresAgain) {
  actions({{"cycle_width", {"F5"}}});
  EXPECT_EQ(tick(1000, {}), Fired{});
  EXPECT_EQ(tick(1016, {kVkF5}), Fired{0});
  for (std::uint64_t t = 1032; t < 2000; t += 16) ASSERT_EQ(tick(t, {kVkF5}), Fired{}) << t;
  EXPECT_EQ(tick(2000, {}), Fired{});
  EXPECT_EQ(tick(2100, {kVkF5}), Fired{0});
}

TEST_F(Dispatch, AKeyBouncingWithin50MsFiresOnce) {
  actions({{"cycle_width", {"F5"}}});
  EXPECT_EQ(tick(1000, {kVkF5}), Fired{0});
  EXPECT_EQ(tick(1016, {}), Fired{});       // released at 1016
  EXPECT_EQ(tick(1065, {kVkF5}), Fired{});  // 49 ms later: the same press
  EXPECT_EQ(tick(1080, {kVkF5}), Fired{});
  EXPECT_EQ(tick(1100, {}), Fired{});        // released at 1100
  EXPECT_EQ(tick(1150, {kVkF5}), Fired{0});  // 50 ms later: a new press
}

TEST_F(Dispatch, CtrlF5AndF5AreDifferentChords) {
  actions({{"with_ctrl", {"Ctrl+F5"}}, {"plain", {"F5"}}});
  // Ctrl goes down first, then F5: only the first action.
  EXPECT_EQ(tick(1000, {kVkLeftCtrl}), Fired{});
  EXPECT_EQ(tick(1016, {kVkLeftCtrl, kVkF5}), Fired{0});
  // Letting go of Ctrl while F5 stays down makes the plain chord match now: it is a new press.
  EXPECT_EQ(tick(1032, {kVkF5}), Fired{1});
  EXPECT_EQ(tick(1048, {}), Fired{});
  EXPECT_EQ(tick(1200, {kVkF5}), Fired{1});
}

TEST_F(Dispatch, EveryActionOnOneChordFiresInTableOrder) {
  actions({{"first", {"K"}}, {"other", {"F6"}}, {"second", {"F6", "Alt+K"}}, {"third", {"K"}}});
  EXPECT_EQ(tick(1000, {kVkK}), (Fired{0, 3}));
  EXPECT_EQ(tick(1016, {}), Fired{});
  EXPECT_EQ(tick(1100, {kVkK, kVkRightAlt}), Fired{2});
  EXPECT_EQ(tick(1116, {kVkRightAlt}), Fired{});
  // One action with two chords: switching from one to the other while held is no new press.
  EXPECT_EQ(tick(1200, {kVkF6}), (Fired{1, 2}));
  EXPECT_EQ(tick(1216, {kVkF6, kVkK, kVkAlt}), Fired{});
}

TEST_F(Dispatch, NothingFiresWhileHeldBackAndAPressMadeThenNeverFiresLater) {
  actions({{"menu", {"F5"}}, {"wear", {"K"}}});
  EXPECT_EQ(tick(1000, {kVkF5}, true), Fired{});
  EXPECT_EQ(tick(1016, {kVkF5}, false), Fired{});  // still the press the menu had
  EXPECT_EQ(tick(1032, {}, false), Fired{});
  EXPECT_EQ(tick(1200, {kVkF5}, false), Fired{0});
  EXPECT_EQ(tick(1216, {kVkF5, kVkK}, true), Fired{});
  EXPECT_EQ(tick(1232, {}, true), Fired{});
  EXPECT_EQ(tick(1400, {kVkK}, false), Fired{1});
}

TEST_F(Dispatch, UnboundActionsNeverFire) {
  actions({{"unbound", {}}, {"bound", {"K"}}});
  EXPECT_EQ(tick(1000, {kVkK, kVkF5, kVkF6}), Fired{1});
  EXPECT_EQ(table_.size(), 2u);
  EXPECT_FALSE(table_.down(0));
  EXPECT_TRUE(table_.down(1));
}

TEST(HeldBack, TheHeldBackTimeOnlyRisesAndHoldsUntilItPasses) {
  reset_input_for_tests();
  hold_back_controls_until(5000);
  hold_back_controls_until(4000);
  EXPECT_EQ(controls_held_back_until(), 5000u);
  EXPECT_TRUE(controls_held_back(4999, false));
  EXPECT_FALSE(controls_held_back(5000, false));
  EXPECT_TRUE(controls_held_back(9000, true));  // an open menu holds them back regardless
  reset_input_for_tests();
}

}  // namespace
}  // namespace korvex
