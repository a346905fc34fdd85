// Whether tick step 13's menu update (menu_input.h) has nothing to do this tick: it settled at
// its last run (menu/settled.h), and what changes without the menus leaves it so. The chord in
// force may have come to this copy since (the bus's election, or this copy's own settings when it
// runs alone), and any copy may have held the game's controls back. Home thread only.
#pragma once

#include <cstdint>

#include "framework/src/input/keyboard.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

inline bool menu_update_settled(const Runtime& rt, std::uint64_t now_ms) {
  const bool may_host = rt.bus.joined ? rt.bus.hosts_chord : rt.settings.korvex.pad_menu;
  return rt.menu_progress.settled.update && !may_host && controls_held_back_until() <= now_ms;
}

}  // namespace korvex
