// Building the view of an unchanged open page again allocates nothing (counted by the simulated
// loader's allocator), so the menu's steady frame costs no memory.
#include <gtest/gtest.h>

#include "framework/src/i18n/languages.h"
#include "tests/framework/menu/menu_fixture.h"

namespace korvex::testing {
namespace {

TEST_F(MenuTest, RebuildingAnUnchangedViewAllocatesNothing) {
  start();
  toggle();
  select("Deeper");
  key(MenuKey::Back);  // the root again, with a path, 13 rows, a value row highlighted
  top().selected = 3;
  ViewStyle style;
  style.bind_key = KeyChord::make(kKeyInsert);
  style.binding_offered = true;
  style.close_key = KeyChord::make(kKeyF1 + 6);
  style.close_chord = kButtonView | kButtonDPadDown;
  for (int language : {0, 18}) {
    const StringTable strings = StringTable::for_language(language);
    for (bool controller : {false, true}) {
      style.controller = controller;
      ViewBuilder builder;
      MenuView last, next;
      ASSERT_TRUE(builder.build(menu(), style, strings, last));
      ASSERT_TRUE(builder.build(menu(), style, strings, next));  // the frame's own view, warmed up
      const std::uint64_t before = host_->allocations();
      for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(builder.build(menu(), style, strings, next));
        EXPECT_TRUE(same_view(next, last));
      }
      EXPECT_EQ(host_->allocations(), before) << language << " controller " << controller;
    }
  }
}

}  // namespace
}  // namespace korvex::testing
