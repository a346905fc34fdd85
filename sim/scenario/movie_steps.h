// Scenario steps for the game's movie player: its failure switches, and checks of what the
// menu movie shows (see scenario.h for the commands they add).
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace sim {

// Commands whose text runs to the end of the line, after this many leading words; -1 for the
// other commands (and for commands that are not movie steps).
int movie_step_words_before_text(const std::string& command);
bool is_movie_step(const std::string& command);
// Empty when the step's arguments fit its command, else what is wrong.
std::string check_movie_step(const ScenarioStep& step);
void play_movie_step(const ScenarioStep& step, ModPort& port, PlayResult& result);

}  // namespace sim
