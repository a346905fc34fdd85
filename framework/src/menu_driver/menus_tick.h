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

// Inline, so that a tick whose menus have settled makes no call: all three settled at the last
// run, and the update's look at the chord and the held-back time stands for the step's.
inline void menus_tick(RunContext& ctx) {
  if (ctx.runtime.menu_progress.settled.step && menu_update_settled(ctx.runtime, ctx.now_ms)) return;
  run_menu_stages(ctx);
}

}  // namespace korvex
