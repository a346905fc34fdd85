// What the benchmarks that play the simulated game share to set it up.
#pragma once

#include <filesystem>
#include <string>

#include "sim/game/game.h"
#include "sim/host/sim_host.h"

namespace bench {

// An empty folder NAME under the system's temporary folder, for a benchmark's game files.
inline std::string fresh_folder(const std::string& name) {
  const std::string dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  return dir;
}

// The simulated loader's options for a game: its base.
inline sim::HostOptions options_for(const sim::Game& game) {
  sim::HostOptions options;
  options.game_base = game.base();
  return options;
}

}  // namespace bench
