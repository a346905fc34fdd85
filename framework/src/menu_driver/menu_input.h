// The open menu's input inside the tick: the input driver fed with the tick's snapshots, its
// events handed to the page logic, the controller's menu chord, and the game's controls held
// back while a menu is open and after it closes.
//
// Tick step 6 (`menu_input_stage`) reads this tick's keyboard and controller into the driver of
// the menu the player sees (a menu opened unseen reads nothing); the menu action's own hotkey
// adds the menu action to the tick's presses, which closes it. Tick step 13
// (`menu_update_stage`) hands the queued events to the page logic in order (each special key
// that is not an auto-repeat logged as "menu: {}" with its name, the notice shown after each),
// logs "menu: {} press(es) read twice counted once", acts on the pad chord ("pad menu: opened
// with {}" / "pad menu: closed with {}") and disables the game's control actions for the frame
// while they are held back. A steady frame with the menu open allocates nothing. With no menu
// seen or followed, the chord not this copy's and no hold under way (menu/settled.h), step 6
// returns at once and step 13 only looks whether the chord came to this copy and whether the
// game's controls are held back. Home thread for step 13; step 6 touches only this copy's input
// state.
#pragma once

#include <cstdint>

#include "framework/src/menu_driver/control_hold.h"
#include "framework/src/menu_driver/input_driver.h"
#include "framework/src/pad_menu/pad_chord.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

struct Runtime;

struct MenuInput {
  MenuInputDriver driver;
  ControlHold hold;
  PadChord pad;
  int open_menu = -1;          // the index of the menu the driver reads for, or -1
  std::uint32_t openings = 0;  // that menu's opening count when the driver was reset
};

void menu_input_stage(Runtime& rt, std::uint64_t now_ms);
void menu_update_stage(RunContext& ctx);

}  // namespace korvex
