// The input facts every framework mod in the game shares through the block, updated with
// atomic operations because each copy touches them from its own thread without the bus lock:
//  - the held-back time: the game's controls stay held back until then; only ever raised;
//  - the pad snapshot: (ms << 16) | the chord host's buttons;
//  - press counters: one per virtual-key code, incremented for every press a copy reads from
//    the operating system, so that a press one copy's read consumed is still seen by others;
//  - key claims: per slot the set of keys its hotkeys hold; a key another copy claims is not
//    acted on here.
// The counters' and the claim map's magics are set with compare-and-swap from 0 before the
// first write.
#pragma once

#include <cstdint>

#include "framework-rt/src/engine/bus_layout.h"

namespace korvex::bus {

// Raises the held-back time to `until` when that is later; returns the value in force.
std::uint64_t raise_held_back(Block& block, std::uint64_t until);
// Read on every tick (inline: the read is the whole of it).
inline std::uint64_t held_back_until(const Block& block) {
  return __atomic_load_n(&block.header.held_back_ms, __ATOMIC_RELAXED);
}

void write_pad_snapshot(Block& block, std::uint64_t now_ms, std::uint16_t buttons);
// The snapshot's buttons when it is at most `max_age_ms` old, else 0.
std::uint16_t pad_snapshot_buttons(const Block& block, std::uint64_t now_ms, std::uint64_t max_age_ms);

// Sets the magic when the area is still zero; false when another magic stands there.
bool ensure_press_counters(Block& block);
void count_press(Block& block, std::uint8_t key);
std::uint32_t press_count(const Block& block, std::uint8_t key);

bool ensure_key_claims(Block& block);
bool key_claims_present(const Block& block);
using KeySet = std::uint64_t[4];
// ORs `keys` into the slot's set and stamps the time.
void claim_keys(Block& block, int slot, const KeySet& keys, std::uint64_t now_ms);
// Clears, from the slot's set, every key not in `still_down`; stamps the time when it changed.
void release_keys(Block& block, int slot, const KeySet& still_down, std::uint64_t now_ms);
void clear_keys(Block& block, int slot);
// Whether a slot other than `own_slot` claims `key`.
bool claimed_by_other(const Block& block, int own_slot, std::uint8_t key);

// Sets key `key` in `set`, with every form of a modifier (Shift 16/160/161, Ctrl 17/162/163,
// Alt 18/164/165).
void add_key_forms(KeySet& set, std::uint8_t key);

}  // namespace korvex::bus
