// The menus' movie driver with the test mod's menu: loading, showing, the view sent only when it
// changed, hiding, retries, and every failure's log line and outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "framework/src/menu_driver/movie_driver.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"
#include "sim/host/system_modules.h"
#include "sim/ui/movie_player.h"
#include "tests/framework/menu/menu_fixture.h"

namespace korvex::testing {
namespace {

// With the system modules the detour needs: calls go through the game's user-interface thread.
class MovieDriverTest : public MenuTest {
 protected:
  // The detour state and the system modules have to be in place before the runtime starts, since
  // the detour is tried while it runs.
  void SetUp() override {
    reset_movie_detour_for_tests();
    if (queued_) system_ = sim::install_system_modules();
    MenuTest::SetUp();
  }
  // The runtime stops first, while the modules its detour uses are still there. The queue and
  // detour state are cleared after that, and the modules go last.
  void TearDown() override {
    MenuTest::TearDown();
    movie_queue::reset_for_tests();
    reset_movie_detour_for_tests();
    system_.reset();
  }
  sim::MoviePlayer& ui() { return game_->ui(); }
  // Counts log lines equal to the whole text, so `menu: shown` is not counted inside a longer
  // line.
  int count_log(const std::string& line) const {
    const auto lines = log_lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  // Gives one argument of the latest view sent to the movie, written as type and value, or
  // `(none)` when that call had fewer arguments.
  std::string view_value(int i) {
    auto v = ui().last_set("korvex_menu");
    return i < static_cast<int>(v.size()) ? sim::format_value(v[static_cast<std::size_t>(i)]) : "(none)";
  }
  bool queued_ = true;
  std::unique_ptr<sim::SystemModules> system_;
};

// Without them: the detour stays off and every call is made directly.
class DirectMovieDriverTest : public MovieDriverTest {
 protected:
  // Set in the constructor because SetUp reads the flag to decide whether to install the modules.
  DirectMovieDriverTest() { queued_ = false; }
};

TEST(MenuMovieName, NamesAndSceneNumbers) {
  struct Case {
    std::uint32_t index, count, menu;
    int attempt;
    const char* name;
    std::uint32_t scene;
  };
  // The scene number starts at 0x4B525658. The index adds 1 each and the menu 0x2000 each, both
  // within the low 16 bits; the attempt adds 0x10000 each. For index 1 and menu 7, 0x5658 + 0xE000
  // + 1 = 0x13659, which wraps to 0x3659 and leaves the upper half untouched.
  const Case cases[] = {
      {0, 1, 0, 0, "korvex_menu", 0x4B525658},
      {0, 0, 0, 0, "korvex_menu", 0x4B525658},
      {2, 3, 0, 0, "korvex_menu_2", 0x4B52565A},
      {0, 1, 1, 0, "korvex_menu_m1", 0x4B527658},
      {1, 2, 7, 0, "korvex_menu_1_m7", 0x4B523659},
      {0, 1, 0, 1, "korvex_menu_r1", 0x4B535658},
      {0, 1, 0, 64, "korvex_menu_r64", 0x4B925658},
      // The low 16 bits wrap: 0x5658 + 0x2000 * 6 = 0x11658.
      {0, 1, 6, 0, "korvex_menu_m6", 0x4B521658},
  };
  for (const Case& c : cases) {
    const MenuMovieName n = menu_movie_name(c.index, c.count, c.menu, c.attempt);
    EXPECT_EQ(std::string_view(n.name), c.name);
    EXPECT_EQ(n.scene, c.scene) << c.name;
  }
}

TEST_F(MovieDriverTest, OpeningLoadsShowsAndSendsTheViewOnlyWhenItChanges) {
  start();
  toggle();
  tick(3);
  // The three stages are logged once each, however many frames the menu stays open.
  for (const char* line : {"menu: movie loaded", "menu: on screen", "menu: shown"})
    EXPECT_EQ(count_log(line), 1) << line;
  EXPECT_EQ(log_lines_with("menu: page \"TEST MENU\" [en]: Say Hello | Lights | Volume").size(), 1u);
  EXPECT_EQ(ui().loaded_movies(), std::vector<std::string>{"korvex_menu"});
  EXPECT_EQ(ui().scenes(), std::set<std::uint32_t>{0x4B525658});
  EXPECT_EQ(ui().active_display_entries(), 1);
  EXPECT_EQ(ui().call_count("root.korvex_set"), 1);
  EXPECT_EQ(view_value(0), "str:TEST MENU");
  EXPECT_EQ(view_value(1), "null");
  // The highlighted row counted from one, and the number of rows on the page.
  EXPECT_EQ(view_value(2), "str:1 / 13");
  EXPECT_EQ(view_value(4), "int:0");
  // With the detour in, calls wait in the queue for the game's user-interface thread, so none is
  // made from elsewhere.
  EXPECT_EQ(ui().calls_off_ui_thread(), 0);
  // Nothing changes: no call at all.
  tick(20);
  EXPECT_EQ(ui().call_count("root.korvex_set"), 1);
  // The highlight moves: one call.
  key(MenuKey::Down);
  tick(5);
  EXPECT_EQ(ui().call_count("root.korvex_set"), 2);
  EXPECT_EQ(view_value(2), "str:2 / 13");
  EXPECT_EQ(log_lines_with("menu: page ").size(), 1u);  // the same page: no new page line
  // Into a submenu: a new page line.
  select("Deeper");
  tick(2);
  EXPECT_EQ(log_lines_with("menu: page \"LEVEL 2\" [en]: ").size(), 1u);
  EXPECT_EQ(view_value(8), "str:HOME > LEVEL 2");
  // Closing hides once.
  toggle();
  tick(10);
  // Ten frames pass with the menu closed, but the hide call is made only once.
  EXPECT_EQ(ui().call_count("root.korvex_hide"), 1);
  EXPECT_TRUE(ui().hidden("korvex_menu"));
  // Reopening reuses the movie, and the first view is sent again.
  const int sets = ui().call_count("root.korvex_set");
  toggle();
  tick(2);
  EXPECT_EQ(count_log("menu: movie loaded"), 1);
  EXPECT_EQ(ui().loaded_movies().size(), 1u);
  EXPECT_EQ(ui().call_count("root.korvex_set"), sets + 1);
  EXPECT_FALSE(ui().hidden("korvex_menu"));
}

// The whole tick with the menu open and nothing changing (the simulated game's frame, which
// keeps its own books, is left out of the count).
TEST_F(MovieDriverTest, ASteadyFrameWithTheMenuOpenAllocatesNothing) {
  start();
  toggle();
  // Lets the loading and the first view finish, which may allocate, before the counting starts.
  tick(5);
  ASSERT_EQ(ui().call_count("root.korvex_set"), 1);
  std::uint64_t in_ticks = 0;
  for (int i = 0; i < 50; ++i) {
    // Does by hand what a tick would, so the count can begin after the simulated game's frame and
    // cover the input hook alone.
    game_->advance_frame();
    host_->advance_ms(1);
    const std::uint64_t before = host_->allocations();
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
    in_ticks += host_->allocations() - before;
  }
  EXPECT_EQ(in_ticks, 0u);
  EXPECT_EQ(ui().call_count("root.korvex_set"), 1);
  EXPECT_TRUE(state().open());
}

TEST_F(MovieDriverTest, AMovieNotReadyForFramesIsShownWhenReady) {
  // Loading and showing are separate steps: the movie counts as loaded at once, but is not put on
  // screen or sent a view while it is not ready.
  ui().set_not_ready_frames(4);
  start();
  toggle();
  tick(1);
  EXPECT_EQ(count_log("menu: movie loaded"), 1);
  EXPECT_EQ(count_log("menu: on screen"), 0);
  // `toggle` ticks too, so four ticks have passed since the opening was queued and the movie is
  // still not ready. The three below are enough.
  tick(2);
  EXPECT_EQ(count_log("menu: on screen"), 0);
  EXPECT_EQ(ui().call_count("root.korvex_set"), 0);
  tick(3);
  EXPECT_EQ(count_log("menu: on screen"), 1);
  EXPECT_EQ(ui().call_count("root.korvex_set"), 1);
}

TEST_F(MovieDriverTest, TakenSceneNumbersAreRetriedFurtherOn) {
  // Takes the numbers of the first try and of retry 1, one step of 0x10000 apart. Retry 2 then
  // gets 0x4B545658 and names its movie `korvex_menu_r2`.
  ui().take_scene(0x4B525658);
  ui().take_scene(0x4B535658);
  start();
  toggle();
  tick(2);
  EXPECT_EQ(ui().loaded_movies(), std::vector<std::string>{"korvex_menu_r2"});
  EXPECT_TRUE(ui().scenes().count(0x4B545658));
  EXPECT_EQ(count_log("menu: movie loaded"), 1);
}

TEST_F(MovieDriverTest, SixtyFiveTakenNumbersMakeTheMenuUnsupported) {
  // Covers the first try and all 64 retries, up to 0x4B525658 + 64 * 0x10000 = 0x4B925658.
  for (std::uint32_t i = 0; i <= 64; ++i) ui().take_scene(0x4B525658 + i * 0x10000);
  start();
  toggle();
  tick(2);
  EXPECT_EQ(count_log("menu: can't be shown: the menu scene already exists"), 1);
  EXPECT_TRUE(menu().unsupported);
  EXPECT_FALSE(state().open());
  // Giving up leaves none of the game's memory allocated.
  EXPECT_EQ(ui().live_allocations(), 0);
}

// The loads that fail "yet" close the menu and let the next opening try again; the others mark
// it unsupported, and opening then only says so.
TEST_F(MovieDriverTest, LoadFailuresCloseTheMenuAndSomeMarkItUnsupported) {
  // `fault` switches the failure on with true and off again with false, so the same case can check
  // the second opening without it.
  struct Case {
    const char* text;
    bool unsupported;
    std::function<void(sim::MoviePlayer&, bool)> fault;
  };
  const Case cases[] = {
      {"the game's UI isn't up yet", false, [](sim::MoviePlayer& p, bool on) { p.set_ui_up(!on); }},
      {"the game has no movie view to take the UI size from yet", false,
       [](sim::MoviePlayer& p, bool on) {
         p.set_views(on ? std::vector<game::movie::ViewRect>{}
                        : std::vector<game::movie::ViewRect>{{1920, 1080, 0, 0}});
       }},
      {"the game's movie loader isn't up yet", false, [](sim::MoviePlayer& p, bool on) { p.set_loader_up(!on); }},
      {"the movie store isn't where this build keeps it", true,
       [](sim::MoviePlayer& p, bool on) { p.set_store_misplaced(on); }},
      {"the game couldn't load the movie", true, [](sim::MoviePlayer& p, bool on) { p.set_refuse_load(on); }},
      {"the movie store had no free slot", true, [](sim::MoviePlayer& p, bool on) { p.set_no_slot(on); }},
      {"out of memory", true, [](sim::MoviePlayer& p, bool on) { p.set_out_of_memory(on); }},
      {"the game refused the scene", true, [](sim::MoviePlayer& p, bool on) { p.set_refuse_scene(on); }},
  };
  for (const Case& c : cases) {
    // Gives each case a fresh game and runtime. Tearing down first ends the set-up that is
    // current, and the last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    // Set before the runtime starts, so the very first load meets it. `ui()` has to be asked again
    // here, because SetUp made a new game.
    c.fault(ui(), true);
    start();
    toggle();
    tick(2);
    const std::string line = std::string("menu: can't be shown: ") + c.text;
    EXPECT_EQ(count_log(line), 1) << c.text;
    EXPECT_FALSE(state().open()) << c.text;
    EXPECT_EQ(menu().unsupported, c.unsupported) << c.text;
    c.fault(ui(), false);
    // Taken after the first failure, so the check below counts only what the second opening adds.
    const std::size_t shown = notifications().size();
    toggle();
    tick(3);
    if (c.unsupported) {
      EXPECT_FALSE(state().open()) << c.text;
      // An unsupported menu answers the opening with one notice and does not try the load again,
      // even though the fault is gone.
      EXPECT_EQ(notifications().size(), shown + 1) << c.text;
      EXPECT_EQ(count_log("menu: movie loaded"), 0) << c.text;
    } else {
      EXPECT_TRUE(state().open()) << c.text;
      EXPECT_EQ(count_log("menu: movie loaded"), 1) << c.text;
      EXPECT_EQ(ui().call_count("root.korvex_set"), 1) << c.text;
    }
    // Still one: the second opening either succeeds or is refused with different words.
    EXPECT_EQ(count_log(line), 1) << c.text;
  }
}

TEST_F(MovieDriverTest, AShowThatFailsMarksTheMenuUnsupported) {
  start();
  toggle();
  // Set after `toggle`, whose tick already loaded the movie, so the failure hits the showing. The
  // log text matches the failed load in the table above; the `movie loaded` line tells them apart.
  ui().fail_allocation_after(1);  // loaded in the opening's frame: the display entry is next
  tick(3);
  EXPECT_EQ(count_log("menu: movie loaded"), 1);
  EXPECT_EQ(count_log("menu: can't be shown: out of memory"), 1);
  EXPECT_TRUE(menu().unsupported);
  EXPECT_FALSE(state().open());
}

TEST_F(DirectMovieDriverTest, AFirstUpdateTheMovieRefusesClosesTheMenuForGood) {
  // Without the system modules the detour is tried once the runtime starts and ends as GivenUp.
  ASSERT_EQ(movie_detour_state(), DetourState::NotTried);
  // Refuses calls from the start, so no view is ever accepted. That is what makes this failure
  // final, unlike a refusal after a first accepted view.
  ui().set_call_fails(true);
  start();
  toggle();
  tick(3);
  EXPECT_EQ(movie_detour_state(), DetourState::GivenUp);
  EXPECT_EQ(count_log("menu: the movie didn't take the update"), 1);
  EXPECT_EQ(count_log("menu: shown"), 0);
  EXPECT_TRUE(menu().unsupported);
  EXPECT_FALSE(state().open());
  ui().set_call_fails(false);
  toggle();
  tick(2);
  EXPECT_FALSE(state().open());
  // Refused calls are not counted, so zero means that no view got through, not that none was
  // tried.
  EXPECT_EQ(ui().call_count("root.korvex_set"), 0);
}

TEST_F(DirectMovieDriverTest, ALaterRefusedUpdateKeepsTheLastViewAndTheMenuOpen) {
  start();
  toggle();
  tick(3);
  ASSERT_EQ(ui().call_count("root.korvex_set"), 1);
  EXPECT_EQ(ui().calls_off_ui_thread(), 1);  // made directly, on the game's thread
  // A view has been accepted by now, so a refusal is logged and the menu stays open with the old
  // view on screen.
  ui().set_call_fails(true);
  key(MenuKey::Down);
  tick(1);
  EXPECT_EQ(count_log("menu: the movie didn't take the update"), 1);
  EXPECT_TRUE(state().open());
  EXPECT_FALSE(menu().unsupported);
  // Tried again each frame while the view differs from the accepted one.
  ui().set_call_fails(false);
  tick(1);
  // The retry needs no new key press: the highlight moved while calls were refused, and the view
  // still differs from the accepted one.
  EXPECT_EQ(ui().call_count("root.korvex_set"), 2);
  EXPECT_EQ(view_value(2), "str:2 / 13");
}

TEST_F(MovieDriverTest, UnloadingTakesTheMovieOffTheScreenAndTheDetourOut) {
  auto* target = reinterpret_cast<std::uint8_t*>(ui().advance_address());
  // Copied before the runtime starts, because the detour overwrites the start of this function.
  // The comparison after unloading shows the bytes were put back.
  std::uint8_t original[8];
  std::memcpy(original, target, 8);
  start();
  toggle();
  tick(3);
  // Without this the byte comparison below would also pass if the detour had never gone in.
  ASSERT_EQ(movie_detour_state(), DetourState::Installed);
  ASSERT_EQ(ui().active_display_entries(), 1);
  ASSERT_EQ(korvex_unload(), 0);
  EXPECT_EQ(ui().active_display_entries(), 0);
  EXPECT_EQ(std::memcmp(target, original, 8), 0);
  EXPECT_EQ(movie_queue::entry_count(), 0u);
  // Runs the restored function after the unload; a leftover jump would lead into the unloaded
  // runtime here.
  tick(2);  // the game goes on advancing its movies
}

}  // namespace
}  // namespace korvex::testing
