// Navigation codes and the page logic: what one key does to the top page of an open menu.
//
// The input driver turns keys and buttons into `MenuKey` codes (with an auto-repeat flag);
// `page_logic` applies one code to the menu state and returns the event the mod is to get, if
// any. It moves the highlight (Up/Down wrap on a single press, a repeat stops at the ends;
// PageUp/PageDown go 10 rows), keeps the 10-row window on the highlight, edits the page's text
// field (at most 40 characters, no leading space), pops pages on Back, and runs the select
// gate (Unavailable rows refuse with a notice, Experimental rows need two Selects in a row
// until experimental options are unlocked) and the value steps of values.h. A value that
// changed is recorded as the state's pending change before the mod hears of it, so that the
// caller can put it back when the mod refuses (menu.h does that). Pure over its inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/src/i18n/strings.h"
#include "framework/src/menu/model.h"

namespace korvex {

// A typed character is its Unicode scalar value; the other codes lie just above Unicode.
enum class MenuKey : std::uint32_t {
  Up = 0x110000,
  Down = 0x110001,
  PageUp = 0x110002,
  PageDown = 0x110003,
  Left = 0x110004,
  Right = 0x110005,
  Select = 0x110006,
  Back = 0x110007,
  Erase = 0x110009,
};
constexpr MenuKey char_key(char32_t c) { return static_cast<MenuKey>(static_cast<std::uint32_t>(c)); }
constexpr bool is_char_key(MenuKey k) {
  const std::uint32_t c = static_cast<std::uint32_t>(k);
  return c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF);
}
// "Up", "Down", "PageUp", "PageDown", "Left", "Right", "Select", "Back", "Erase"; "Char" for a
// character, "?" for any other number.
std::string_view menu_key_name(MenuKey key);

inline constexpr std::size_t kSearchMaxScalars = 40;

// Applies `key` to the top page of `state` (nothing when the menu is closed). Notices go into
// `state.notice`. Back on the root page leaves the stack empty and returns MenuClosed.
std::optional<MenuEvent> page_logic(MenuState& state, MenuKey key, bool repeat, const StringTable& strings);

// Select on the highlighted row of the top page: the gate, then by kind.
std::optional<MenuEvent> select_row(MenuState& state, const StringTable& strings);

// The row's help line with its status text: help, then "(Unavailable here.)" or the
// experimental/locked text, joined by one space (either alone when the other is empty).
String help_with_status(const MenuRow& row, bool experimental_unlocked, const StringTable& strings);

// The event for `row` (at `index` on page `page`) whose value just changed: IntChanged,
// FloatChanged, ChoiceChanged or Toggled with the new value and the row's id.
MenuEvent change_event_for(const MenuRow& row, std::uint32_t index, std::uint32_t page);

// Whether Left/Right/Select may use the row: not Unavailable, not Experimental while locked.
bool row_usable(const MenuRow& row, bool experimental_unlocked);

}  // namespace korvex
