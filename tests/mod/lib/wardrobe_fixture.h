// The tie mod running in-process on the simulated platform (tests/support/sim_game_test.h), with
// the scene service listed in the simulated process as "default_emulator.dll" (its exports
// are jump stubs into the in-process service, or into test stand-ins, or missing).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mod/src/lib/mod_state.h"
#include "sim/host/scene_module.h"
#include "tests/support/sim_game_test.h"

namespace neckties::testing {

using sim::SceneModuleSpec;

class WardrobeTest : public korvex::testing::SimGameTest {
 protected:
  WardrobeTest() : SimGameTest("mod-lib") {}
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
  void press(const std::string& action);  // queued, then one tick
  ModState& state();

  std::unique_ptr<sim::SceneModule> scene_;
};

}  // namespace neckties::testing
