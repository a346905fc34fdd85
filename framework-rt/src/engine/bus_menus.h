// The shared menu table: one entry per framework menu the player sees, in whichever mod, so that
// the copy hosting the controller chord knows when another mod's menu is open (that mod closes
// it with the chord; the host then opens no picker). An entry is live while now is below its
// expiry: a copy that stops without closing leaves nothing behind for long. Guarded by the bus
// lock; the table's magic is set under it. While the lock stays held nothing is written (an
// entry left standing ages out) and both questions answer no.
#pragma once

#include <cstdint>

#include "framework-rt/src/engine/bus_block.h"

namespace korvex::bus {

inline constexpr std::uint64_t kMenuEntryLifeMs = 1000;

// While this copy's menu is open: its entry (kind 3) is written or renewed with `expiry_ms`;
// false when the table holds no free or expired entry (or the lock stayed held).
bool hold_menu_entry(const BlockView& view, int slot, std::uint32_t generation, std::uint64_t expiry_ms);
// As the menu closes: this copy's entries are removed. When the controller chord closed it,
// `chord_closed_ms` (non-zero) stays in the freed entry with this copy's marker.
void drop_menu_entry(const BlockView& view, int slot, std::uint32_t generation, std::uint64_t chord_closed_ms = 0);
// Whether a live entry of another slot stands in the table.
bool other_menu_open(const BlockView& view, int own_slot, std::uint64_t now_ms);
// Whether another slot's menu was closed by the chord at `since_ms` or later (the copy that runs
// before this one in the game's hook chain closes its menu on the hold's last frame).
bool other_menu_closed_by_chord(const BlockView& view, int own_slot, std::uint64_t since_ms);

}  // namespace korvex::bus
