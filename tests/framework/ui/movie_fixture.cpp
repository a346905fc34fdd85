/*
 * Builds a simulated game and host for each movie test, and gives the tests short ways to run
 * frames and get a ready movie. The parts go up in order of need, since the game uses the file
 * system and the host the game's base address, and come down in reverse. Framework state that
 * outlives a test is reset at both ends.
 */
#include "tests/framework/ui/movie_fixture.h"

#include "framework/src/game/win32.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_movie.h"

namespace korvex::testing {

void MovieTest::SetUp() {
  const std::string dir = fresh_test_folder("movie");
  fs_ = std::make_unique<sim::SandboxFs>(dir);
  system_ = sim::install_system_modules();
  game_ = std::make_unique<sim::Game>(fs_.get());
  sim::HostOptions options;
  options.game_base = game_->base();
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
  set_accepted_game_table(nullptr);
  reset_win32_caches();
  reset_movie_detour_for_tests();
}

void MovieTest::TearDown() {
  movie_queue::reset_for_tests();
  // Done while the game still exists, because removal puts the original bytes back into its code.
  remove_movie_detour();
  reset_movie_detour_for_tests();
  reset_win32_caches();
  host_.reset();
  game_.reset();
  system_.reset();
  fs_.reset();
}

void MovieTest::frames(int n) {
  for (int i = 0; i < n; ++i) game_->advance_frame();
}

ErrorOr<MovieHandle> MovieTest::load(std::vector<std::uint8_t> bytes, std::string_view name, std::uint32_t scene) {
  // Stored before loading so the bytes outlive the call; growing the outer vector leaves earlier
  // movies' buffers in place.
  movies_.push_back(std::move(bytes));
  const std::uint64_t before = host_live();
  auto movie = load_movie(name, movies_.back(), scene);
  // What the load itself left in the host allocator (the handle allocates nothing).
  load_kept_ = host_live() - before;
  return movie;
}

MovieHandle MovieTest::ready_menu() {
  auto movie = load(sim::menu_test_movie());
  EXPECT_FALSE(movie.is_error()) << (movie.is_error() ? movie.error().text() : "");
  if (movie.is_error()) return {};
  MovieHandle handle = movie.release_value();
  // Ten frames at most, so a movie that never gets ready fails the check below.
  for (int i = 0; i < 10 && !movie_ready(handle); ++i) frames(1);
  EXPECT_TRUE(movie_ready(handle));
  return handle;
}

std::vector<MovieArg> menu_view(std::string_view title) {
  return {MovieArg::str(title),  MovieArg::null(),        MovieArg::str("1 / 2"),   MovieArg::str("a\tOpen\t\t0\t\t"),
          MovieArg::integer(0),  MovieArg::str("help"),   MovieArg::str("Search:"), MovieArg::str("No matches"),
          MovieArg::str("HOME"), MovieArg::str("Up/Down")};
}

}  // namespace korvex::testing
