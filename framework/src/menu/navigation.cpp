/*
 * Turns one key into a change of `MenuState` and at most one event for the mod, which is returned
 * rather than delivered. `page_logic` is the entry point and sends each key to the highlight, the
 * row's value, the page stack or the search text. A value is changed in the row first and its old
 * value left in `pending`, so that the caller can put it back if the mod refuses. `pending` is not
 * cleared here, and messages for the player are only left in `notice`.
 */
#include "framework/src/menu/navigation.h"

#include "framework-rt/src/host/utf.h"
#include "framework/src/menu/values.h"

namespace korvex {
namespace {

MenuEvent event_of(MenuEventKind kind, std::uint32_t row, std::uint32_t page) {
  MenuEvent e;
  e.kind = kind;
  e.row = row;
  e.page = page;
  return e;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// é counts once.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Removes bytes from the end up to and including the first one that is not a continuation byte.
// For "aé" (61 C3 A9) it drops A9, then C3, and leaves "a", so no half character remains.
void drop_last_scalar(String& s) {
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

std::optional<MenuEvent> move_highlight(MenuPage& page, MenuKey key, bool repeat) {
  const std::uint32_t n = static_cast<std::uint32_t>(page.rows.size());
  if (n == 0) return std::nullopt;
  // The mod can change a page's rows directly, so the highlight may lie past the end and is
  // brought back before moving.
  std::uint32_t i = page.selected < n ? page.selected : n - 1;
  switch (key) {
    case MenuKey::Up:
      // Adding n before subtracting keeps the unsigned sum from going below zero: with 5 rows, row
      // 0 goes to (0 + 4) % 5 = 4. A held key stops at the end instead of running round.
      if (!(repeat && i == 0)) i = (i + n - 1) % n;
      break;
    case MenuKey::Down:
      if (!(repeat && i == n - 1)) i = (i + 1) % n;
      break;
    case MenuKey::PageUp:
      i = i < kWindowRows ? 0 : i - kWindowRows;
      break;
    case MenuKey::PageDown:
      // Paging does not wrap: with 25 rows, row 12 goes to 22 and then to 24.
      i = i + kWindowRows < n - 1 ? i + kWindowRows : n - 1;
      break;
    default:
      return std::nullopt;
  }
  page.selected = i;
  follow_window(page);
  // On a custom page the event is sent even when the highlight stayed where it was, as with Up
  // held on row 0.
  if (!page.custom) return std::nullopt;
  return event_of(MenuEventKind::Highlighted, i, page.number);
}

std::optional<MenuEvent> step_row(MenuState& state, bool right, bool repeat) {
  MenuPage& page = state.top();
  // Comes before the row checks, so a custom page hears Left and Right even when it has no rows.
  if (page.custom) {
    MenuEvent e = event_of(MenuEventKind::Stepped, 0, page.number);
    e.flag = right;
    return e;
  }
  if (page.selected >= page.rows.size()) return std::nullopt;
  MenuRow& row = page.rows[page.selected];
  if (!row.is_value_row() || row.kind() == RowKind::Toggle) return std::nullopt;
  if (!row_usable(row, state.experimental_unlocked)) return std::nullopt;
  const RowValue before = row.value;
  // A held key does not wrap even on a row that allows it. When the value can't change, neither
  // `pending` nor an event is produced.
  if (!adjust_value(row.value, right ? Direction::Forward : Direction::Backward, row.wraps != 0 && !repeat))
    return std::nullopt;
  state.pending = PendingChange{before, page.selected, page.number};
  return change_event_for(row, page.selected, page.number);
}

// The page's number and custom flag are copied first because popping destroys the page. Closing
// the last page gives MenuClosed, custom or not; an ordinary page above the root closes without an
// event.
std::optional<MenuEvent> back(MenuState& state) {
  const bool custom = state.top().custom;
  const std::uint32_t number = state.top().number;
  state.pages.pop_back();
  if (state.pages.empty()) return event_of(MenuEventKind::MenuClosed, 0, 0);
  if (custom) return event_of(MenuEventKind::PageClosed, 0, number);
  return std::nullopt;
}

// The caller must have checked that the page has a text field. The highlight returns to row 0
// before the mod hears the new text, so rows it installs in answer are shown from the top.
MenuEvent search_changed(MenuPage& page) {
  page.selected = 0;
  page.scroll_top = 0;
  MenuEvent e = event_of(MenuEventKind::SearchChanged, 0, page.number);
  e.text = *page.search;
  return e;
}

}  // namespace

// Reads the value out of the row, so call it after the change: the event then carries the new
// value.
MenuEvent change_event_for(const MenuRow& row, std::uint32_t index, std::uint32_t page) {
  MenuEvent e;
  e.row = index;
  e.page = page;
  e.id = row.id;
  switch (row.kind()) {
    case RowKind::IntSlider:
      e.kind = MenuEventKind::IntChanged;
      e.int_value = row.value.integer.value;
      break;
    case RowKind::FloatSlider:
      e.kind = MenuEventKind::FloatChanged;
      e.float_value = row.value.real.value;
      break;
    case RowKind::Choice:
      e.kind = MenuEventKind::ChoiceChanged;
      e.index = row.value.choice.index;
      break;
    case RowKind::Toggle:
      e.kind = MenuEventKind::Toggled;
      e.flag = row.value.on;
      break;
    case RowKind::Action:
    case RowKind::Submenu:
      e.kind = MenuEventKind::Activated;
      break;
  }
  return e;
}

std::string_view menu_key_name(MenuKey key) {
  switch (key) {
    case MenuKey::Up:
      return "Up";
    case MenuKey::Down:
      return "Down";
    case MenuKey::PageUp:
      return "PageUp";
    case MenuKey::PageDown:
      return "PageDown";
    case MenuKey::Left:
      return "Left";
    case MenuKey::Right:
      return "Right";
    case MenuKey::Select:
      return "Select";
    case MenuKey::Back:
      return "Back";
    case MenuKey::Erase:
      return "Erase";
  }
  // Typed characters share the key type with the named keys, so they fall through the switch to
  // here.
  return is_char_key(key) ? "Char" : "?";
}

bool row_usable(const MenuRow& row, bool experimental_unlocked) {
  if (row.status == RowStatus::Unavailable) return false;
  if (row.status == RowStatus::Experimental && !experimental_unlocked) return false;
  return true;
}

String help_with_status(const MenuRow& row, bool experimental_unlocked, const StringTable& strings) {
  String out = row.help;
  std::string_view status_key;
  if (row.status == RowStatus::Unavailable)
    status_key = "menu.status.unavailable";
  else if (row.status == RowStatus::Experimental)
    status_key = experimental_unlocked ? "menu.status.experimental" : "menu.status.locked";
  if (status_key.empty()) return out;
  const String status = strings.translate(status_key);
  // The space is added only between two non-empty parts, so neither a missing help text nor an
  // empty status leaves a stray blank.
  if (!out.empty() && !status.empty()) out += ' ';
  out += status;
  return out;
}

std::optional<MenuEvent> select_row(MenuState& state, const StringTable& strings) {
  if (!state.open()) return std::nullopt;
  MenuPage& page = state.top();
  if (page.selected >= page.rows.size()) return std::nullopt;
  const std::uint32_t i = page.selected;
  MenuRow& row = page.rows[i];
  if (row.status == RowStatus::Unavailable) {
    state.notice = help_with_status(row, state.experimental_unlocked, strings);
    return std::nullopt;
  }
  // The first Select on a locked row only arms it and shows the notice. A second Select on the
  // same page and row unlocks experimental rows for the whole menu and carries on below, so that
  // press also works the row. Selecting another locked row moves the arming there.
  if (row.status == RowStatus::Experimental && !state.experimental_unlocked) {
    if (state.arm.armed && state.arm.page == page.number && state.arm.row == i) {
      state.experimental_unlocked = true;
      state.arm = UnlockArm{};
      state.notice = strings.translate("menu.experimental_on");
    } else {
      state.arm = UnlockArm{true, page.number, i};
      state.notice = strings.translate("menu.status.locked");
      return std::nullopt;
    }
  }
  switch (row.kind()) {
    case RowKind::Action:
    case RowKind::Submenu:
      return event_of(MenuEventKind::Activated, i, page.number);
    case RowKind::Toggle: {
      // The old value must be saved before the flip, or a refused change would have nothing to go
      // back to.
      state.pending = PendingChange{row.value, i, page.number};
      row.value.on = !row.value.on;
      return change_event_for(row, i, page.number);
    }
    case RowKind::IntSlider:
    case RowKind::FloatSlider:
    case RowKind::Choice: {
      const RowValue before = row.value;
      // Wrapping is allowed here whatever the row's `wraps` says, because Select only steps
      // forward and would otherwise be stuck at the upper end.
      if (!adjust_value(row.value, Direction::Forward, true)) return std::nullopt;
      state.pending = PendingChange{before, i, page.number};
      return change_event_for(row, i, page.number);
    }
  }
  return std::nullopt;
}

std::optional<MenuEvent> page_logic(MenuState& state, MenuKey key, bool repeat, const StringTable& strings) {
  if (!state.open()) return std::nullopt;
  // Another key between two Selects cancels the arming, so an unlock needs two presses in a row.
  if (key != MenuKey::Select) state.arm = UnlockArm{};
  MenuPage& page = state.top();
  switch (key) {
    case MenuKey::Up:
    case MenuKey::Down:
    case MenuKey::PageUp:
    case MenuKey::PageDown:
      return move_highlight(page, key, repeat);
    case MenuKey::Left:
    case MenuKey::Right:
      return step_row(state, key == MenuKey::Right, repeat);
    case MenuKey::Select:
      return select_row(state, strings);
    case MenuKey::Back:
      return back(state);
    case MenuKey::Erase:
      // Erase shortens the search text while there is some and otherwise acts as Back, so on a
      // root page with an empty field it closes the menu.
      if (page.search && !page.search->empty()) {
        drop_last_scalar(*page.search);
        return search_changed(page);
      }
      return back(state);
  }
  if (!is_char_key(key) || !page.search) return std::nullopt;
  const char32_t c = static_cast<char32_t>(key);
  // The limit is in characters, not bytes. A full field ignores the key without an event, and so
  // does an empty one given a space, so the text can't be made to start with a blank by typing.
  if (scalar_count(*page.search) >= kSearchMaxScalars) return std::nullopt;
  if (c == U' ' && page.search->empty()) return std::nullopt;
  append_utf8_codepoint(*page.search, static_cast<std::uint32_t>(c));
  return search_changed(page);
}

}  // namespace korvex
