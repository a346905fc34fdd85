// The menu as plain data: what a mod must provide to own a menu.
//
// A mod describes its menu as pages of rows and answers events; the framework does the rest
// (navigation, value editing, remembering values, rows on keys, drawing). To own a menu a mod
// provides one `MenuHandler`:
//   - `root_page` builds the bottom page each time the menu opens (or an error: the menu then
//     stays closed and the log says why);
//   - `on_event` answers one `MenuEvent`. A Submenu row opens nothing by itself: the mod gets
//     Activated and pushes the next page (`MenuState::push`). It may also replace a page's rows
//     (`replace_rows`) or change rows in place. An error for a value change puts the row's old
//     value back and tells the player "Couldn't change {label}: {error}";
//   - `on_closed` runs after the menu closed; the fourth operation is spare.
// and registers it under the action "menu" (`add_menu`, menu.h).
//
// Rows are built with `new_row`, `new_choice_row` and `new_float_row` (which clamp, never fail)
// and then given `id`, `detail`, `help`, `marker`, `status`... directly. A row's `id` names it in
// change events, remembered values and key bindings; it must outlive the menu (a literal).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

enum class RowKind : std::uint8_t { Action = 0, Submenu = 1, Toggle = 2, IntSlider = 3, FloatSlider = 4, Choice = 5 };
enum class RowStatus : std::uint8_t { Normal = 0, Experimental = 1, Unavailable = 2 };

std::string_view row_kind_name(RowKind kind);

struct IntValue {
  std::int64_t value = 0, min = 0, max = 0, step = 1;
};
struct FloatValue {
  double value = 0, min = 0, max = 0, step = 1;
};
struct ChoiceValue {
  std::uint64_t index = 0;
  std::uint64_t count = 0;  // the number of options
};

// The kind of a row and the value that kind carries (a tagged value: only the member of
// `kind` means anything).
struct RowValue {
  RowKind kind = RowKind::Action;
  union {
    bool on;             // Toggle
    IntValue integer;    // IntSlider
    FloatValue real;     // FloatSlider
    ChoiceValue choice;  // Choice
  };

  constexpr RowValue() : on(false) {}
  static RowValue action() { return RowValue(); }
  static RowValue submenu() {
    RowValue v;
    v.kind = RowKind::Submenu;
    return v;
  }
  static RowValue toggle(bool state) {
    RowValue v;
    v.kind = RowKind::Toggle;
    v.on = state;
    return v;
  }
  static RowValue int_slider(std::int64_t value, std::int64_t min, std::int64_t max, std::int64_t step) {
    RowValue v;
    v.kind = RowKind::IntSlider;
    v.integer = IntValue{value, min, max, step};
    return v;
  }
  // Taken as given; `new_float_row` is the builder that orders bounds and clamps.
  static RowValue float_slider(double value, double min, double max, double step) {
    RowValue v;
    v.kind = RowKind::FloatSlider;
    v.real = FloatValue{value, min, max, step};
    return v;
  }
  static RowValue choice_of(std::uint64_t index, std::uint64_t count) {
    RowValue v;
    v.kind = RowKind::Choice;
    v.choice = ChoiceValue{index, count};
    return v;
  }

  // Same kind and same value; doubles compare bit for bit (so an unchanged NaN is unchanged).
  friend bool operator==(const RowValue& a, const RowValue& b);
};

struct MenuRow {
  String label;         // left-hand text; "{label}" in messages
  String detail;        // right-hand text (after the value on value rows)
  String help;          // the help line while highlighted
  Vec<String> options;  // Choice rows: the option texts
  RowValue value;
  std::optional<std::string_view> id;  // stable identity (a literal); none: never remembered
  std::uint8_t marker = 0;             // 0 or 1: a mark beside the row
  std::uint8_t wraps = 0;              // Left/Right run from one end to the other
  std::uint8_t no_remember = 0;        // the value is never remembered
  RowStatus status = RowStatus::Normal;

  RowKind kind() const { return value.kind; }
  // Toggle, IntSlider, FloatSlider, Choice.
  bool is_value_row() const;
};

inline constexpr std::uint32_t kWindowRows = 10;                // rows visible at once
inline constexpr std::uint32_t kPromptPageNumber = 165;         // the text prompt's page
inline constexpr std::uint32_t kPickerPageNumber = 0x5049434B;  // "PICK": the controller picker

