// The menus' part of every tick (after the actions): what the framework does for the mod's
// menus while the player is not working them.
//   - On the first tick: every menu's rows on keys are read back from the store ("menu: {}
//     row(s) on keys").
//   - Each tick: a bound row whose keyboard chord (or held button + pressed button) has just
//     gone down is worked unseen (bindings.h); nothing fires while any menu is open or the
//     game's controls are held back.
//   - Once per start, when the game has run 5000 ms and no menu is open: remembered values are
//     handed back. Every page with a remembered way is opened unseen along it, and each of its
//     rememberable rows (not Unavailable, not locked) whose "remember." entry parses and differs
//     from the row's value is given that value, with the change event the player's own change
//     would send ("menu: remembered `{}` = {}"); then "menu: {} remembered value(s) handed back".
//   - Once read back, handed back and with no row on keys, the stage returns at once until a menu
//     opens or a row is put on keys (settled.h).
// Home thread only.
#pragma once

#include <cstdint>

#include "framework/src/menu/settled.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

struct Menu;

inline constexpr std::uint64_t kHandBackAfterMs = 5000;

// What the stage keeps between ticks (in the runtime), with what every menu stage found on its
// last run (settled.h).
struct MenusProgress {
  bool started = false;
  std::uint64_t first_ms = 0;  // the stage's first tick
  bool handed_back = false;
  MenusSettled settled;
};

void menus_stage(RunContext& ctx);

// The hand-back for one menu; returns how many values were handed back.
std::size_t hand_back_remembered(RunContext& ctx, Menu& menu);

}  // namespace korvex
