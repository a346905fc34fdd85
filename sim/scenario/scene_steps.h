// Scenario steps that check what the scene service draws, against the game's own peds:
//
//   expect_scene SLOT on WEARER   the last submit drew SLOT (48 the player's tie, 49 the NPC's)
//                                 on WEARER's neck ("player" or an NPC's name): the anchor lies
//                                 within 10 cm of the segment between neck bones A and B, its up
//                                 axis within 5 degrees of the line from bone C (B without C) to
//                                 A, its forward axis the way the wearer faces, and the three
//                                 axes a right-handed unit frame (side = forward x up)
//   expect_scene SLOT none        nothing is drawn in SLOT now (not in the last submit, or the
//                                 scene was cleared since)
//   expect_scene COUNT N          the scene service's count: register, accepted, refused,
//                                 submit or clear is N
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace sim {

bool is_scene_step(const std::string& command);
// Empty when the step's arguments fit its command, else what is wrong.
std::string check_scene_step(const ScenarioStep& step);
void play_scene_step(const ScenarioStep& step, ModPort& port, PlayResult& result);

}  // namespace sim
