// The two ways korvex-sim reaches the mod: linked in (Linux) or as the real DLL (Windows).
#pragma once

#include <memory>
#include <string>

#include "sim/scenario/scenario.h"

// A port for a game folder at `out_dir`; null with a message when the mod cannot be loaded.
std::unique_ptr<sim::ModPort> open_port(const std::string& out_dir, std::string& error);
