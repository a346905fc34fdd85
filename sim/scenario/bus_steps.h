// What a foreign or buggy mod does to the bus block, for scenarios: written with the framework's
// own block layout, reached through the game's import cells and the loader's lock service.
#pragma once

#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace sim {

// Plays `bus ARGS...`; false with `error` set when it cannot.
bool play_bus_step(const std::vector<std::string>& args, ModPort& port, std::string& answer, std::string& error);

}  // namespace sim
