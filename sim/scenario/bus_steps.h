// What a foreign or buggy mod does to the bus block, for scenarios: written with the framework's
// own block layout, reached through the game's import cells and the loader's lock service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace sim {

// Plays `bus ARGS...`; false with `error` set when it cannot.
bool play_bus_step(const std::vector<std::string>& args, ModPort& port, std::string& answer, std::string& error);

// The chord host's buttons as a copy that reads the pad only through the block's snapshot sees
// them: the snapshot's buttons when it is at most 250 ms old, else none. False with `error` set
// when there is no block.
bool read_bus_pad(ModPort& port, std::uint16_t& buttons, std::string& error);

}  // namespace sim
