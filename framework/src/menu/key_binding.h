// Putting rows on keys (see bindings.h for the stored form): capture in the open menu, the
// "bind." store entries, reading them back, and working a bound row while the menu is closed.
//
// The input driver asks for a capture with `request_binding` (the bind key pressed, or the bind
// button held 600 ms, on the highlighted row) and hands every chord that follows to
// `captured_keys` / `captured_buttons` while `menu.capture` is set. Notices are shown at once
// and logged as "menu: {}". Home thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/input/keys.h"
#include "framework/src/menu/bindings.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

struct Menu;
class Store;

// What the capture refuses besides chords bound to other rows.
struct BindSettings {
  std::optional<KeyChord> bind_key;  // `menu_bind_key`
  std::uint16_t bind_button = 0;     // `menu_bind_button`
  std::uint16_t menu_chord = 0;      // the controller menu chord
  ButtonStyle buttons = ButtonStyle::Standard;
};
BindSettings bind_settings(const RunContext& ctx);

// Starts a capture for the highlighted row (`pad`: asked from the controller). A Submenu row
// refuses with "menu.bind.submenu", an Unavailable or locked row with its help line.
void request_binding(RunContext& ctx, Menu& menu, bool pad);
// A keyboard chord while capturing: Escape cancels, Delete removes the row's key; a modifier
// alone, a bare character key, the bind key itself or a chord of another row is refused (the
// capture goes on); anything else is saved.
void captured_keys(RunContext& ctx, Menu& menu, KeyChord chord);
// A controller input while capturing: a single press of B (Circle) cancels and of X (Square)
// removes (`held` 0); a held button plus a pressed one is the binding, refused when it is the
// menu's own chord or another row's.
void captured_buttons(RunContext& ctx, Menu& menu, PadBinding buttons);
// Ends a capture without change.
void cancel_capture(Menu& menu);

// Reads the menu's "bind." entries back into `menu.bindings`; returns how many were accepted.
std::size_t read_bindings(Store& store, Menu& menu);
// One stored value: keys|page key|row key; none when it does not parse (the way is not checked).
std::optional<RowBinding> parse_binding_value(std::string_view value);
// The keys part as stored: "Ctrl+F5", "pad:LB>A".
String stored_keys_text(const RowBinding& binding);

// Works a bound row: opens the menu unseen along the stored way to its page when closed,
// selects the row as a press would, tells the player "{label}: {value text}" for Toggle and
// value rows, and closes an unseen menu again.
void work_binding(RunContext& ctx, Menu& menu, const RowBinding& binding);

// Each tick: fires the bound rows whose chords have just gone down (none while `held_back`).
void dispatch_bindings(RunContext& ctx, Menu& menu, bool held_back);

}  // namespace korvex
