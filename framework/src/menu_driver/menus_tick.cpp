#include "framework/src/menu_driver/menus_tick.h"

#include "framework/src/menu/menus_stage.h"
#include "framework/src/menu_driver/menu_input.h"
#include "framework/src/menu_driver/movie_driver.h"
#include "framework/src/menu_driver/update_settled.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

namespace {

// The three stages, then whether all three have settled.
[[gnu::noinline]] void run_stages(RunContext& ctx) {
  menu_update_stage(ctx);
  menus_stage(ctx);
  menu_movie_stage(ctx);
  MenusSettled& settled = ctx.runtime.menu_progress.settled;
  settled.step = settled.update && settled.progress && settled.movies;
}

}  // namespace

void menus_tick(RunContext& ctx) {
  // All three settled at the last run; the update's look at the chord and the held-back time
  // stands for the step's.
  if (ctx.runtime.menu_progress.settled.step && menu_update_settled(ctx.runtime, ctx.now_ms)) return;
  run_stages(ctx);
}

}  // namespace korvex
