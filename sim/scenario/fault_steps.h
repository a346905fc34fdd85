// Scenario steps that make the platform fail the way the real one can:
//
//   game_build foreign|measured   the loader reports another game build's timestamp (no game
//                                 table), or the measured one again; before the first frame
//   game_fault NAME [ARG]         the game misbehaves from now on:
//       refuse_outfits            the player's ped refuses every outfit it is given
//       outfit_capacity N         the outfit pool holds N outfits (0 to 64)
//       outfit_lock_stuck         the outfit pool's lock word reads as held for good
//       no_feed | feed            the notification feed goes away, or comes back
//       no_player                 the game has no local player (`player` brings one back)
//       npc_gone NAME             the NPC placed as NAME disappears from the ped pool
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace sim {

bool is_fault_step(const std::string& command);
// Empty when the step's arguments fit its command, else what is wrong.
std::string check_fault_step(const ScenarioStep& step);
void play_fault_step(const ScenarioStep& step, ModPort& port, PlayResult& result);

}  // namespace sim
