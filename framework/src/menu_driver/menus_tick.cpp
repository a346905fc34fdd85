/*
 * Runs the menu stages in order, then records whether the whole step can be skipped.
 */
#include "framework/src/menu_driver/menus_tick.h"

#include "framework/src/menu/menus_stage.h"
#include "framework/src/menu_driver/menu_input.h"
#include "framework/src/menu_driver/movie_driver.h"

namespace korvex {

void run_menu_stages(RunContext& ctx) {
  menu_update_stage(ctx);
  menus_stage(ctx);
  menu_movie_stage(ctx);
  MenusSettled& settled = ctx.runtime.menu_progress.settled;
  // One unsettled stage is enough to have all three called again next tick.
  settled.step = settled.update && settled.progress && settled.movies;
}

}  // namespace korvex
