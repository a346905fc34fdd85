// A simulated game with its movie player, the system modules the detour needs, and a loader
// link pointing at the game.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/src/ui/movie.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/host/system_modules.h"
#include "sim/ui/movie_player.h"

namespace korvex::testing {

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  sim::MoviePlayer& ui() { return game_->ui(); }
  // `n` frames of the game (its user-interface thread advances every movie once per frame).
  void frames(int n);
  // Loads `bytes` (kept by the fixture) as `name` in scene `scene`.
  ErrorOr<MovieHandle> load(std::vector<std::uint8_t> bytes, std::string_view name = "korvex_menu",
                            std::uint32_t scene = 0x4B52);
  // Loads the menu test movie and advances until it is ready.
  MovieHandle ready_menu();
  std::uint64_t host_live() const { return host_->allocations() - host_->frees(); }

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::SystemModules> system_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
  std::vector<std::vector<std::uint8_t>> movies_;
  std::uint64_t load_kept_ = 0;
};

// The ten values of a menu view with `title`.
std::vector<MovieArg> menu_view(std::string_view title);

}  // namespace korvex::testing
