/*
 * Keeps the shared input words consistent through single-word atomics. The press counters and key
 * claims are each guarded by a magic: until it matches, reads answer zero or false and updates do
 * nothing. claim_keys sets its magic itself, but count_press does not, so ensure_press_counters
 * has to succeed before presses count. A key set spans four words updated one at a time, so a
 * reader can see a change half applied.
 */
#include "framework-rt/src/engine/bus_input.h"

namespace korvex::bus {

namespace {

bool set_magic(char (&area)[8], const char (&magic)[8]) {
  std::uint64_t want;
  __builtin_memcpy(&want, magic, 8);
  auto* word = reinterpret_cast<std::uint64_t*>(area);
  std::uint64_t expected = 0;
  if (__atomic_compare_exchange_n(word, &expected, want, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return true;
  // A failed exchange leaves the word's actual value in expected, so a copy that finds the same
  // magic already set also succeeds, and a foreign one stays untouched.
  return expected == want;
}

bool has_magic(const char (&area)[8], const char (&magic)[8]) {
  std::uint64_t want;
  __builtin_memcpy(&want, magic, 8);
  return __atomic_load_n(reinterpret_cast<const std::uint64_t*>(area), __ATOMIC_ACQUIRE) == want;
}

void set_bit(KeySet& set, unsigned key) { set[key / 64] |= std::uint64_t{1} << (key % 64); }

}  // namespace

std::uint64_t raise_held_back(Block& block, std::uint64_t until) {
  std::uint64_t* word = &block.header.held_back_ms;
  std::uint64_t current = __atomic_load_n(word, __ATOMIC_RELAXED);
  // A failed exchange reloads current, so the loop ends once another copy has stored a time at or
  // past until. After a successful one current still holds the old value: with 100 stored and
  // until 250, the return below picks 250.
  while (current < until &&
         !__atomic_compare_exchange_n(word, &current, until, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return current < until ? until : current;
}

void write_pad_snapshot(Block& block, std::uint64_t now_ms, std::uint16_t buttons) {
  // Time and buttons share one word so that a reader cannot pair buttons with another write's
  // time. The shift leaves 48 bits for the time.
  __atomic_store_n(&block.header.pad_snapshot, (now_ms << 16) | buttons, __ATOMIC_RELAXED);
}

std::uint16_t pad_snapshot_buttons(const Block& block, std::uint64_t now_ms, std::uint64_t max_age_ms) {
  const std::uint64_t word = __atomic_load_n(&block.header.pad_snapshot, __ATOMIC_RELAXED);
  const std::uint64_t at = word >> 16;
  // A stamp later than now_ms counts as age 0, since the unsigned subtraction would wrap to a huge
  // age.
  const std::uint64_t age = now_ms > at ? now_ms - at : 0;
  return age <= max_age_ms ? static_cast<std::uint16_t>(word & 0xFFFF) : 0;
}

bool ensure_press_counters(Block& block) { return set_magic(block.press_magic, kPressMagic); }

void count_press(Block& block, std::uint8_t key) {
  if (!has_magic(block.press_magic, kPressMagic)) return;
  __atomic_fetch_add(&block.presses[key], 1u, __ATOMIC_RELAXED);
}

std::uint32_t press_count(const Block& block, std::uint8_t key) {
  if (!has_magic(block.press_magic, kPressMagic)) return 0;
  return __atomic_load_n(&block.presses[key], __ATOMIC_RELAXED);
}

bool ensure_key_claims(Block& block) { return set_magic(block.claim_magic, kClaimMagic); }
bool key_claims_present(const Block& block) { return has_magic(block.claim_magic, kClaimMagic); }

void claim_keys(Block& block, int slot, const KeySet& keys, std::uint64_t now_ms) {
  if (slot < 0 || slot >= kSlotCount || !ensure_key_claims(block)) return;
  KeyClaim& c = block.claims[slot];
  bool changed = false;
  for (int w = 0; w < 4; ++w) {
    if (keys[w] == 0) continue;
    const std::uint64_t before = __atomic_fetch_or(&c.keys[w], keys[w], __ATOMIC_RELAXED);
    // Only a bit that was not set before counts as a change: with 0101 held, claiming 0100 leaves
    // the stamp alone, while 0110 renews it.
    changed = changed || (before | keys[w]) != before;
  }
  if (changed) __atomic_store_n(&c.changed_ms, now_ms, __ATOMIC_RELAXED);
}

void release_keys(Block& block, int slot, const KeySet& still_down, std::uint64_t now_ms) {
  if (slot < 0 || slot >= kSlotCount || !key_claims_present(block)) return;
  KeyClaim& c = block.claims[slot];
  bool changed = false;
  for (int w = 0; w < 4; ++w) {
    const std::uint64_t held = __atomic_load_n(&c.keys[w], __ATOMIC_RELAXED);
    const std::uint64_t gone = held & ~still_down[w];
    if (gone == 0) continue;
    // Masking out just the released bits, rather than storing a new word, preserves a bit set
    // since the load. With 0111 held and 0101 still down, only 0010 is cleared.
    __atomic_fetch_and(&c.keys[w], ~gone, __ATOMIC_RELAXED);
    changed = true;
  }
  if (changed) __atomic_store_n(&c.changed_ms, now_ms, __ATOMIC_RELAXED);
}

void clear_keys(Block& block, int slot) {
  if (slot < 0 || slot >= kSlotCount || !key_claims_present(block)) return;
  for (std::uint64_t& w : block.claims[slot].keys) __atomic_store_n(&w, 0, __ATOMIC_RELAXED);
}

bool claimed_by_other(const Block& block, int own_slot, std::uint8_t key) {
  if (!key_claims_present(block)) return false;
  // Key 160 is bit 32 of word 2.
  const std::uint64_t bit = std::uint64_t{1} << (key % 64);
  for (int s = 0; s < kSlotCount; ++s) {
    if (s == own_slot) continue;
    if (__atomic_load_n(&block.claims[s].keys[key / 64], __ATOMIC_RELAXED) & bit) return true;
  }
  return false;
}

// Any one form of a modifier sets all three, so a claim made with 162 also matches 17 and 163.
// Bits are only added, so the caller must start from an initialised set.
void add_key_forms(KeySet& set, std::uint8_t key) {
  switch (key) {
    case 16:
    case 160:
    case 161:
      set_bit(set, 16);
      set_bit(set, 160);
      set_bit(set, 161);
      return;
    case 17:
    case 162:
    case 163:
      set_bit(set, 17);
      set_bit(set, 162);
      set_bit(set, 163);
      return;
    case 18:
    case 164:
    case 165:
      set_bit(set, 18);
      set_bit(set, 164);
      set_bit(set, 165);
      return;
    default:
      set_bit(set, key);
  }
}

}  // namespace korvex::bus
