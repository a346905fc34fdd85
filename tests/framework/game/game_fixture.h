// A simulated game with a loader link pointing at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "framework/src/game/win32.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace korvex::testing {

class GameTest : public ::testing::Test {
 protected:
  void start(std::uint32_t timestamp = 0x6AF783D4, bool echo_debug = false);
  void TearDown() override;
  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
};

}  // namespace korvex::testing
