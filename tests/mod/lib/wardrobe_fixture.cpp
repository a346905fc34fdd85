#include "tests/mod/lib/wardrobe_fixture.h"

#include <cstring>
#include <filesystem>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "mod/src/lib/scene_bridge.h"
#include "mod/src/lib/wardrobe.h"
#include "sim/scenario/scenario.h"
#include "sim/scene3d/scene3d.h"

namespace neckties::testing {

namespace {

std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double, double,
                                 double) {
  return 0;
}

}  // namespace

void WardrobeTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir =
      std::string(KORVEX_BINARY_DIR) + "/test-sandbox/mod-lib/" + info->test_suite_name() + "." + info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  fs_ = std::make_unique<sim::SandboxFs>(dir);
  game_ = std::make_unique<sim::Game>(fs_.get());
  sim::HostOptions options;
  options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
  options.game_base = game_->base();
  options.game_timestamp = game_->timestamp();
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
  korvex::set_accepted_game_table(nullptr);
  korvex::reset_win32_caches();
  korvex::reset_input_for_tests();  // the held-back time and press counts of earlier tests
  reset_scene_exports_for_tests();
  korvex::scene3d::reset();
  player_ = game_->spawn_ped(sim::PedOptions{});
  game_->set_local_player(player_);
  game_->set_notifications_ready(true);
  sim::Host::set_thread_id(1);
}

void WardrobeTest::TearDown() {
  korvex::lifecycle_reset_for_tests();
  korvex::reset_log_for_tests();
  scene_.reset();
  reset_scene_exports_for_tests();
  korvex::reset_win32_caches();
  korvex::scene3d::reset();
  host_.reset();
  game_.reset();
  fs_.reset();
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

void WardrobeTest::tick(int frames, std::uint64_t ms) {
  for (int i = 0; i < frames; ++i) {
    game_->advance_frame();
    host_->advance_ms(ms);
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
  }
}

void WardrobeTest::start() {
  for (int i = 0; i < 10; ++i) {
    tick();
    if (!log_lines_with("neckties: v0.1.0 initialized").empty()) return;
  }
  ADD_FAILURE() << "the start hook never ran";
}

void WardrobeTest::press(const std::string& action) {
  ASSERT_EQ(korvex_queue_action(action.data(), action.size()), 0) << action;
  tick();
}

std::vector<std::string> WardrobeTest::log_lines() const {
  return sim::strip_timestamps(fs_->read_text("korvex.log").value_or(""));
}

std::vector<std::string> WardrobeTest::log_lines_with(const std::string& part) const {
  std::vector<std::string> out;
  for (auto& l : log_lines())
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

ModState& WardrobeTest::state() {
  ModState* s = running_mod_state();
  if (s == nullptr) ADD_FAILURE() << "no running mod state";
  return *s;
}

korvex::RunContext WardrobeTest::context() {
  return korvex::RunContext{*korvex::lifecycle_runtime(), host_->clock_us() / 1000};
}

}  // namespace neckties::testing
