// Scenario steps for several framework mods in one game, and for other mods' writes to the bus
// block:
//
//   mod load|unload|free|reload NAME   another mod by package name (korvex-sample); unload calls
//                                      korvex_unload, free drops the library, reload does all three
//   mod queue NAME ACTION              korvex_queue_action of that mod
//   mod chain before|after             the loader chains the other mods' input hooks before the
//                                      first mod's (the game calls them first) or after it
//   expect_mod_log NAME TEXT           mods/NAME.log (the log of one of several mods) holds TEXT
//   bus old_version                    a block of layout version 2 at the first candidate address
//   bus garbage                        random bytes in every field of the block (the lock aside)
//   bus fill_slots                     foreign packages take every free mod slot
//   bus hold_lock                      a foreign mod takes the bus lock and never lets go of it
//   bus post NAME [WORDS...]           a foreign mod posts event NAME with the words as one text
//   bus call MOD EXPORT [ARGS...]      a foreign mod calls MOD's export (numbers as integers,
//                                      other words as texts); the answer goes to calls.txt
//   bus list PATH                      the mods and exports on the bus, written to PATH
//   bus expect_pad BUTTONS|none        a foreign mod that reads the pad only through the block's
//                                      snapshot sees these buttons (View+DPadDown) held by the
//                                      chord host
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace sim {

bool is_mod_step(const std::string& command);
// Commands whose text runs to the end of the line, after this many leading words; -1 otherwise.
int mod_step_words_before_text(const std::string& command);
std::string check_mod_step(const ScenarioStep& step);
void play_mod_step(const ScenarioStep& step, ModPort& port, PlayResult& result);

}  // namespace sim
