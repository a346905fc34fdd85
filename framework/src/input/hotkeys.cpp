#include "framework/src/input/hotkeys.h"

#include "framework-rt/src/engine/bus_input.h"
#include "framework/src/input/shared_input.h"

namespace korvex {

namespace {

// The chord's key and modifiers in all their forms, as the key claim map holds them.
void add_chord_keys(bus::KeySet& set, KeyChord chord) {
  const std::uint8_t vk = key_virtual_code(chord.key());
  if (vk != 0) bus::add_key_forms(set, vk);
  if (chord.ctrl()) bus::add_key_forms(set, kVkCtrl);
  if (chord.shift()) bus::add_key_forms(set, kVkShift);
  if (chord.alt()) bus::add_key_forms(set, kVkAlt);
}

// Another copy's hotkey holds the chord's key: that copy acted on this press.
bool claimed_elsewhere(const bus::Block* block, int slot, KeyChord chord) {
  if (block == nullptr) return false;
  const std::uint8_t vk = key_virtual_code(chord.key());
  return vk != 0 && bus::claimed_by_other(*block, slot, vk);
}

}  // namespace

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

void HotkeyTable::dispatch(const KeyboardSnapshot& snapshot, std::uint64_t now_ms, bool held_back, PressSet& presses) {
  bus::Block* shared = shared_input_block();
  const int slot = shared_input_slot();
  bus::KeySet claimed = {};
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    bool match = false;
    KeyChord matched{0};
    for (std::uint32_t k = 0; k < e.count && !match; ++k) {
      match = chord_down(snapshot, chords_[e.first + k]);
      if (match) matched = chords_[e.first + k];
    }
    if (match && !e.down && !held_back && !claimed_elsewhere(shared, slot, matched)) {
      const bool bounced = e.released && (now_ms > e.released_ms ? now_ms - e.released_ms : 0) < kBounceMs;
      if (!bounced) {
        presses.add(static_cast<std::uint32_t>(i));
        add_chord_keys(claimed, matched);
      }
    }
    if (!match && e.down) {
      e.released = true;
      e.released_ms = now_ms;
    }
    e.down = match;
  }
  dispatched_ = true;
  if (shared == nullptr) return;
  // The keys of the hotkeys that fired are claimed; codes none of whose forms is down any more
  // are let go.
  bus::claim_keys(*shared, slot, claimed, now_ms);
  bus::KeySet down = {};
  for (int vk = 1; vk < 256; ++vk)
    if (snapshot.vk_down(static_cast<std::uint8_t>(vk))) bus::add_key_forms(down, static_cast<std::uint8_t>(vk));
  bus::release_keys(*shared, slot, down, now_ms);
}

void dispatch_hotkeys(RuntimeInput& input, const ActionRegistry& actions, std::uint64_t now_ms, PressSet& presses) {
  if (!input.hotkeys.built()) input.hotkeys.build(actions);
  // The same keys as the dispatch before: no chord went down or up, so nothing would change.
  if (input.keyboard_reader.repeated() && input.hotkeys.dispatched()) return;
  input.hotkeys.dispatch(input.keyboard, now_ms, controls_held_back(now_ms, input.menu_open), presses);
}

void read_controller(RuntimeInput& input) {
  input.previous_controller = input.controller.merged;
  input.controller_reader.read(input.controller);
}

}  // namespace korvex
