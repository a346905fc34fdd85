// Row builders, value texts, remembered forms and the value steps, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "framework/src/menu/model.h"
#include "framework/src/menu/values.h"

namespace korvex {
namespace {

// The texts are checked in the table for language 0, where a toggle shows "On" and "Off". One
// check below takes another table to show that the texts come from the table passed in.
const StringTable kEnglish = StringTable::for_language(0);

std::string text(const MenuRow& row) { return std::string(value_text(row, kEnglish)); }

TEST(MenuBuilders, ChoiceIndexIsCutAndWrapsIsOn) {
  // Index 7 of three choices is cut to 2, the last one. With no choices there is no last one, so
  // the index becomes 0.
  MenuRow three = new_choice_row("Pick", {"a", "b", "c"}, 7);
  EXPECT_EQ(three.value.choice.index, 2u);
  EXPECT_EQ(three.value.choice.count, 3u);
  EXPECT_EQ(three.wraps, 1);
  MenuRow none = new_choice_row("Pick", std::initializer_list<std::string_view>{}, 7);
  EXPECT_EQ(none.value.choice.index, 0u);
  EXPECT_EQ(none.value.choice.count, 0u);
  // An empty list has nowhere to step or wrap to, so every pairing of direction and wrapping must
  // report no change.
  for (Direction d : {Direction::Backward, Direction::Forward})
    for (bool wrap : {false, true}) EXPECT_FALSE(adjust_value(none.value, d, wrap));
}

// The two bounds may come in either order. A finite value is clamped, so 9 becomes 2 and -9
// becomes 0.5, but NaN and both infinities fall to the minimum: plus infinity gives 0.5, not 2.
TEST(MenuBuilders, FloatRowOrdersBoundsAndClampsValues) {
  struct Case {
    double value, a, b;
    double min, max, held;
  } cases[] = {
      {1.0, 2.0, 0.5, 0.5, 2.0, 1.0},
      {9.0, 0.5, 2.0, 0.5, 2.0, 2.0},
      {-9.0, 0.5, 2.0, 0.5, 2.0, 0.5},
      {std::nan(""), 0.5, 2.0, 0.5, 2.0, 0.5},
      {std::numeric_limits<double>::infinity(), 2.0, 0.5, 0.5, 2.0, 0.5},
      {-std::numeric_limits<double>::infinity(), 0.5, 2.0, 0.5, 2.0, 0.5},
  };
  for (const Case& c : cases) {
    MenuRow row = new_float_row("F", c.value, c.a, c.b, 0.25);
    EXPECT_EQ(row.value.real.min, c.min);
    EXPECT_EQ(row.value.real.max, c.max);
    EXPECT_EQ(row.value.real.value, c.held) << c.value;
  }
}

TEST(MenuBuilders, NewRowAndPageDefaults) {
  MenuRow row = new_row("Label", RowValue::toggle(true));
  EXPECT_EQ(row.label, "Label");
  EXPECT_TRUE(row.detail.empty() && row.help.empty() && row.options.empty());
  EXPECT_FALSE(row.id.has_value());
  // Adds up the three flags, so one check covers them: the sum is 0 when none of them is set.
  EXPECT_EQ(row.marker + row.wraps + row.no_remember, 0);
  EXPECT_EQ(row.status, RowStatus::Normal);
  MenuPage page = new_page(4, "Title");
  EXPECT_FALSE(page.search.has_value());
  EXPECT_FALSE(page.key.has_value());
  EXPECT_FALSE(page.custom);
  // These keys end up in the store, so their form must stay stable: an own key or id wins, else a
  // page goes by "p" and its number and a row by "~" and its label. `remember.menu:p1.volume` is
  // made of such a page key and row key.
  EXPECT_EQ(page_key(page), "p4");
  page.key = "fit";
  EXPECT_EQ(page_key(page), "fit");
  EXPECT_EQ(row_key(row), "~Label");
  row.id = "lights";
  EXPECT_EQ(row_key(row), "lights");
}

TEST(MenuBuilders, ReplaceRowsCutsTheHighlightAndMovesTheWindow) {
  Vec<MenuRow> many;
  for (int i = 0; i < 25; ++i) many.push_back(new_row("r", RowValue::action()));
  // `many` is passed without a move because it is needed again for `five` and for the last
  // replacement.
  MenuPage page = new_page(1, "T", many);
  page.selected = 24;
  page.scroll_top = 15;
  Vec<MenuRow> five(many.begin(), many.begin() + 5);
  replace_rows(page, five);
  // The highlight 24 is cut to 4, the last of five rows, and the window moves from 15 back to 0,
  // or it would start past the end of the list. With no rows both become 0.
  EXPECT_EQ(page.selected, 4u);
  EXPECT_EQ(page.scroll_top, 0u);
  replace_rows(page, {});
  EXPECT_EQ(page.selected, 0u);
  EXPECT_EQ(page.scroll_top, 0u);
  page.selected = 3;
  replace_rows(page, many);
  // A highlight that still points at a row stays where it is: 3 is within 25 rows.
  EXPECT_EQ(page.selected, 3u);
}

TEST(MenuValueText, ByKind) {
  EXPECT_EQ(text(new_row("T", RowValue::toggle(true))), "On");
  EXPECT_EQ(text(new_row("T", RowValue::toggle(false))), "Off");
  EXPECT_EQ(text(new_row("I", RowValue::int_slider(-42, -100, 100, 1))), "-42");
  EXPECT_EQ(text(new_row("A", RowValue::action())), "");
  EXPECT_EQ(text(new_row("S", RowValue::submenu())), "");
  MenuRow choice = new_choice_row("C", {"Red", "Green"}, 1);
  EXPECT_EQ(text(choice), "Green");
  choice.value.choice.index = 5;  // set by a mod past the list
  EXPECT_EQ(text(choice), "");
  EXPECT_EQ(std::string(value_text(new_row("T", RowValue::toggle(true)), StringTable::for_language(4))), "An");
}

// The number of decimals comes from the step, not from the value: a step of 0.05 shows 1.0 as
// "1.00", and a step of 1 shows 3.0 as "3". Widened to double, 0.05f is about 0.0500000007 and no
// longer equals 0.05; it gets three decimals.
TEST(MenuValueText, FloatDecimalsFollowTheStepAsItArrives) {
  struct Case {
    double value, step;
    const char* shown;
  } cases[] = {
      {1.0, 0.05, "1.00"},
      {1.6, 0.05, "1.60"},
      {1.0, static_cast<double>(0.05f), "1.000"},  // a float step widened to double
      {1.6000000238418579, static_cast<double>(0.05f), "1.600"},
      {-4.0, static_cast<double>(0.25f), "-4.00"},  // 0.25 is exact in a float
      {3.0, 1.0, "3"},
      {0.5, 0.5, "0.5"},
      {0.3, 0.1, "0.3"},
      {0.125, 0.125, "0.125"},
      {2.5, 0.001, "2.500"},
  };
  for (const Case& c : cases) {
    // The bounds are far wider than any value in the table, so no case is changed by clamping.
    MenuRow row = new_float_row("F", c.value, -1000, 1000, c.step);
    EXPECT_EQ(text(row), c.shown) << c.value << " step " << c.step;
  }
}

// Stored text must give back the very same double, unlike the shown text, which is rounded to the
// step. 0.1 + 0.2 is kept as 0.30000000000000004; "0.3" would read back as a different number.
// Actions and submenus hold no value and so give no text.
TEST(MenuStoredText, ByKindAndBack) {
  MenuRow f = new_float_row("F", 0.1 + 0.2, 0, 1, 0.1);
  EXPECT_EQ(*stored_text(f.value), "0.30000000000000004");
  EXPECT_EQ(parse_stored_text(f.value, "0.30000000000000004")->real.value, 0.1 + 0.2);
  EXPECT_EQ(*stored_text(RowValue::toggle(true)), "1");
  EXPECT_EQ(*stored_text(RowValue::int_slider(-7, -10, 10, 1)), "-7");
  EXPECT_EQ(*stored_text(RowValue::choice_of(2, 3)), "2");
  EXPECT_FALSE(stored_text(RowValue::action()));
  EXPECT_FALSE(stored_text(RowValue::submenu()));
}

// An empty result means the text can't be read for that kind of row, which is different from a
// readable number outside the range.
TEST(MenuStoredText, ParsesByKindAndRefusesTheRest) {
  const RowValue toggle = RowValue::toggle(false);
  // Case and surrounding spaces don't matter for the words.
  for (const char* yes : {"1", "true", "YES", " on "}) EXPECT_TRUE(parse_stored_text(toggle, yes)->on) << yes;
  for (const char* no : {"0", "false", "No", "off"}) EXPECT_FALSE(parse_stored_text(toggle, no)->on) << no;
  for (const char* bad : {"", "2", "maybe", "1x"}) EXPECT_FALSE(parse_stored_text(toggle, bad)) << bad;

  // A number that fits in 64 bits is clamped to the row's range, so "99" gives 10. One that
  // doesn't fit, such as the twenty nines, is refused rather than clamped, and so are fractions,
  // hex and a bare or doubled sign.
  const RowValue volume = RowValue::int_slider(5, 0, 10, 1);
  EXPECT_EQ(parse_stored_text(volume, "7")->integer.value, 7);
  EXPECT_EQ(parse_stored_text(volume, "+3")->integer.value, 3);
  EXPECT_EQ(parse_stored_text(volume, "99")->integer.value, 10);  // clamped
  EXPECT_EQ(parse_stored_text(volume, "-99")->integer.value, 0);
  for (const char* bad : {"", "+", "-", "++1", "7.5", "0x10", "99999999999999999999"})
    EXPECT_FALSE(parse_stored_text(volume, bad)) << bad;

  // Finite numbers are clamped however large, so "-1e300" gives 0.5, while "inf" and "nan" are
  // refused although they name floating-point values.
  const RowValue speed = RowValue::float_slider(1, 0.5, 2, 0.25);
  EXPECT_EQ(parse_stored_text(speed, "1.25")->real.value, 1.25);
  EXPECT_EQ(parse_stored_text(speed, "9")->real.value, 2.0);  // clamped like integers
  EXPECT_EQ(parse_stored_text(speed, "-1e300")->real.value, 0.5);
  for (const char* bad : {"", "inf", "nan", "1.2.3", "abc"}) EXPECT_FALSE(parse_stored_text(speed, bad)) << bad;

  // An index outside the list is refused, not cut: "3" is past the end of three choices. Here the
  // parser differs from `new_choice_row`, which cuts the index. The label "Red" is refused too, as
  // the index is what gets stored.
  const RowValue colour = RowValue::choice_of(0, 3);
  EXPECT_EQ(parse_stored_text(colour, "2")->choice.index, 2u);
  for (const char* bad : {"3", "-1", "Red", ""}) EXPECT_FALSE(parse_stored_text(colour, bad)) << bad;
  EXPECT_FALSE(parse_stored_text(RowValue::action(), "1"));
}

// Pairs a direction with the wrap switch, so that one named constant fills a column in the tables
// below.
struct Step {
  Direction dir;
  bool wrap;
};
constexpr Step kBack{Direction::Backward, false}, kFwd{Direction::Forward, false};
constexpr Step kBackWrap{Direction::Backward, true}, kFwdWrap{Direction::Forward, true};

// With three choices the ends are 0 and 2. Wrapping matters only at an end: `kBackWrap` takes 2 to
// 1 as usual but 0 to 2. Without it a step at an end leaves the index alone and reports no change.
TEST(MenuAdjust, ChoiceAtAndAroundTheEnds) {
  struct Case {
    std::uint64_t index;
    Step step;
    std::uint64_t after;
    bool changed;
  } cases[] = {
      {0, kFwd, 1, true},   {1, kFwd, 2, true},      {2, kFwd, 2, false}, {2, kFwdWrap, 0, true},
      {0, kBack, 0, false}, {0, kBackWrap, 2, true}, {1, kBack, 0, true}, {2, kBackWrap, 1, true},
  };
  for (const Case& c : cases) {
    RowValue v = RowValue::choice_of(c.index, 3);
    EXPECT_EQ(adjust_value(v, c.step.dir, c.step.wrap), c.changed) << c.index;
    EXPECT_EQ(v.choice.index, c.after) << c.index;
  }
}

// A step first yields a candidate that is kept within 64 bits, and wrapping needs both a value
// already at the end and a candidate past it. From 9 with step 4 the candidate 13 is clamped to
// 10; from 10 with step 1 it wraps to 0. At the 64-bit maximum the candidate saturates to the
// maximum itself, never gets past it, and so nothing changes even with wrapping on.
TEST(MenuAdjust, IntSliderSaturatesAndWrapsOnlyFromTheExactEnds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t value, min, max, step;
    Step step_kind;
    std::int64_t after;
    bool changed;
  } cases[] = {
      {5, 0, 10, 1, kFwd, 6, true},
      {10, 0, 10, 1, kFwd, 10, false},
      {10, 0, 10, 1, kFwdWrap, 0, true},
      {9, 0, 10, 4, kFwdWrap, 10, true},  // not at the end yet: clamped, no wrap
      {0, 0, 10, 1, kBackWrap, 10, true},
      {1, 0, 10, 4, kBackWrap, 0, true},
      {0, 0, 10, 1, kBack, 0, false},
      {kMax - 1, 0, kMax, 5, kFwd, kMax, true},   // saturates instead of overflowing
      {kMax, 0, kMax, 5, kFwdWrap, kMax, false},  // the candidate never passes the 64-bit max
      {kMin + 1, kMin, 0, 5, kBack, kMin, true},
      {0, kMin, kMax, kMax, kBack, -kMax, true},
      {-kMax, kMin, kMax, kMax, kBack, kMin, true},
  };
  for (const Case& c : cases) {
    RowValue v = RowValue::int_slider(c.value, c.min, c.max, c.step);
    EXPECT_EQ(adjust_value(v, c.step_kind.dir, c.step_kind.wrap), c.changed) << c.value;
    EXPECT_EQ(v.integer.value, c.after) << c.value;
  }
}

// Steps land on multiples of the step counted from the minimum. From 0.57 a step of 0.05 gives
// 0.62; the nearest point on the grid from 0.55 is 0.55 + 0.05, which as a double is
// 0.6000000000000001.
TEST(MenuAdjust, FloatSliderSnapsToTheGridFromMinAndWrapsBeyondEpsilon) {
  const double w = static_cast<double>(0.05f);  // the tie mod's widened step
  // Widened floats don't fit their grid exactly: 21 steps of 0.05f from 0.55f give about
  // 1.6000000276, a little above 1.6f at about 1.6000000238. Stepping and wrapping must still end
  // on the exact bounds, despite such differences.
  const double wmin = static_cast<double>(0.55f), wmax = static_cast<double>(1.6f);
  struct Case {
    double value, min, max, step;
    Step step_kind;
    double after;
    bool changed;
  } cases[] = {
      {0.57, 0.55, 1.6, 0.05, kFwd, 0.6000000000000001, true},  // snapped on the grid from min
      {1.6, 0.55, 1.6, 0.05, kFwd, 1.6, false},
      {1.6, 0.55, 1.6, 0.05, kFwdWrap, 0.55, true},
      {1.58, 0.55, 1.6, 0.05, kFwdWrap, 1.6, true},  // within reach of max: clamped, no wrap
      {0.55, 0.55, 1.6, 0.05, kBackWrap, 1.6, true},
      {0.55, 0.55, 1.6, 0.05, kBack, 0.55, false},
      {1.0, 0.5, 2.0, 0.25, kFwd, 1.25, true},
      {1.0, 0.5, 2.0, 0.25, kBack, 0.75, true},
      {wmax, wmin, wmax, w, kFwdWrap, wmin, true},
      {wmin, wmin, wmax, w, kBackWrap, wmax, true},
      {wmax - w, wmin, wmax, w, kFwd, wmax, true},
      {1.0, 0.5, 2.0, 0.0, kFwd, 1.0, false},  // a zero step moves nothing
  };
  for (const Case& c : cases) {
    RowValue v = RowValue::float_slider(c.value, c.min, c.max, c.step);
    EXPECT_EQ(adjust_value(v, c.step_kind.dir, c.step_kind.wrap), c.changed) << c.value;
    // Allows a few units in the last place, because the expected values are written as decimals or
    // computed here and rounding may differ. The changed flag above has no such slack.
    EXPECT_DOUBLE_EQ(v.real.value, c.after) << c.value;
  }
  // The change test is exact: a step that lands on the same double changes nothing.
  RowValue same = RowValue::float_slider(1.0, 1.0, 1.0, 0.25);
  // Minimum and maximum are both 1, so the step is clamped back to where it began.
  EXPECT_FALSE(adjust_value(same, Direction::Forward, false));
}

TEST(MenuAdjust, OtherKindsNeverChange) {
  // The rows are copied because `adjust_value` changes its argument. A toggle is in the list too:
  // stepping leaves it alone, and it must not be taken for a choice of two that could wrap.
  for (RowValue v : {RowValue::action(), RowValue::submenu(), RowValue::toggle(true)}) {
    EXPECT_FALSE(adjust_value(v, Direction::Forward, true));
    EXPECT_FALSE(adjust_value(v, Direction::Backward, true));
  }
}

}  // namespace
}  // namespace korvex
