// What the menus' stages found on their last run: that they had nothing left to follow until a
// menu opens, closes or is worked. Each stage sets its own flag at the end of a run that leaves
// nothing behind and then skips its walk while the flag stands (the update stage still looks,
// on every tick, at what can change without the menus: the chord election and the held-back
// time; menu_driver/update_settled.h). Everything that opens, closes or works a menu clears every flag: installing a menu's
// pages or a text prompt, an event handed to the mod, closing, a row put on keys or taken off
// them, the input driver following a menu that opened or closed. The next run of each stage then
// walks its state again and decides afresh.
//
// The flags live in the runtime (MenusProgress): a new copy, a reload and every test start with
// none set. Home thread only.
#pragma once

namespace korvex {

struct MenusSettled {
  // No menu seen and the input driver follows none (menu_driver/menu_input.h).
  bool closed = false;
  // With `closed`: the pad chord neither hosted nor held down, no closing left to follow for the
  // game's controls, this copy's entry in the shared menu table dropped (menu_driver/menu_input.h).
  bool update = false;
  // The rows on keys read back, the remembered values handed back, and no row on keys
  // (menus_stage.h).
  bool progress = false;
  // Every menu's movie quiet: the menu not seen and its movie not loaded, or on screen with
  // nothing shown (menu_driver/movie_driver.h).
  bool movies = false;
  // `update`, `progress` and `movies` together, as the last run of tick step 13 left them
  // (menu_driver/menus_tick.h): one look for the whole step.
  bool step = false;
};

// A menu opened, closed, was worked or had its rows on keys changed: every stage looks again.
inline void menus_changed(MenusSettled& settled) { settled = MenusSettled{}; }

}  // namespace korvex
