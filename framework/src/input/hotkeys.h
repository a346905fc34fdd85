// Hotkey dispatch: once per tick the keyboard snapshot is matched against the chords bound to
// every action, and the actions whose chord has just gone down are added to the tick's press set.
//
// The table holds, per action in registration order, its bound chords (Action::keys), a down
// flag (one of its chords matched in the previous tick) and the time its chord was last
// released. An action fires when one of its chords matches now and none did in the previous
// tick, unless it was released less than 50 ms ago (a bouncing key counts once). Every action
// that fires in a tick is added, in table order, so two actions on one chord both run. While the
// game's controls are held back (a menu open, or the held-back time ahead) nothing fires, but the
// down flags and release times still follow the keys, so a press the menu consumed never fires
// later. The table and its flags belong to the tick's thread. No allocation after the first tick.
#pragma once

#include <cstdint>

#include "framework-rt/src/host/memory.h"
#include "framework/src/input/controller.h"
#include "framework/src/input/keys.h"
#include "framework/src/registry/actions.h"

namespace korvex {

inline constexpr std::uint64_t kBounceMs = 50;

class HotkeyTable {
 public:
  // Takes the bound chords of every action, in registration order; flags start up.
  void build(const ActionRegistry& actions);
  bool built() const { return built_; }
  std::size_t size() const { return entries_.size(); }
  // Whether action `index` had a matching chord in the last dispatch.
  bool down(std::size_t index) const { return index < entries_.size() && entries_[index].down; }

  // One tick: adds the index of every action that fires to `presses`, in table order.
  void dispatch(const KeyboardSnapshot& snapshot, std::uint64_t now_ms, bool held_back, PressSet& presses);
  // Whether a dispatch has run since the table was built: a dispatch of the same snapshot again
  // then changes nothing and adds no press.
  bool dispatched() const { return dispatched_; }

 private:
  struct Entry {
    std::uint32_t first = 0;  // into chords_
    std::uint32_t count = 0;
    bool down = false;
    bool released = false;  // released_ms holds a time
    std::uint64_t released_ms = 0;
  };
  Vec<KeyChord> chords_;
  Vec<Entry> entries_;
  bool built_ = false;
  bool dispatched_ = false;
};

// The runtime's input: this copy's readers, the tick's snapshots and the hotkey table.
struct RuntimeInput {
  KeyboardReader keyboard_reader;
  KeyboardSnapshot keyboard;  // written only by `keyboard_reader` (read_own)
  HotkeyTable hotkeys;
  ControllerReader controller_reader;
  ControllerReading controller;
  ControllerState previous_controller;  // the merged state of the previous controller read
  // Set by the menus while any of this copy's menus is open: hotkeys hold still.
  bool menu_open = false;
  // Set when controller bindings or a controller chord exist: the controller is read each tick.
  bool controller_bindings = false;
};

// Tick step 2: the keyboard snapshot, and the source line when the source changed. Inline: the
// read made its source the process-wide one, so while it is the one shown there is no line.
inline void read_keyboard_stage(RuntimeInput& input, std::uint8_t& source_shown) {
  input.keyboard_reader.read_own(input.keyboard);
  if (static_cast<std::uint8_t>(input.keyboard.source) != source_shown) show_keyboard_source(source_shown);
}
// Tick step 3: the global hotkeys (the table is built from the registry on first use). Inline:
// a steady tick only looks whether the keys are the same as at the dispatch before (then no
// chord went down or up, so nothing would change).
void dispatch_hotkeys(RuntimeInput& input, const ActionRegistry& actions, std::uint64_t now_ms, PressSet& presses);
inline void dispatch_hotkeys_stage(RuntimeInput& input, const ActionRegistry& actions, std::uint64_t now_ms,
                                   PressSet& presses) {
  if (input.hotkeys.built() && input.keyboard_reader.repeated() && input.hotkeys.dispatched()) return;
  dispatch_hotkeys(input, actions, now_ms, presses);
}
// Tick step 4: the controller, only when something is bound to it.
void read_controller(RuntimeInput& input);
inline void read_controller_stage(RuntimeInput& input) {
  if (input.controller_bindings) read_controller(input);
}

}  // namespace korvex
