// Tick step 13, the menus' part, in this order: the open menu's events, the pad chord and the
// game's controls held back (menu_input.h); the rows on keys and the hand-back of remembered
// values (menu/menus_stage.h); every menu's movie (movie_driver.h). Each of the three returns at
// once when it has settled (menu/settled.h); with all three settled the step is one look.
// Home thread only.
#pragma once

#include "framework/src/runtime/run_context.h"

namespace korvex {

void menus_tick(RunContext& ctx);

}  // namespace korvex
