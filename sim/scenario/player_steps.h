// Scenario steps that play the player's hands and check what the player sees and what the mod
// saved (see scenario.h for the commands they add).
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace sim {

// Commands whose text runs to the end of the line, after this many leading words; -1 for the
// other commands.
int player_step_words_before_text(const std::string& command);
bool is_player_step(const std::string& command);
// Empty when the step's arguments fit its command, else what is wrong.
std::string check_player_step(const ScenarioStep& step);
void play_player_step(const ScenarioStep& step, ModPort& port, PlayResult& result);

// The game's frames as `frames` plays them: one hook call, then the clock moves on by `ms`.
void play_frames(ModPort& port, int n, std::uint64_t ms = 16);

}  // namespace sim
