/*
 * Keeps a small table in the shared block where each copy marks its open menu and can ask about
 * the menus of others. Each function takes the bus lock first and gives up if it isn't taken. An
 * entry is claimed or renewed by the hold call, then freed by the drop call, which may leave a
 * chord record behind for the closed-by-chord question.
 */
#include "framework-rt/src/engine/bus_menus.h"

namespace korvex::bus {

namespace {

bool has_magic(const Block& b) {
  for (int i = 0; i < 8; ++i)
    if (b.menu_magic[i] != kMenuMagic[i]) return false;
  return true;
}

bool zero_magic(const Block& b) {
  for (int i = 0; i < 8; ++i)
    if (b.menu_magic[i] != 0) return false;
  return true;
}

}  // namespace

bool hold_menu_entry(const BlockView& view, int slot, std::uint32_t generation, std::uint64_t expiry_ms) {
  Block& b = *view.block;
  BusLock held(view);
  if (!held.taken() || !slot_is_ours(b, slot, generation)) return false;
  // Under the lock, the first copy to find an all-zero magic claims the table.
  if (zero_magic(b)) __builtin_memcpy(b.menu_magic, kMenuMagic, 8);
  if (!has_magic(b)) return false;  // another layout's table: left alone
  // Markers are slot + 1, so that 0 can mean a free entry: slot 0 writes 1.
  const auto marker = static_cast<std::uint16_t>(slot + 1);
  MenuEntry* chosen = nullptr;
  for (MenuEntry& m : b.menus)
    if (load(m.owner) == marker) chosen = &m;
  // A free entry, or one whose owner let it expire.
  const std::uint64_t now = expiry_ms > kMenuEntryLifeMs ? expiry_ms - kMenuEntryLifeMs : 0;
  // Own entry wins over a free one, so renewing doesn't use up a second. With expiry_ms 5000, now
  // is 4000: an entry expiring at 4000 can be taken, one at 4001 can't.
  for (MenuEntry& m : b.menus)
    if (chosen == nullptr && (load(m.owner) == 0 || load(m.expiry_ms) <= now)) chosen = &m;
  if (chosen == nullptr) return false;
  // A newly taken entry may still carry an earlier chord record, which must not outlive the
  // takeover.
  if (load(chosen->owner) != marker) {
    store(chosen->driver.chord_closed_ms, 0);
    store(chosen->driver.closed_by, 0);
  }
  chosen->kind = static_cast<std::uint8_t>(ExportKind::Menu);
  store(chosen->expiry_ms, expiry_ms);
  store(chosen->owner, marker);
  return true;
}

void drop_menu_entry(const BlockView& view, int slot, std::uint32_t generation, std::uint64_t chord_closed_ms) {
  Block& b = *view.block;
  BusLock held(view);
  if (!held.taken() || !slot_is_ours(b, slot, generation) || !has_magic(b)) return;  // held: it ages out
  const auto marker = static_cast<std::uint16_t>(slot + 1);
  for (MenuEntry& m : b.menus) {
    if (load(m.owner) != marker) continue;
    store(m.driver.chord_closed_ms, chord_closed_ms);
    store(m.driver.closed_by, chord_closed_ms != 0 ? marker : std::uint16_t{0});
    store(m.owner, 0);
  }
}

bool other_menu_closed_by_chord(const BlockView& view, int own_slot, std::uint64_t since_ms) {
  const Block& b = *view.block;
  BusLock held(view);
  if (!held.taken() || !has_magic(b)) return false;
  for (const MenuEntry& m : b.menus) {
    const std::uint16_t by = load(m.driver.closed_by);
    // Skips entries without a chord record (0), out-of-range markers and the caller's own.
    if (by < 1 || by > kSlotCount || by == own_slot + 1) continue;
    const std::uint64_t at = load(m.driver.chord_closed_ms);
    if (at != 0 && at >= since_ms) return true;
  }
  return false;
}

bool other_menu_open(const BlockView& view, int own_slot, std::uint64_t now_ms) {
  const Block& b = *view.block;
  BusLock held(view);
  if (!held.taken() || !has_magic(b)) return false;
  for (const MenuEntry& m : b.menus) {
    const std::uint16_t owner = load(m.owner);
    if (owner < 1 || owner > kSlotCount || owner == own_slot + 1) continue;
    if (now_ms < load(m.expiry_ms)) return true;
  }
  return false;
}

}  // namespace korvex::bus
