// The open menu worked key by key through the test mod: moving, the window, the text field,
// the page stack, the select gate and the change protocol.
#include <gtest/gtest.h>

#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "tests/framework/menu/menu_fixture.h"

namespace korvex::testing {
namespace {

using K = MenuKey;

class MenuNavigation : public MenuTest {
 protected:
  // The tests begin on the open root page, so the first `toggle` in a test closes the menu.
  void SetUp() override {
    MenuTest::SetUp();
    start();
    toggle();
    ASSERT_TRUE(state().open());
  }
  // Needs at least one recorded event. The reference points into the event list, so it is read at
  // once and not kept across another key.
  const MenuEvent& last_event() { return mod().events.back(); }
  int count(MenuEventKind kind) {
    int n = 0;
    for (const MenuEvent& e : mod().events)
      if (e.kind == kind) ++n;
    return n;
  }
  // Page 40 has 25 rows, more than the ten the window shows.
  void open_long() {
    select("Long List");
    ASSERT_EQ(top().number, 40u);
  }
};

TEST_F(MenuNavigation, OpeningBuildsTheRootAndLogsTheInputSummary) {
  EXPECT_EQ(state().pages.size(), 1u);
  EXPECT_EQ(top().title, "Test Menu");
  EXPECT_EQ(mod().root_builds, 1);
  EXPECT_EQ(log_lines_with("menu opened; pad sources: ").size(), 1u);
  EXPECT_EQ(stored("nav.menu:p1"), "");  // the root's way
  toggle();
  EXPECT_FALSE(state().open());
  EXPECT_EQ(count(MenuEventKind::MenuClosed), 1);
  EXPECT_EQ(mod().closed_calls, 1);
}

TEST_F(MenuNavigation, RootPageErrorKeepsTheMenuClosed) {
  // Closes the menu that SetUp opened, so that the next `toggle` has to build the root again and
  // meets the error.
  toggle();
  mod().fail_root = "no player yet";
  toggle();
  EXPECT_FALSE(state().open());
  EXPECT_EQ(log_lines_with("menu: can't open: failed: no player yet").size(), 1u);
}

TEST_F(MenuNavigation, WindowFollowsEveryMoveOnA25RowPage) {
  open_long();
  struct Case {
    K key;
    bool repeat;
    // The window shows ten rows and moves only as far as it must. PageDown from row 2 gives 12,
    // and 12 - 9 = 3 becomes the top row; the next gives 22 and 13. One more would be 32, so it
    // stops at 24 with top row 15. Going up, the selected row itself becomes the top: 24 - 10 =
    // 14.
    std::uint32_t selected, scroll_top;
  } cases[] = {
      {K::Down, false, 1, 0},       {K::Down, false, 2, 0},  {K::PageDown, false, 12, 3}, {K::PageDown, false, 22, 13},
      {K::PageDown, false, 24, 15}, {K::Down, true, 24, 15},  // a repeat stops on the last row
      {K::Down, false, 0, 0},                                 // a single press wraps
      {K::Up, true, 0, 0},                                    // a repeat stops on the first row
      {K::Up, false, 24, 15},                                 // a single press wraps
      {K::PageUp, false, 14, 14},   {K::Up, false, 13, 13},  {K::PageUp, false, 3, 3},    {K::PageUp, false, 0, 0},
  };
  for (const Case& c : cases) {
    key(c.key, c.repeat);
    EXPECT_EQ(top().selected, c.selected) << menu_key_name(c.key);
    EXPECT_EQ(top().scroll_top, c.scroll_top) << menu_key_name(c.key);
  }
  // From row 9 Down scrolls so that rows 1-10 are visible; PageDown from 20 gives 24; PageUp
  // from 4 gives 0.
  top().selected = 9;
  top().scroll_top = 0;
  key(K::Down);
  EXPECT_EQ(top().scroll_top, 1u);
  // Page keys stop at the ends and never wrap: 20 + 10 is held to 24, and 4 - 10 to 0.
  top().selected = 20;
  key(K::PageDown);
  EXPECT_EQ(top().selected, 24u);
  top().selected = 4;
  key(K::PageUp);
  EXPECT_EQ(top().selected, 0u);
  EXPECT_EQ(count(MenuEventKind::Highlighted), 0);  // not a custom page
}

TEST_F(MenuNavigation, ValueRowsStepWithLeftRightAndSelect) {
  // Volume starts at 5, so one step gives 6.
  select("Volume");  // Select steps forward with wrap
  EXPECT_EQ(top().rows[2].value.integer.value, 6);
  EXPECT_EQ(last_event().kind, MenuEventKind::IntChanged);
  EXPECT_EQ(last_event().int_value, 6);
  EXPECT_EQ(last_event().id, "volume");
  EXPECT_EQ(last_event().row, 2u);
  EXPECT_EQ(last_event().page, 1u);
  // Four of the six presses go from 6 to 10; the last two change nothing.
  for (int i = 0; i < 6; ++i) key(K::Right);
  EXPECT_EQ(top().rows[2].value.integer.value, 10);  // no wrap: stops at max
  const std::size_t events = mod().events.size();
  key(K::Right);
  EXPECT_EQ(mod().events.size(), events);  // unchanged: no event
  key(K::Select);
  EXPECT_EQ(top().rows[2].value.integer.value, 0);  // Select wraps from max to min
  // Three options, starting at index 0: `select` gives 1, and the two keys below give 2 and then
  // 0.
  select("Colour");
  key(K::Select);
  key(K::Select);
  EXPECT_EQ(top().rows[4].value.choice.index, 0u);  // Select wraps from the last option
  key(K::Left);
  EXPECT_EQ(top().rows[4].value.choice.index, 2u);  // Choice rows wrap on Left too
  // A repeated press still steps, from 2 to 1; it only stops short of wrapping.
  key(K::Left, true);
  EXPECT_EQ(top().rows[4].value.choice.index, 1u);
  top().rows[4].value.choice.index = 0;
  key(K::Left, true);  // a repeated press never wraps
  EXPECT_EQ(top().rows[4].value.choice.index, 0u);
  select("Speed");
  EXPECT_EQ(last_event().kind, MenuEventKind::FloatChanged);
  EXPECT_EQ(last_event().float_value, 1.25);
  select("Lights");
  EXPECT_EQ(last_event().kind, MenuEventKind::Toggled);
  EXPECT_TRUE(last_event().flag);
  const std::size_t before = mod().events.size();
  // The count is compared as well as the value, since a toggle that went on and off would leave
  // the value alone.
  key(K::Left);  // Left/Right do nothing on a Toggle
  EXPECT_EQ(mod().events.size(), before);
  EXPECT_TRUE(top().rows[1].value.on);
}

TEST_F(MenuNavigation, UnavailableRowsRefuseWithTheirHelpAndStatus) {
  select("Locked Door");
  EXPECT_EQ(count(MenuEventKind::Activated), 0);
  ASSERT_FALSE(notifications().empty());
  EXPECT_EQ(notifications().back(), "A door. (Unavailable here.)");
  // The notice is handed to the game and then dropped from the state, so it isn't shown again on
  // the next frame.
  EXPECT_FALSE(state().notice.has_value());  // shown, then cleared
}

TEST_F(MenuNavigation, ExperimentalRowsNeedTwoSelectsInARow) {
  // Counted first because the test ends by checking that exactly four notices came: one for each
  // of the three times the row was armed, and one for the unlock.
  const std::size_t shown = notifications().size();
  select("Turbo");
  EXPECT_TRUE(state().arm.armed);
  // The first Select only arms the row; its value stays as it was.
  EXPECT_FALSE(top().rows[6].value.on);
  EXPECT_EQ(notifications().back(),
            "(Experimental, locked: select it twice to turn on experimental options until the game restarts.)");
  key(K::Down);  // any other key disarms
  EXPECT_FALSE(state().arm.armed);
  key(K::Up);
  // Moving away and back does not bring the arming back, so this counts as a first Select again
  // and does not unlock.
  key(K::Select);  // arms again
  EXPECT_FALSE(state().experimental_unlocked);
  key(K::Right);  // Left/Right refuse silently while locked, and disarm
  EXPECT_FALSE(state().arm.armed);
  // The Right above disarmed the row, so two more Selects are needed: this one arms and the next
  // unlocks.
  key(K::Select);
  key(K::Select);
  EXPECT_TRUE(state().experimental_unlocked);
  EXPECT_TRUE(top().rows[6].value.on);  // the second Select also toggles
  EXPECT_EQ(notifications().size(), shown + 4);
  EXPECT_EQ(notifications().back(), "Experimental options are on until the game restarts.");
  // Kept across reopenings until the game restarts.
  toggle();
  toggle();
  EXPECT_TRUE(state().experimental_unlocked);
  // The reopened menu has a freshly built row that is off. One Select turns it on, so no arming is
  // asked for any more.
  select("Turbo");
  EXPECT_TRUE(top().rows[6].value.on);
  // A fresh copy of the runtime stands in for restarting the game; the unlock lives in the menu's
  // state and is not read back from the store.
  restart();
  toggle();
  EXPECT_FALSE(state().experimental_unlocked);
}

TEST_F(MenuNavigation, ARefusedChangeIsPutBackWithANotice) {
  // Makes the mod refuse the next event. The row has already changed by then, so the menu has to
  // put the old value back.
  mod().fail_next = "the lights are broken";
  select("Lights");
  EXPECT_FALSE(top().rows[1].value.on);
  EXPECT_EQ(notifications().back(), "Couldn't change Lights: failed: the lights are broken");
  EXPECT_EQ(log_lines_with("menu: Couldn't change Lights: failed: the lights are broken").size(), 1u);
  mod().fail_next = "too loud";
  select("Volume");
  // Back at 5, not at the 6 that the step had set.
  EXPECT_EQ(top().rows[2].value.integer.value, 5);
  mod().fail_next = "nope";
  select("Say Hello");  // no value changed: only logged
  EXPECT_EQ(log_lines_with("menu: failed: nope").size(), 1u);
  // The newest notice is still Volume's, which shows that the failure of Say Hello went to the log
  // alone.
  EXPECT_EQ(notifications().back(), "Couldn't change Volume: failed: too loud");
  EXPECT_FALSE(state().pending.has_value());
}

TEST_F(MenuNavigation, TheTextFieldTakesFortyCharactersAndNoLeadingSpace) {
  select("Search");
  ASSERT_EQ(top().number, 20u);
  // A space at the start is dropped without telling the mod, so no SearchChanged is sent.
  key(char_key(' '));
  EXPECT_EQ(*top().search, "");
  EXPECT_EQ(count(MenuEventKind::SearchChanged), 0);
  type("ap");
  EXPECT_EQ(*top().search, "ap");
  EXPECT_EQ(last_event().kind, MenuEventKind::SearchChanged);
  EXPECT_EQ(last_event().text, "ap");
  // The row list is rebuilt as the text changes, so row references taken before typing should not
  // be used after it.
  EXPECT_EQ(top().rows.size(), 2u);  // the mod filters: Apple, Apricot
  key(K::Erase);
  EXPECT_EQ(*top().search, "a");
  key(K::Erase);
  EXPECT_EQ(*top().search, "");
  // Even turns type x and odd ones ß. The first 40 hold 20 of each, 20 + 2 * 20 = 60 bytes; the
  // 41st is refused, since the limit counts characters and not bytes.
  for (int i = 0; i < 41; ++i) key(char_key(i % 2 ? U'ß' : U'x'));
  EXPECT_EQ(top().search->size(), 60u);  // 40 scalars, 20 of them two bytes
  // Four from above, two letters typed and two erased, and 40 from the loop. The refused character
  // sends none.
  EXPECT_EQ(count(MenuEventKind::SearchChanged), 4 + 40);
  // Forty presses clear 60 bytes, so Erase removes a whole character, never half of a ß.
  for (int i = 0; i < 40; ++i) key(K::Erase);
  EXPECT_EQ(*top().search, "");
  type(" a b ");  // only a leading space is ignored
  EXPECT_EQ(*top().search, "a b ");
  // Five characters were typed and the first space was dropped, which leaves four to erase before
  // the field is empty.
  for (int i = 0; i < 4; ++i) key(K::Erase);
  key(K::Erase);  // on an empty field Erase is Back
  EXPECT_EQ(state().pages.size(), 1u);
}

TEST_F(MenuNavigation, CharactersDoNothingWithoutATextField) {
  const std::size_t events = mod().events.size();
  type("a");
  EXPECT_EQ(mod().events.size(), events);
  EXPECT_EQ(top().selected, 0u);
}

TEST_F(MenuNavigation, CustomPagesReportRawNavigation) {
  select("Custom");
  ASSERT_TRUE(top().custom);
  // A custom page gets the moves as events for the mod to act on; ordinary pages send no
  // Highlighted.
  key(K::Down);
  EXPECT_EQ(last_event().kind, MenuEventKind::Highlighted);
  EXPECT_EQ(last_event().row, 1u);
  EXPECT_EQ(last_event().page, 30u);
  key(K::Right);
  EXPECT_EQ(last_event().kind, MenuEventKind::Stepped);
  // The flag gives the direction: true for Right, false for Left.
  EXPECT_TRUE(last_event().flag);
  key(K::Left);
  EXPECT_FALSE(last_event().flag);
  key(K::Back);
  // Custom pages report their closing, while ordinary ones don't.
  EXPECT_EQ(last_event().kind, MenuEventKind::PageClosed);
  EXPECT_EQ(last_event().page, 30u);
  EXPECT_EQ(top().number, 1u);
}

TEST_F(MenuNavigation, BackPopsPagesAndOnTheRootClosesWithOneMenuClosed) {
  select("Deeper");
  select("Deeper");
  ASSERT_EQ(state().pages.size(), 3u);
  key(K::Back);
  key(K::Back);
  EXPECT_EQ(count(MenuEventKind::PageClosed), 0);  // ordinary pages close quietly
  // The third Back is pressed on the root, with no page left to return to, so it closes the menu
  // just as `toggle` does.
  key(K::Back);
  EXPECT_FALSE(state().open());
  EXPECT_EQ(count(MenuEventKind::MenuClosed), 1);
  EXPECT_EQ(mod().closed_calls, 1);
  toggle();  // opens again: a fresh root
  EXPECT_EQ(mod().root_builds, 2);
  // Still one: opening sends no MenuClosed, and the new root is built without a second close.
  EXPECT_EQ(count(MenuEventKind::MenuClosed), 1);
}

TEST_F(MenuNavigation, TheWayToEachPageIsRemembered) {
  // Each select goes one page deeper, so six of them lead from page 1 to page 7.
  for (int i = 0; i < 6; ++i) select("Deeper");
  EXPECT_EQ(top().number, 7u);
  EXPECT_EQ(stored("nav.menu:level_2"), "deeper");
  // The way holds the id of each row selected, parted by the byte 0x1F. The literals are split
  // because a hex escape takes every hex digit that follows, and the `de` of `deeper` would be
  // read as part of it.
  EXPECT_EQ(stored("nav.menu:level_3"),
            "deeper\x1F"
            "deeper");
  EXPECT_EQ(stored("nav.menu:level_7"),
            "deeper\x1F"
            "deeper\x1F"
            "deeper\x1F"
            "deeper\x1F"
            "deeper\x1F"
            "deeper");
  // Closes and reopens to get back to a fresh root, where the Search row is.
  toggle();
  toggle();
  select("Search");
  EXPECT_EQ(stored("nav.menu:p20"), "search");
}

}  // namespace
}  // namespace korvex::testing

