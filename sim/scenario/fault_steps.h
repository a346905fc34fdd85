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
//       outfit_records_unreadable the outfit pool's list of records points at an unreadable page
//       native_missing NATIVE     a game update took the native out of the game (before the
//                                 first frame: the game has not called it yet)
//       native_crashes NATIVE     the native's handler crashes (an access violation) on every call
//       npc_gone_before NATIVE NAME   the NPC placed as NAME disappears from the ped pool right
//                                 before the game's next call of NATIVE (between two calls)
//   host_fault locks MODE         the loader's lock services: missing (both cells empty),
//                                 next_unlock_keeps_held (the next unlock leaves its word held,
//                                 as a holder that never lets go), working, or release (the
//                                 words left held are let go at last)
//     NATIVE names one of the game's natives: take_outfit, copy_clothes, add_outfit_item,
//     release_outfit, outfit_ref, outfit_streamed, apply_outfit, remove_item, after_removal,
//     clock_hour, clock_minute, camera_position, camera_rotation, camera_fov, feed_text,
//     disable_control.
#pragma once

#include <string>

#include "framework/src/game/profile.h"
#include "sim/scenario/scenario.h"

namespace sim {

// The native a scenario names (null when it names none).
const korvex::game::NativeId* native_by_name(const std::string& name);

class Host;
// Plays `host_fault locks MODE` on the loader; false with `error` set for an unknown mode.
bool play_lock_fault(Host& host, const std::string& mode, std::string& error);

bool is_fault_step(const std::string& command);
// Empty when the step's arguments fit its command, else what is wrong.
std::string check_fault_step(const ScenarioStep& step);
void play_fault_step(const ScenarioStep& step, ModPort& port, PlayResult& result);

}  // namespace sim
