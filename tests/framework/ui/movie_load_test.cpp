// Loading, showing and releasing movies in the simulated game's movie player.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/src/game/profile.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"
#include "tests/framework/ui/movie_fixture.h"
#include "tests/support/test_movie.h"

namespace korvex::testing {
namespace {

namespace gm = game::movie;

// Every failure switched on at once, then off one by one: each load fails with the next check's
// text, in the order the checks are made, and leaves nothing behind.
TEST_F(MovieTest, LoadChecksComeInOrderAndLeaveNothingAllocated) {
  struct Step {
    std::string_view text;
    std::function<void(sim::MoviePlayer&, bool)> set;
    std::string_view name = "korvex_menu";
  };
  const std::uint32_t scene = 0x4B52;
  const Step steps[] = {
      {movie_error::kStoreMisplaced, [](sim::MoviePlayer& p, bool on) { p.set_store_misplaced(on); }},
      {movie_error::kNoUi, [](sim::MoviePlayer& p, bool on) { p.set_ui_up(!on); }},
      {movie_error::kSceneExists,
       [](sim::MoviePlayer& p, bool on) {
         if (on) p.take_scene(0x4B52);
       }},
      {movie_error::kStoreFull, [](sim::MoviePlayer& p, bool on) { p.set_store_full(on); }},
      {movie_error::kNoView,
       [](sim::MoviePlayer& p, bool on) {
         if (on)
           p.set_views({{0, 0, 0, 0}, {20000, 1080, 0, 0}});
         else
           p.set_views({{1920, 1080, 0, 0}});
       }},
      {movie_error::kNoLoader, [](sim::MoviePlayer& p, bool on) { p.set_loader_up(!on); }},
      {movie_error::kBadName, [](sim::MoviePlayer&, bool) {}, std::string_view("korvex\0menu", 11)},
      {movie_error::kLoadRefused, [](sim::MoviePlayer& p, bool on) { p.set_refuse_load(on); }},
      {movie_error::kNoSlot, [](sim::MoviePlayer& p, bool on) { p.set_no_slot(on); }},
      {movie_error::kOutOfMemory, [](sim::MoviePlayer& p, bool on) { p.fail_allocation_after(on ? 1 : 0); }},
      {movie_error::kOutOfMemory, [](sim::MoviePlayer& p, bool on) { p.fail_allocation_after(on ? 2 : 0); }},
      {movie_error::kSceneRefused, [](sim::MoviePlayer& p, bool on) { p.set_refuse_scene(on); }},
  };
  const std::size_t n = sizeof steps / sizeof steps[0];
  // A fresh game for the scene-taken step cannot be undone, so each case starts from a game
  // where only the failures from this step on are switched on.
  for (std::size_t first = 0; first < n; ++first) {
    TearDown();
    SetUp();
    for (std::size_t i = n; i-- > first;) steps[i].set(ui(), true);  // the earlier step's switch wins
    std::string_view name = "korvex_menu";
    for (std::size_t i = first; i < n; ++i)
      if (steps[i].name != "korvex_menu") name = steps[i].name;
    auto movie = load(sim::menu_test_movie(), name, scene);
    ASSERT_TRUE(movie.is_error()) << first;
    EXPECT_EQ(movie.error().kind(), ErrorKind::Failed);
    EXPECT_EQ(movie.error().text(), steps[first].text) << first;
    // The game's loader may keep what it loaded for the path; a second attempt on the same bytes
    // shows that the framework itself keeps nothing.
    const std::uint64_t before = host_live();
    EXPECT_TRUE(load_movie(name, movies_.back(), scene).is_error());
    EXPECT_EQ(host_live(), before) << first;
    EXPECT_EQ(ui().live_allocations(), 0) << first;
    EXPECT_EQ(ui().slots_in_use(), 0) << first;
    EXPECT_EQ(ui().live_instances(), 0) << first;
    EXPECT_EQ(ui().bad_releases(), 0) << first;
    EXPECT_EQ(movie_queue::entry_count(), 0u) << first;
    EXPECT_EQ(movie_detour_state(), DetourState::NotTried) << first;
    EXPECT_EQ(ui().scenes().size(), first <= 2 ? 1u : 0u) << first;  // only the game's own
  }
  // With every switch off the load succeeds.
  TearDown();
  SetUp();
  auto movie = load(sim::menu_test_movie());
  ASSERT_FALSE(movie.is_error()) << movie.error().text();
  EXPECT_EQ(movie.value().state, MovieHandle::Loaded);
  EXPECT_EQ(ui().scenes(), std::set<std::uint32_t>{scene});
  EXPECT_EQ(ui().loaded_movies(), std::vector<std::string>{"korvex_menu"});
}

TEST_F(MovieTest, ALoadedMovieHasItsSceneRecordAndQueueEntryAndTheSizeOfTheLargestView) {
  ui().set_views({{800, 600, 0, 0}, {2560, 1440, 0, 0}, {1920, 1080, 0, 0}});
  auto loaded = load(sim::menu_test_movie(), "korvex_menu", 0x4B52);
  ASSERT_FALSE(loaded.is_error());
  MovieHandle m = loaded.release_value();
  EXPECT_EQ(m.scene, 0x4B52u);
  EXPECT_EQ(m.scene_again, 0x4B52u);
  EXPECT_EQ(m.record.slot, 0);
  EXPECT_NE(m.record.name_hash, 0u);
  ASSERT_NE(m.instance, nullptr);
  EXPECT_EQ(m.instance->width, 2560u);
  EXPECT_EQ(m.instance->height, 1440u);
  EXPECT_EQ(m.size, movies_.back().size());
  EXPECT_TRUE(movie_queue::has_entry(m.instance));
  // A second movie in the same scene is refused; in another scene it loads into the next slot.
  auto again = load(sim::menu_test_movie(), "korvex_menu_1", 0x4B52);
  ASSERT_TRUE(again.is_error());
  EXPECT_EQ(again.error().text(), movie_error::kSceneExists);
  auto second = load(sim::menu_test_movie(), "korvex_menu_1", 0x4B53);
  ASSERT_FALSE(second.is_error());
  EXPECT_EQ(second.value().record.slot, 1);
  EXPECT_EQ(ui().slots_in_use(), 2);
}

TEST_F(MovieTest, AMovieThePlayerCannotReadIsRefused) {
  std::vector<std::uint8_t> bytes = sim::menu_test_movie();
  bytes.resize(bytes.size() - 3);
  auto movie = load(bytes);
  ASSERT_TRUE(movie.is_error());
  EXPECT_EQ(movie.error().text(), movie_error::kLoadRefused);
  EXPECT_EQ(ui().slots_in_use(), 0);
}

TEST_F(MovieTest, ShowWaitsForTheViewThenCreatesOneDisplayEntry) {
  ui().set_not_ready_frames(3);
  auto loaded = load(sim::menu_test_movie());
  ASSERT_FALSE(loaded.is_error());
  MovieHandle m = loaded.release_value();
  EXPECT_FALSE(movie_ready(m));
  frames(2);
  EXPECT_FALSE(movie_ready(m));
  frames(1);
  EXPECT_TRUE(movie_ready(m));
  ASSERT_FALSE(show_movie(m).is_error());
  EXPECT_TRUE(m.shown);
  EXPECT_EQ(ui().display_entries(), 1);
  EXPECT_EQ(ui().active_display_entries(), 1);
  ASSERT_FALSE(show_movie(m).is_error());  // already shown: nothing new
  EXPECT_EQ(ui().display_entries(), 1);
  release_movie(m);
  EXPECT_EQ(ui().active_display_entries(), 0);
  EXPECT_EQ(m.state, MovieHandle::None);
  EXPECT_EQ(movie_queue::entry_count(), 0u);
}

TEST_F(MovieTest, ShowFailures) {
  MovieHandle none;
  Status s = show_movie(none);
  ASSERT_TRUE(s.is_error());
  EXPECT_EQ(s.error().text(), movie_error::kNotReady);
  MovieHandle m = ready_menu();
  ui().set_out_of_memory(true);
  s = show_movie(m);
  ASSERT_TRUE(s.is_error());
  EXPECT_EQ(s.error().text(), movie_error::kOutOfMemory);
  EXPECT_FALSE(m.shown);
  ui().set_out_of_memory(false);
  EXPECT_FALSE(show_movie(m).is_error());
}

// The three forms of the advance function's start: the bytes after installing, exactly.
TEST_F(MovieTest, DetourOnEachPrologue) {
  struct Case {
    sim::AdvancePrologue prologue;
    DetourState state;
  };
  const Case cases[] = {{sim::AdvancePrologue::Expected, DetourState::Installed},
                        {sim::AdvancePrologue::ForeignJump, DetourState::Installed},
                        {sim::AdvancePrologue::Other, DetourState::GivenUp}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ui().set_advance_prologue(c.prologue);
    auto* target = reinterpret_cast<std::uint8_t*>(ui().advance_address());
    std::uint8_t before[18];
    std::memcpy(before, target, 18);
    MovieHandle m = ready_menu();
    ASSERT_EQ(movie_detour_state(), c.state) << int(c.prologue);
    std::uint8_t after[18];
    std::memcpy(after, target, 18);
    if (c.state == DetourState::GivenUp) {
      EXPECT_EQ(std::memcmp(before, after, 18), 0);
      EXPECT_EQ(movie_detour_page(), 0u);
      EXPECT_FALSE(movie_queue::has_entry(m.instance));
      continue;
    }
    const std::uintptr_t page = movie_detour_page();
    ASSERT_NE(page, 0u);
    std::uint8_t want[18];
    std::memcpy(want, before, 18);
    want[0] = 0xE9;
    const auto rel = static_cast<std::int32_t>(static_cast<std::int64_t>(page) -
                                               static_cast<std::int64_t>(ui().advance_address() + 5));
    std::memcpy(want + 1, &rel, 4);
    EXPECT_EQ(std::memcmp(after, want, 18), 0) << int(c.prologue);
    const auto* p = reinterpret_cast<const std::uint8_t*>(page);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0x25);
    if (c.prologue == sim::AdvancePrologue::Expected) {
      EXPECT_EQ(std::memcmp(p + 16, gm::kAdvancePrologue, 5), 0);
      std::uintptr_t back;
      std::memcpy(&back, p + 27, 8);
      EXPECT_EQ(back, ui().advance_address() + 5);
    } else {
      std::int32_t foreign;
      std::memcpy(&foreign, before + 1, 4);
      std::uintptr_t on;
      std::memcpy(&on, p + 22, 8);
      EXPECT_EQ(on, ui().advance_address() + 5 + foreign);  // chained behind the other hook
    }
    // The game's advance still runs in full: its movie becomes ready and the other program's
    // hook still runs every frame.
    const std::uint64_t foreign_runs = ui().foreign_hook_runs();
    const std::uint64_t advances = ui().advances();
    frames(3);
    EXPECT_EQ(ui().advances(), advances + 3);
    if (c.prologue == sim::AdvancePrologue::ForeignJump) EXPECT_EQ(ui().foreign_hook_runs(), foreign_runs + 3);
  }
}

TEST_F(MovieTest, TheDetourIsInstalledOnceAndTakenOutOnUnload) {
  auto* target = reinterpret_cast<std::uint8_t*>(ui().advance_address());
  std::uint8_t original[18];
  std::memcpy(original, target, 18);
  MovieHandle a = ready_menu();
  const std::uintptr_t page = movie_detour_page();
  auto b = load(sim::menu_test_movie(), "korvex_menu_1", 0x4B53);
  ASSERT_FALSE(b.is_error());
  EXPECT_EQ(movie_detour_page(), page);
  release_movie(a);
  MovieHandle bh = b.release_value();
  release_movie(bh);
  remove_movie_detour();
  EXPECT_EQ(std::memcmp(target, original, 18), 0);
  EXPECT_EQ(movie_detour_state(), DetourState::NotTried);
  // The game keeps running through the page that is left behind, and a fresh copy patches again.
  frames(2);
  auto c_loaded = load(sim::menu_test_movie(), "korvex_menu", 0x4B54);
  ASSERT_FALSE(c_loaded.is_error());
  MovieHandle c = c_loaded.release_value();
  EXPECT_EQ(movie_detour_state(), DetourState::Installed);
  EXPECT_NE(std::memcmp(target, original, 5), 0);
  std::uint8_t tail_now[13];
  std::memcpy(tail_now, target + 5, 13);
  EXPECT_EQ(std::memcmp(tail_now, original + 5, 13), 0);
  release_movie(c);
}

}  // namespace
}  // namespace korvex::testing
