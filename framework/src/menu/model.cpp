/*
 * Builds pages and rows, compares row values, and keeps a page's highlight and visible window
 * within its rows. The choice and float builders bring their input into range first and then go
 * through `new_row`, so a row built by them starts with a value its bounds allow. `replace_rows`
 * corrects the highlight before the window, because `window_top` works from the highlighted row.
 * The functions work only on the data handed to them; no event is sent from here.
 */
#include "framework/src/menu/model.h"

#include <cstring>

#include "framework-rt/src/log/format.h"

namespace korvex {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::string_view row_kind_name(RowKind kind) {
  switch (kind) {
    case RowKind::Action:
      return "Action";
    case RowKind::Submenu:
      return "Submenu";
    case RowKind::Toggle:
      return "Toggle";
    case RowKind::IntSlider:
      return "IntSlider";
    case RowKind::FloatSlider:
      return "FloatSlider";
    case RowKind::Choice:
      return "Choice";
  }
  // Reached only when the value is none of the enumerators, for instance after a cast from a
  // number.
  return "?";
}

std::string_view menu_event_name(MenuEventKind kind) {
  switch (kind) {
    case MenuEventKind::IntChanged:
      return "IntChanged";
    case MenuEventKind::FloatChanged:
      return "FloatChanged";
    case MenuEventKind::ChoiceChanged:
      return "ChoiceChanged";
    case MenuEventKind::Activated:
      return "Activated";
    case MenuEventKind::Toggled:
      return "Toggled";
    case MenuEventKind::SearchChanged:
      return "SearchChanged";
    case MenuEventKind::Highlighted:
      return "Highlighted";
    case MenuEventKind::Stepped:
      return "Stepped";
    case MenuEventKind::PageClosed:
      return "PageClosed";
    case MenuEventKind::MenuClosed:
      return "MenuClosed";
  }
  return "?";
}

// The kinds must match before anything else is read, because only the union member belonging to
// the kind holds a value. Bounds and step count too: 5 in 0..10 differs from 5 in 0..20.
bool operator==(const RowValue& a, const RowValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case RowKind::Action:
    case RowKind::Submenu:
      return true;
    case RowKind::Toggle:
      return a.on == b.on;
    case RowKind::IntSlider:
      return a.integer.value == b.integer.value && a.integer.min == b.integer.min && a.integer.max == b.integer.max &&
             a.integer.step == b.integer.step;
    case RowKind::FloatSlider:
      return same_bits(a.real.value, b.real.value) && same_bits(a.real.min, b.real.min) &&
             same_bits(a.real.max, b.real.max) && same_bits(a.real.step, b.real.step);
    case RowKind::Choice:
      return a.choice.index == b.choice.index && a.choice.count == b.choice.count;
  }
  return false;
}

bool MenuRow::is_value_row() const {
  return kind() == RowKind::Toggle || kind() == RowKind::IntSlider || kind() == RowKind::FloatSlider ||
         kind() == RowKind::Choice;
}

MenuPage* MenuState::find_page(std::uint32_t number) {
  // The test runs before the decrement, so the unsigned index goes from the last page down to 0
  // and an empty stack ends at once. The result points into `pages`; don't keep it across a push
  // or a pop.
  for (std::size_t i = pages.size(); i-- > 0;)
    if (pages[i].number == number) return &pages[i];
  return nullptr;
}

MenuPage new_page(std::uint32_t number, std::string_view title, Vec<MenuRow> rows) {
  MenuPage page;
  page.number = number;
  page.title = to_string(title);
  page.rows = std::move(rows);
  return page;
}

MenuRow new_row(std::string_view label, RowValue value) {
  MenuRow row;
  row.label = to_string(label);
  row.value = value;
  return row;
}

MenuRow new_choice_row(std::string_view label, Vec<String> options, std::uint64_t index) {
  const std::uint64_t count = options.size();
  // Zero options are handled first because count - 1 would wrap round to the largest unsigned
  // number. With 3 options, index 7 becomes 2.
  if (count == 0)
    index = 0;
  else if (index > count - 1)
    index = count - 1;
  MenuRow row = new_row(label, RowValue::choice_of(index, count));
  row.options = std::move(options);
  row.wraps = 1;
  return row;
}

MenuRow new_choice_row(std::string_view label, std::initializer_list<std::string_view> options, std::uint64_t index) {
  Vec<String> list;
  list.reserve(options.size());
  for (std::string_view o : options) list.push_back(to_string(o));
  return new_choice_row(label, std::move(list), index);
}

MenuRow new_float_row(std::string_view label, double value, double bound_a, double bound_b, double step) {
  const double min = bound_a < bound_b ? bound_a : bound_b;
  const double max = bound_a < bound_b ? bound_b : bound_a;
  // Subtracting a finite number from itself gives 0, while NaN and both infinities give NaN. So
  // +infinity ends at `min`, not `max`. With bounds 10 and 2, a value of 12 becomes 10.
  if (!(value - value == 0))
    value = min;
  else if (value < min)
    value = min;
  else if (value > max)
    value = max;
  return new_row(label, RowValue::float_slider(value, min, max, step));
}

// Takes and returns the row by value, so it can be wrapped directly around a builder call.
MenuRow with_help(MenuRow row, std::string_view help) {
  row.help = to_string(help);
  return row;
}

// With 25 rows, top 0 and row 12 selected, the top becomes 12 - 9 = 3, showing rows 3 to 12. The
// limit matters after a list shrinks: with 15 rows, row 14 selected and an old top of 20, the top
// first becomes 14 and is then cut to 5.
std::uint32_t window_top(std::uint32_t rows, std::uint32_t selected, std::uint32_t scroll_top) {
  std::uint32_t top = scroll_top;
  if (selected < top)
    top = selected;
  else if (selected >= top + kWindowRows)
    top = selected - (kWindowRows - 1);
  const std::uint32_t limit = rows > kWindowRows ? rows - kWindowRows : 0;
  return top > limit ? limit : top;
}

void follow_window(MenuPage& page) {
  page.scroll_top = window_top(static_cast<std::uint32_t>(page.rows.size()), page.selected, page.scroll_top);
}

// The highlight is kept by position, not by row identity: row 7 stays row 7 whatever it now holds,
// and becomes row 3 when only 4 rows arrive.
void replace_rows(MenuPage& page, Vec<MenuRow> rows) {
  page.rows = std::move(rows);
  const std::uint32_t n = static_cast<std::uint32_t>(page.rows.size());
  if (n == 0)
    page.selected = 0;
  else if (page.selected > n - 1)
    page.selected = n - 1;
  follow_window(page);
}

String page_key(const MenuPage& page) {
  if (page.key) return to_string(*page.key);
  return format("p{}", page.number);
}

// Without an id the key follows the label, so a changed label gives a different key, and two rows
// with the same label share one.
String row_key(const MenuRow& row) {
  if (row.id) return to_string(*row.id);
  String out = "~";
  out += row.label;
  return out;
}

}  // namespace korvex