struct MenuPage {
  String title;
  Vec<MenuRow> rows;
  std::optional<String> search;         // present (maybe empty): the page has a text field
  std::uint32_t selected = 0;           // the highlighted row
  std::uint32_t scroll_top = 0;         // the first visible row
  std::optional<std::string_view> key;  // the page key (a literal); none: "p" + number
  std::uint32_t number = 0;             // chosen by the mod, carried in events
  bool custom = false;                  // driven by the mod: raw navigation is reported instead
};

// Builders. A new page has no text field, row 0 highlighted, no key, not custom.
MenuPage new_page(std::uint32_t number, std::string_view title, Vec<MenuRow> rows = {});
// Empty detail, help and options, no id, flags off, status Normal.
MenuRow new_row(std::string_view label, RowValue value);
// `count` = the number of options; the index is cut to count - 1 (0 without options); wraps on.
MenuRow new_choice_row(std::string_view label, Vec<String> options, std::uint64_t index);
MenuRow new_choice_row(std::string_view label, std::initializer_list<std::string_view> options, std::uint64_t index);
// `min` is the smaller bound, `max` the larger; a value that is not finite becomes `min`, others
// are clamped into [min, max]. Both bounds must be numbers (the caller's promise).
MenuRow new_float_row(std::string_view label, double value, double bound_a, double bound_b, double step);
MenuRow with_help(MenuRow row, std::string_view help);
// Installs `rows`, cuts `selected` to the last row (0 when empty) and lets the window follow.
void replace_rows(MenuPage& page, Vec<MenuRow> rows);

// The page key: `key`, or "p" + number. The row key: `id`, or "~" + label.
String page_key(const MenuPage& page);
String row_key(const MenuRow& row);

// The window rule: `scroll_top` follows `selected` so that it is one of the 10 visible rows,
// then is cut to at most rows - 10 (0 with fewer than 10 rows).
void follow_window(MenuPage& page);
// The same rule as a value: the first visible row for `selected` given the current top.
std::uint32_t window_top(std::uint32_t rows, std::uint32_t selected, std::uint32_t scroll_top);

enum class MenuEventKind : std::uint8_t {
  IntChanged = 0,     // int_value, row, id, page
  FloatChanged = 1,   // float_value, row, id, page
  ChoiceChanged = 2,  // index, row, id, page
  Activated = 3,      // row, page: Select on an Action or Submenu row
  Toggled = 4,        // row, page, flag = the new state
  SearchChanged = 5,  // text = the field's new text, page
  Highlighted = 6,    // row, page: Up/Down/PageUp/PageDown on a custom page
  Stepped = 7,        // page, flag = set for Right: Left/Right on a custom page
  PageClosed = 8,     // page: Back on a custom page that is not the root
  MenuClosed = 9,     // the root page was closed, or the menu was closed from outside
};
std::string_view menu_event_name(MenuEventKind kind);

struct MenuEvent {
  MenuEventKind kind = MenuEventKind::MenuClosed;
  std::uint32_t row = 0;
  std::uint32_t page = 0;
  std::optional<std::string_view> id;  // change events: the row's id
  std::int64_t int_value = 0;
  double float_value = 0;
  std::uint64_t index = 0;
  bool flag = false;
  String text;
};

// The value a row had before its last change, while the mod's answer is awaited.
struct PendingChange {
  RowValue before;
  std::uint32_t row = 0;
  std::uint32_t page = 0;
};

struct UnlockArm {
  bool armed = false;
  std::uint32_t page = 0;
  std::uint32_t row = 0;
};

// One mod's open menu. Empty `pages` = closed; the last page is on top.
struct MenuState {
  Vec<MenuPage> pages;
  std::optional<String> notice;  // waiting to be shown to the player, then cleared
  UnlockArm arm;
  bool experimental_unlocked = false;
  std::optional<PendingChange> pending;

  bool open() const { return !pages.empty(); }
  MenuPage& top() { return pages.back(); }
  const MenuPage& top() const { return pages.back(); }
  // For the mod inside `on_event`: puts `page` on top of the stack.
  void push(MenuPage page) { pages.push_back(std::move(page)); }
  // The topmost open page with `number`, or null.
  MenuPage* find_page(std::uint32_t number);
};

class MenuHandler {
 public:
  virtual ~MenuHandler() = default;
  // 1. The root page, built at every opening.
  virtual ErrorOr<MenuPage> root_page(RunContext& ctx) = 0;
  // 2. One event; may push pages, replace rows or change rows of `state`.
  virtual Status on_event(RunContext& ctx, MenuState& state, const MenuEvent& event) = 0;
  // 3. After the menu closed.
  virtual void on_closed(RunContext&) {}
  // 4. Spare: does nothing unless a mod gives it a use.
  virtual void on_spare(RunContext&) {}
};

}  // namespace korvex
