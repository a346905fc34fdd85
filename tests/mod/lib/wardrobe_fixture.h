// The tie mod running in-process: the simulated loader, the simulated game with a local player,
// and the scene service listed in the simulated process as "default_emulator.dll" (its exports
// are jump stubs into the in-process service, or into test stand-ins, or missing).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/src/runtime/run_context.h"
#include "mod/src/lib/mod_state.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/scene_module.h"
#include "sim/host/sim_host.h"

namespace neckties::testing {

using sim::SceneModuleSpec;

class WardrobeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lists the scene service (call before the first tick to have it seen).
  void add_scene(const SceneModuleSpec& spec = {});
  void remove_scene() { scene_.reset(); }
  // Writes the mod's settings file ("[mod]" lines, key = "value").
  void write_settings(const std::vector<std::pair<std::string, std::string>>& values);
  std::string settings_text() const;
  // Ticks until the start hook has run; every later tick runs the per-frame task once.
  void start();
  // One frame: the game advances, the clock moves `ms`, the hook runs one tick.
  void tick(int frames = 1, std::uint64_t ms = 1);
  void press(const std::string& action);  // queued, then one tick
  std::vector<std::string> log_lines() const;
  std::vector<std::string> log_lines_with(const std::string& part) const;
  const std::vector<std::string>& notifications() const { return game_->notifications(); }
  ModState& state();
  korvex::RunContext context();

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
  std::unique_ptr<sim::SceneModule> scene_;
  sim::PedId player_ = 0;
};

}  // namespace neckties::testing
