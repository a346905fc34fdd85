// Tick step 13, the menus' part, in this order: the open menu's events, the pad chord and the
// game's controls held back (menu_input.h); the rows on keys and the hand-back of remembered
// values (menu/menus_stage.h); every menu's movie (movie_driver.h). Each of the three returns at
// once when it has settled (menu/settled.h); with all three settled the step is one look.
// Home thread only.
#pragma once

#include "framework/src/menu_driver/update_settled.h"
#include "framework/src/runtime/run_context.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

// The three stages, then whether all three have settled.
void run_menu_stages(RunContext& ctx);

// Whether the step has nothing to do: all three settled at the last run, and the update's look at
// the chord and the held-back time stands for the step's.
inline bool menus_settled(const Runtime& rt, std::uint64_t now_ms) {
  return rt.menu_progress.settled.step && menu_update_settled(rt, now_ms);
}

// Inline, so that a tick whose menus have settled makes no call. `rt` and `now_ms` are the
// context's, passed as well so that the look reads them from registers.
inline void menus_tick(RunContext& ctx, const Runtime& rt, std::uint64_t now_ms) {
  if (menus_settled(rt, now_ms)) return;
  run_menu_stages(ctx);
}
inline void menus_tick(RunContext& ctx) { menus_tick(ctx, ctx.runtime, ctx.now_ms); }

}  // namespace korvex
