/*
 * Builds the simulated file system, game, host and system modules in dependency order, since the
 * game and host are given the file system's pointer and the host options take their base and
 * timestamp from the game.
 */
#include "tests/framework/input/input_fixture.h"

#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "tests/support/test_folder.h"

namespace korvex::testing {

void InputTest::start(sim::SystemModuleOptions modules, std::optional<std::uint64_t> game_base) {
  const std::string dir = fresh_test_folder("input");
  fs_ = std::make_unique<sim::SandboxFs>(dir);
  game_ = std::make_unique<sim::Game>(fs_.get());
  sim::HostOptions options;
  options.game_base = game_base.value_or(game_->base());
  options.game_timestamp = game_->timestamp();
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
  modules_ = sim::install_system_modules(modules);
  set_accepted_game_table(nullptr);
  reset_win32_caches();
  reset_input_for_tests();
}

void InputTest::TearDown() {
  // A guard left by a runtime that was reset instead of unloaded belongs to these modules.
  if (read_guard_installed()) remove_read_guard();
  modules_.reset();
  set_accepted_game_table(nullptr);
  reset_win32_caches();
  reset_input_for_tests();
  // Reverse of the order in start(): the host and the game hold a raw pointer to the file system,
  // so it goes last.
  host_.reset();
  game_.reset();
  fs_.reset();
}

}  // namespace korvex::testing