namespace korvex::testing {
namespace {

TEST_F(MenuTest, AMenuThatCannotBeShownOnlySaysSo) {
  start();
  // Set by hand; in use the movie driver sets it when the movie can't be shown. The refusal comes
  // before the root page is built, so the mod is not asked for it.
  menu().unsupported = true;
  toggle();
  EXPECT_FALSE(state().open());
  EXPECT_EQ(mod().root_builds, 0);
  EXPECT_EQ(log_lines_with("menu: not opened, it can't be shown (see the earlier `menu:` line)").size(), 1u);
  ASSERT_FALSE(notifications().empty());
  EXPECT_EQ(notifications().back(), "Korvex: the menu can't be shown in this game build");
}

void register_two_menus(ModBuilder& builder) {
  register_test_mod(builder);
  add_menu(builder, std::make_shared<TestMenu>());
}

TEST_F(MenuTest, OnlyOneMenuIsOpenAtATimeAndLaterMenusGetTheirOwnAction) {
  // Replaces the registration made in SetUp, so it has to come before `start`.
  set_registration_for_tests(&register_two_menus);
  start();
  Runtime& rt = *lifecycle_runtime();
  ASSERT_EQ(rt.menus.size(), 2u);
  EXPECT_EQ(rt.menus[1].action, "menu_2");
  EXPECT_EQ(rt.menus[1].prefix, "menu_2:");
  toggle();
  // The first menu is open at this point, so the second one's action has no effect.
  ASSERT_EQ(korvex_queue_action("menu_2", 6), 0);
  tick();
  EXPECT_TRUE(rt.menus[0].state.open());
  EXPECT_FALSE(rt.menus[1].state.open());  // refused silently
  // Closes the first menu; the same action sent again then opens the second.
  toggle();
  ASSERT_EQ(korvex_queue_action("menu_2", 6), 0);
  tick();
  EXPECT_TRUE(rt.menus[1].state.open());
}

}  // namespace
}  // namespace korvex::testing
