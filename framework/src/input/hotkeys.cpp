#include "framework/src/input/hotkeys.h"

namespace korvex {

void HotkeyTable::build(const ActionRegistry& actions) {
  chords_.clear();
  entries_.clear();
  std::size_t total = 0;
  for (const Action& a : actions.all()) total += a.keys.size();
  chords_.reserve(total);
  entries_.reserve(actions.size());
  for (const Action& a : actions.all()) {
    Entry e;
    e.first = static_cast<std::uint32_t>(chords_.size());
    e.count = static_cast<std::uint32_t>(a.keys.size());
    for (std::uint32_t code : a.keys) chords_.push_back(KeyChord{code});
    entries_.push_back(e);
  }
  built_ = true;
  dispatched_ = false;
}

void HotkeyTable::dispatch(const KeyboardSnapshot& snapshot, std::uint64_t now_ms, bool held_back,
                           PressSet& presses) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    bool match = false;
    for (std::uint32_t k = 0; k < e.count && !match; ++k) match = chord_down(snapshot, chords_[e.first + k]);
    if (match && !e.down && !held_back) {
      const bool bounced = e.released && (now_ms > e.released_ms ? now_ms - e.released_ms : 0) < kBounceMs;
      if (!bounced) presses.add(static_cast<std::uint32_t>(i));
    }
    if (!match && e.down) {
      e.released = true;
      e.released_ms = now_ms;
    }
    e.down = match;
  }
  dispatched_ = true;
}

void read_keyboard_stage(RuntimeInput& input, std::uint8_t& source_shown) {
  input.keyboard_reader.read(input.keyboard);
  show_keyboard_source(source_shown);
}

void dispatch_hotkeys_stage(RuntimeInput& input, const ActionRegistry& actions, std::uint64_t now_ms,
                            PressSet& presses) {
  if (!input.hotkeys.built()) input.hotkeys.build(actions);
  // The same keys as the dispatch before: no chord went down or up, so nothing would change.
  if (input.keyboard_reader.repeated() && input.hotkeys.dispatched()) return;
  input.hotkeys.dispatch(input.keyboard, now_ms, controls_held_back(now_ms, input.menu_open), presses);
}

void read_controller_stage(RuntimeInput& input) {
  if (!input.controller_bindings) return;
  input.previous_controller = input.controller.merged;
  input.controller_reader.read(input.controller);
}

}  // namespace korvex
