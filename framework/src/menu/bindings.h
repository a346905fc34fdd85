// Rows on keys: a menu row put on a keyboard chord or a controller binding, so that it can be
// worked with the menu closed.
//
// The player highlights a row and presses the bind key (`menu_bind_key`) or holds the bind
// button (`menu_bind_button`) for 600 ms; the next chord is captured (Escape/B cancels,
// Delete/X removes the row's key; chords the menu itself uses, and chords bound to another row,
// are refused with a notice). A binding is stored as "bind." + n = keys + "|" + page key (with
// the menu's prefix) + "|" + row key, n the smallest number not in use; the keys are a keyboard
// chord ("Ctrl+F5") or "pad:" + held + ">" + pressed ("pad:LB>A"). At start every "bind." entry
// is read back ("menu: {} row(s) on keys"); each becomes a hotkey that opens the menu unseen
// along the page's remembered way, selects the row as a press would, and tells the player
// "{label}: {value text}". A binding whose page or row is gone only logs; it is never deleted.
// Home thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/input/keys.h"
#include "framework/src/menu/model.h"

namespace korvex {

inline constexpr std::string_view kBindPrefix = "bind.";
// How long the controller bind button is held before a capture starts.
inline constexpr std::uint64_t kBindHoldMs = 600;

struct RowBinding {
  std::uint32_t number = 0;  // n of its "bind.n" entry
  String page_key;           // with the menu's prefix
  String row_key;            // the row's id, or "~" + label
  bool pad = false;          // a controller binding, else a keyboard chord
  KeyChord keys;
  PadBinding buttons;
  // Hotkey state (owned by the tick's thread).
  bool down = false;
  bool released = false;
  std::uint64_t released_ms = 0;
};

// A row being bound: the next chord decides.
struct BindCapture {
  String page_key;  // with the menu's prefix
  String row_key;
  String label;
  bool pad = false;  // started from the controller
};

// Whether `binding` names `row` on `page` of the menu with `menu_prefix` (no allocation).
bool binding_names(const RowBinding& binding, std::string_view menu_prefix, const MenuPage& page, const MenuRow& row);

// Whether `capture` is for `row` on `page`.
bool binding_names_capture(const BindCapture& capture, std::string_view menu_prefix, const MenuPage& page,
                           const MenuRow& row);

// Whether the chord types a character into a text field: Space, a letter, a digit, Comma,
// Period, Minus, NumpadDecimal or NumpadSubtract, with no Ctrl and no Alt (Shift may be held).
bool chord_types_character(KeyChord chord);

// The key column text of a binding: the chord's name ("Ctrl+F5") or the two button names
// joined by "+" ("LB+A").
void append_binding_text(String& out, const RowBinding& binding, ButtonStyle style);

}  // namespace korvex
