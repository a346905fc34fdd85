// A fixture base for tests that run the runtime in-process against the simulated platform: an
// empty sandbox game folder named after the running test (under the build folder's
// test-sandbox/AREA), the simulated game on it with a local player and a ready notification feed,
// and the simulated loader filling `KORVEX_LINK` with the game's input handler, base and
// timestamp, the calling thread reporting id 1. The runtime's process-wide state (accepted game
// table, Win32 lookups, held-back input time and press counts) is forgotten on both ends.
//
// A fixture adds its own set-up after `SimGameTest::SetUp()`; its tear-down runs
// `stop_runtime()`, then its own clean-up, then `release_world()`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/run_context.h"
#include "framework/src/runtime/runtime.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/scenario/scenario.h"
#include "tests/support/test_folder.h"

namespace korvex::testing {

class SimGameTest : public ::testing::Test {
 protected:
  explicit SimGameTest(std::string area) : area_(std::move(area)) {}

  void SetUp() override {
    fs_ = std::make_unique<sim::SandboxFs>(fresh_test_folder(area_));
    game_ = std::make_unique<sim::Game>(fs_.get());
    sim::HostOptions options;
    options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
    options.game_base = game_->base();
    options.game_timestamp = game_->timestamp();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
    set_accepted_game_table(nullptr);
    reset_win32_caches();
    reset_input_for_tests();  // the held-back time and the press counts are process-wide
    player_ = game_->spawn_ped(sim::PedOptions{});
    game_->set_local_player(player_);
    game_->set_notifications_ready(true);
    sim::Host::set_thread_id(1);
  }
  void TearDown() override {
    stop_runtime();
    release_world();
  }
  void stop_runtime() {
    lifecycle_reset_for_tests();
    reset_log_for_tests();
  }
  void release_world() {
    reset_win32_caches();
    host_.reset();
    game_.reset();
    fs_.reset();
  }

  // One frame per step: the game advances, the clock moves `ms`, the hook runs one tick.
  void tick(int frames = 1, std::uint64_t ms = 1) {
    for (int i = 0; i < frames; ++i) {
      game_->advance_frame();
      host_->advance_ms(ms);
      korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
    }
  }
  RunContext context() { return RunContext{*lifecycle_runtime(), host_->clock_us() / 1000}; }

  // korvex.log, timestamps stripped; and only the lines holding `part`.
  std::vector<std::string> log_lines() const {
    return sim::strip_timestamps(fs_->read_text("korvex.log").value_or(""));
  }
  std::vector<std::string> log_lines_with(const std::string& part) const {
    std::vector<std::string> out;
    for (auto& l : log_lines())
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
  const std::vector<std::string>& notifications() const { return game_->notifications(); }

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
  sim::PedId player_ = 0;

 private:
  // The game's own cheat-input handler, which the hook forwards to.
  static std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double,
                                          double, double) {
    return 0;
  }
  std::string area_;
};

}  // namespace korvex::testing
