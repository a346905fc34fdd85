// Remembered values through the test mod: what the store holds after changes, and the hand-back
// after a restart.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "tests/framework/menu/menu_fixture.h"

namespace korvex::testing {
namespace {

using K = MenuKey;

class MenuRemember : public MenuTest {
 protected:
  // Counts the events the mod's handler recorded for one row. A handed-back value reaches the mod
  // as an ordinary change event, so the tests tell "once" from "twice" or "never" by this count.
  int events_of(MenuEventKind kind, std::string_view id) {
    int n = 0;
    for (const MenuEvent& e : mod().events)
      if (e.kind == kind && e.id == id) ++n;
    return n;
  }
  // Ticks past the hand-back time.
  void run_to_hand_back() { tick(6, 1000); }
};

// The cases share one running menu and build on each other, so their order matters. Volume starts
// at 5 and goes 6, 7, 6, 5; at 5 its key has to vanish from the store. Colour starts at index 0,
// and Left wraps round to index 2, the last of its three choices.
TEST_F(MenuRemember, TheStoreHoldsOnlyWhatDiffersFromTheDefault) {
  start();
  toggle();
  struct Case {
    const char* label;
    K key;
    const char* key_name;
    std::optional<std::string> held;
  } cases[] = {
      {"Volume", K::Right, "remember.menu:p1.volume", "6"},
      {"Volume", K::Right, "remember.menu:p1.volume", "7"},
      {"Volume", K::Left, "remember.menu:p1.volume", "6"},
      {"Volume", K::Left, "remember.menu:p1.volume", std::nullopt},  // back at the default: removed
      {"Lights", K::Select, "remember.menu:p1.lights", "1"},
      {"Lights", K::Select, "remember.menu:p1.lights", std::nullopt},
      {"Speed", K::Left, "remember.menu:p1.speed", "0.75"},
      {"Colour", K::Left, "remember.menu:p1.colour", "2"},
  };
  // Moves the highlight directly instead of by keys, so the cases don't depend on the order of
  // rows. A label that isn't on the top page leaves the highlight where it was.
  auto highlight = [&](const char* label) {
    for (std::uint32_t i = 0; i < top().rows.size(); ++i)
      if (std::string_view(top().rows[i].label) == label) top().selected = i;
  };
  for (const Case& c : cases) {
    highlight(c.label);
    key(c.key);
    EXPECT_EQ(stored(c.key_name), c.held) << c.label << " " << menu_key_name(c.key);
  }
  highlight("No Id");  // a row without an id is never remembered
  key(K::Select);
  // Without an id a row's key falls back to "~" and its label, so an entry written by mistake
  // would have "No Id" in its key.
  for (const String& k : lifecycle_runtime()->store.keys())
    EXPECT_EQ(std::string_view(k).find("No Id"), std::string_view::npos) << k;
}

TEST_F(MenuRemember, ARefusedChangeWritesNothing) {
  start();
  toggle();
  // The handler now answers each event with an error, so the toggle is refused and its new value
  // must not reach the store.
  mod().fail_all = true;
  select("Lights");
  EXPECT_FALSE(stored("remember.menu:p1.lights").has_value());
}

TEST_F(MenuRemember, HandedBackOnceAfterARestartAsTheirChangeEvents) {
  start();
  toggle();
  select("Volume");  // 6
  select("Volume");  // 7
  // Two steps down lead from the root to page 2 and then page 3, which is why the switch below is
  // stored under `level_3`.
  select("Deeper");
  select("Deeper");
  select("Switch");
  EXPECT_EQ(stored("remember.menu:level_3.switch"), "1");
  toggle();
  restart();
  tick(3, 1000);
  EXPECT_TRUE(log_lines_with("remembered value(s) handed back").empty());  // not before 5000 ms
  run_to_hand_back();
  // Volume took two steps before the restart, but the store keeps just the last value, so the mod
  // gets one event for it.
  EXPECT_EQ(events_of(MenuEventKind::IntChanged, "volume"), 1);
  EXPECT_EQ(events_of(MenuEventKind::Toggled, "switch"), 1);
  EXPECT_EQ(mod().events.back().kind, MenuEventKind::MenuClosed);  // the unseen menu closed again
  EXPECT_FALSE(state().open());
  const auto lines = log_lines();
  // Compares whole log lines, so a value with extra text after it would not pass.
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("menu: remembered `remember.menu:p1.volume` = 7"));
  EXPECT_TRUE(has("menu: remembered `remember.menu:level_3.switch` = 1"));
  EXPECT_TRUE(has("menu: 2 remembered value(s) handed back"));
  // The values are still what the store holds, and nothing is handed back twice.
  EXPECT_EQ(stored("remember.menu:p1.volume"), "7");
  run_to_hand_back();
  EXPECT_EQ(log_lines_with("remembered value(s) handed back").size(), 1u);
}

TEST_F(MenuRemember, UnreadableGoneLockedAndUnreachableEntriesAreSkipped) {
  // Written before `start()`, so that the entries are already there when the menu starts. Of the
  // six remembered values two come back: Colour as it is and Speed cut from 9 to 2. "loud" is no
  // integer, `gone_row` has no row, Turbo is locked, and the way to `level_3` breaks at its second
  // step.
  write_store(
      "nav.menu:p1\t\n"
      "remember.menu:p1.volume\tloud\n"
      "remember.menu:p1.gone_row\t1\n"
      "remember.menu:p1.colour\t2\n"
      "remember.menu:p1.turbo\t1\n"
      "remember.menu:p1.speed\t9\n"
      "nav.menu:level_3\tdeeper\x1Fnowhere\n"
      "remember.menu:level_3.switch\t1\n");
  start();
  tick(6, 1000);
  EXPECT_EQ(events_of(MenuEventKind::ChoiceChanged, "colour"), 1);
  EXPECT_EQ(events_of(MenuEventKind::IntChanged, "volume"), 0);
  EXPECT_EQ(events_of(MenuEventKind::Toggled, "turbo"), 0);       // locked
  EXPECT_EQ(events_of(MenuEventKind::FloatChanged, "speed"), 1);  // clamped into the row's range
  for (const MenuEvent& e : mod().events)
    if (e.kind == MenuEventKind::FloatChanged) EXPECT_EQ(e.float_value, 2.0);
  EXPECT_EQ(log_lines_with("menu: the way to page `level_3` is gone (at `nowhere`)").size(), 1u);
  EXPECT_EQ(log_lines_with("menu: 2 remembered value(s) handed back").size(), 1u);
  EXPECT_FALSE(state().open());
}

}  // namespace
}  // namespace korvex::testing
