// The menu opened unseen along a stored way, and the length limit of ways.
#include <gtest/gtest.h>

#include "tests/framework/menu/menu_fixture.h"

namespace korvex::testing {
namespace {

// Starts the mod but leaves the menu closed, so that `open_unseen` is what opens it.
class MenuUnseen : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    start();
  }
  bool walk(std::string_view page, std::string_view way) {
    RunContext ctx = context();
    return open_unseen(ctx, menu(), page, way);
  }
  int closed() {
    int n = 0;
    for (const MenuEvent& e : mod().events)
      if (e.kind == MenuEventKind::MenuClosed) ++n;
    return n;
  }
};

TEST_F(MenuUnseen, WalksTheWayToThePage) {
  // The literals are split after each \x1F because a hex escape takes in all hex digits that
  // follow, and the "d" and "ee" of "deeper" are such digits. "\x1Fmissing" further down needs no
  // split, as "m" is none.
  ASSERT_TRUE(walk("level_4",
                   "deeper\x1F"
                   "deeper\x1F"
                   "deeper"));
  EXPECT_TRUE(state().open());
  EXPECT_TRUE(menu().unseen);
  EXPECT_EQ(top().number, 4u);
  // The root and one page for each of the three steps.
  EXPECT_EQ(state().pages.size(), 4u);
  EXPECT_FALSE(any_menu_open(context().runtime));  // nobody sees it
  RunContext ctx = context();
  close_menu(ctx, menu());
  EXPECT_EQ(closed(), 1);
  // Page 1 has no key of its own, so it goes by "p" and its number.
  ASSERT_TRUE(walk("p1", ""));  // the root's way is empty
  EXPECT_EQ(state().pages.size(), 1u);
}

TEST_F(MenuUnseen, FailuresAreLoggedAndCloseTheMenu) {
  // A way fails in two manners: a step can't be taken, or all steps work but end on the wrong
  // page. With `deeper_page` at 3, one "deeper" lands on level 3 instead of level 2; in the last
  // case the way is one step too short.
  struct Case {
    const char* page;
    const char* way;
    std::uint32_t deeper_page;
    const char* line;
  } cases[] = {
      {"level_3", "deeper\x1Fmissing", 2, "menu: the way to page `level_3` is gone (at `missing`)"},
      {"level_3", "hello", 2, "menu: the way to page `level_3` is gone (at `hello`)"},  // not a Submenu row
      {"p40", "gone", 2, "menu: the way to page `p40` is gone (at `gone`)"},            // pushes nothing
      {"level_2", "deeper", 3, "menu: the way to page `level_2` leads elsewhere now"},
      {"level_3", "deeper", 2, "menu: the way to page `level_3` leads elsewhere now"},
  };
  // Events pile up over the cases, so the expected count grows by one each time: a failed walk
  // closes the menu exactly once.
  int expected_closed = 0;
  for (const Case& c : cases) {
    mod().deeper_page = c.deeper_page;
    EXPECT_FALSE(walk(c.page, c.way)) << c.line;
    EXPECT_FALSE(state().open());
    EXPECT_EQ(closed(), ++expected_closed) << c.line;
    EXPECT_EQ(log_lines_with(c.line).size(), 1u) << c.line;
  }
  mod().fail_root = "not now";
  EXPECT_FALSE(walk("p1", ""));
  EXPECT_EQ(log_lines_with("menu: can't open it unseen: failed: not now").size(), 1u);
}

TEST_F(MenuUnseen, WaysAreAtMostEightSteps) {
  TestMenu::deepest = 10;
  toggle();
  // Nine steps from page 1 reach page 10. Page N lies N - 1 steps down, so level 9 needs eight
  // steps, the longest way that is stored, and level 10 needs nine.
  for (int i = 0; i < 9; ++i) select("Deeper");
  ASSERT_EQ(top().number, 10u);
  std::string eight = "deeper";
  for (int i = 1; i < 8; ++i)
    eight +=
        "\x1F"
        "deeper";
  EXPECT_EQ(stored("nav.menu:level_9"), eight);
  EXPECT_FALSE(stored("nav.menu:level_10").has_value());  // nine steps: not written
  toggle();
  ASSERT_TRUE(walk("level_9", eight));
  EXPECT_EQ(top().number, 9u);
}

}  // namespace
}  // namespace korvex::testing
