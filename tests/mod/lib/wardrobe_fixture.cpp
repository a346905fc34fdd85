/*
 * Runs the tie mod in-process for one test at a time, resetting the scene exports and scene
 * service before and after because their state lives outside the fixture.
 */
#include "tests/mod/lib/wardrobe_fixture.h"

#include "mod/src/lib/scene_bridge.h"
#include "mod/src/lib/wardrobe.h"
#include "sim/scene3d/scene3d.h"

namespace neckties::testing {

void WardrobeTest::SetUp() {
  SimGameTest::SetUp();
  reset_scene_exports_for_tests();
  korvex::scene3d::reset();
}

void WardrobeTest::TearDown() {
  // The mod stops while the scene module is still listed, since its unload clears what it drew
  // there.
  stop_runtime();
  scene_.reset();
  reset_scene_exports_for_tests();
  korvex::scene3d::reset();
  release_world();
}

void WardrobeTest::add_scene(const SceneModuleSpec& spec) {
  scene_ = std::make_unique<sim::SceneModule>(spec);
  EXPECT_TRUE(scene_->listed());
}

void WardrobeTest::write_settings(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text = "[mod]\n";
  for (const auto& [k, v] : values) text += k + " = \"" + v + "\"\n";
  fs_->write_text("mods/korvex-neckties/settings.toml", text);
}

std::string WardrobeTest::settings_text() const {
  return fs_->read_text("mods/korvex-neckties/settings.toml").value_or("");
}

void WardrobeTest::start() {
  // Returns on the tick that logs the start line, so later ticks count from there.
  for (int i = 0; i < 10; ++i) {
    tick();
    if (!log_lines_with("neckties: v0.1.0 initialized").empty()) return;
  }
  ADD_FAILURE() << "the start hook never ran";
}

void WardrobeTest::press(const std::string& action) {
  // A refused action skips the tick, but the calling test carries on.
  ASSERT_EQ(korvex_queue_action(action.data(), action.size()), 0) << action;
  tick();
}

ModState& WardrobeTest::state() {
  ModState* s = running_mod_state();
  if (s == nullptr) ADD_FAILURE() << "no running mod state";
  return *s;
}

}  // namespace neckties::testing
