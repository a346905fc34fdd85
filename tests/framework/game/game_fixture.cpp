/*
 * Builds a simulated game and host on a fresh sandbox folder for each test, dropping the accepted
 * game table and the Win32 caches at both ends.
 */
#include "tests/framework/game/game_fixture.h"

#include "tests/support/test_folder.h"

namespace korvex::testing {

void GameTest::start(std::uint32_t timestamp, bool echo_debug) {
  const std::string dir = fresh_test_folder("game");
  fs_ = std::make_unique<sim::SandboxFs>(dir);
  game_ = std::make_unique<sim::Game>(fs_.get());
  sim::HostOptions options;
  options.game_base = game_->base();
  options.game_timestamp = timestamp;
  options.echo_debug = echo_debug;
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
  set_accepted_game_table(nullptr);
  reset_win32_caches();
}

void GameTest::TearDown() {
  set_accepted_game_table(nullptr);
  reset_win32_caches();
  // The host goes first: it was built on the other two.
  host_.reset();
  game_.reset();
  fs_.reset();
}

}  // namespace korvex::testing
