// The simulated game, loader and system modules around this copy of the runtime, joined to a
// bus block in ordinary memory (the test's candidate address, also usable under a thread
// sanitizer), with a registration of the test's own. Header-only: the runtime's concurrency
// tests use it too.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/runtime/lifecycle.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/host/system_modules.h"
#include "tests/framework-rt/engine/bus_fixture.h"

namespace korvex::testing {

class BusGameTest : public ::testing::Test {
 protected:
  explicit BusGameTest(Registration registration) : registration_(registration) {}

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir =
        std::string(KORVEX_BINARY_DIR) + "/test-sandbox/bus/" + info->test_suite_name() + "." + info->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    fs_ = std::make_unique<sim::SandboxFs>(dir);
    game_ = std::make_unique<sim::Game>(fs_.get());
    modules_ = sim::install_system_modules({});
    reset_win32_caches();
    reset_input_for_tests();
    const std::uint64_t candidates[] = {block_.address()};
    set_bus_candidates_for_tests(candidates);
    set_registration_for_tests(registration_);
  }
  void TearDown() override {
    lifecycle_reset_for_tests();
    reset_log_for_tests();
    if (read_guard_installed()) remove_read_guard();
    set_bus_candidates_for_tests({});
    set_registration_for_tests(nullptr);
    reset_win32_caches();
    reset_input_for_tests();
    host_.reset();
    modules_.reset();
    game_.reset();
    fs_.reset();
  }
  // The loader fills the link table (the clock going on) and the first hook call starts the copy.
  void start() {
    const std::uint64_t clock = host_ ? host_->clock_us() : 10'000'000;
    host_.reset();
    sim::HostOptions options;
    options.start_clock_us = clock;
    options.game_base = game_->base();
    options.game_timestamp = game_->timestamp();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
    sim::Host::set_thread_id(1);
    tick();
  }
  // Game frames, each one hook call, 16 ms apart.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      game_->advance_frame();
      korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
      host_->advance_ms(16);
    }
  }
  // The loader's clock starts at 10 s.
  std::uint64_t now() const { return host_ ? host_->clock_us() / 1000 : 10'000; }

  Registration registration_;
  OwnedBlock block_;
  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::SystemModules> modules_;
  std::unique_ptr<sim::Host> host_;
};

}  // namespace korvex::testing
