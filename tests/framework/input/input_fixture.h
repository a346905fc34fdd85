// A simulated game, loader and system modules for reading the keyboard and the controllers.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/host/system_modules.h"

namespace korvex::testing {

class InputTest : public ::testing::Test {
 protected:
  // Builds the game, the loader (its link points at the game unless `game_base` says otherwise)
  // and the system modules; every cached lookup is forgotten first.
  void start(sim::SystemModuleOptions modules = {}, std::optional<std::uint64_t> game_base = std::nullopt);
  void TearDown() override;

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
  std::unique_ptr<sim::SystemModules> modules_;
};

}  // namespace korvex::testing
