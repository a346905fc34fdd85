// Calling movie functions and reading variables: queued through the detour onto the game's
// user-interface thread, or direct when the detour is off.
#include <gtest/gtest.h>

#include <thread>

#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"
#include "tests/framework/ui/movie_fixture.h"
#include "tests/support/test_movie.h"

namespace korvex::testing {
namespace {

// Builds a text value as the simulated player holds it, both for comparing recorded arguments and
// for setting results and variables.
sim::MovieArgValue str(std::string t) {
  sim::MovieArgValue v;
  v.kind = sim::MovieArgValue::Str;
  v.text = std::move(t);
  return v;
}

TEST_F(MovieTest, QueuedCallsRunOnTheUserInterfaceThreadWithEveryValueKind) {
  MovieHandle m = ready_menu();
  ASSERT_EQ(movie_detour_state(), DetourState::Installed);
  std::vector<MovieArg> args = menu_view("TIES");
  // The length is given because a view made from the bare literal would end at the NUL.
  args[1] = MovieArg::str(std::string_view("sea\0rch", 7));  // a text with a NUL goes as ""
  // Above the largest signed 32-bit number, 2147483647, so a detour through a signed integer would
  // show.
  args[2] = MovieArg::uinteger(4000000000u);
  // A quarter is exact in binary, so it can be compared for equality.
  args[3] = MovieArg::number(-0.25);
  args[4] = MovieArg::integer(-1);
  args[5] = MovieArg::boolean(true);
  args[6] = MovieArg::null();
  // Done means only that the call was queued; there is no result because nothing has run yet.
  MovieCall c = call_movie(m, "root.korvex_set", args);
  EXPECT_EQ(c.outcome, MovieCall::Done);
  EXPECT_FALSE(c.result.has_value());
  EXPECT_EQ(ui().call_count("root.korvex_set"), 0);  // waits for the user-interface thread
  frames(1);
  auto calls = ui().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].movie, "korvex_menu");
  EXPECT_EQ(calls[0].path, "root.korvex_set");
  ASSERT_EQ(calls[0].values.size(), 10u);
  EXPECT_EQ(calls[0].values[0], str("TIES"));
  EXPECT_EQ(calls[0].values[1], str(""));
  EXPECT_EQ(calls[0].values[2].kind, sim::MovieArgValue::UInt);
  EXPECT_EQ(calls[0].values[2].u32, 4000000000u);
  EXPECT_EQ(calls[0].values[3].num, -0.25);
  EXPECT_EQ(calls[0].values[4].i32, -1);
  EXPECT_TRUE(calls[0].values[5].flag);
  EXPECT_EQ(calls[0].values[6].kind, sim::MovieArgValue::Null);
  EXPECT_EQ(ui().calls_off_ui_thread(), 0);
  EXPECT_EQ(ui().last_set("korvex_menu")[0], str("TIES"));
  EXPECT_FALSE(ui().hidden("korvex_menu"));
  EXPECT_EQ(call_movie(m, "root.korvex_hide", {}).outcome, MovieCall::Done);
  frames(1);
  EXPECT_TRUE(ui().hidden("korvex_menu"));
  // One line per call in the order made: movie, path, then each value with its kind in front,
  // separated by tabs.
  EXPECT_EQ(ui().menu_txt(),
            "korvex_menu\troot.korvex_set\tstr:TIES\tstr:\tuint:4000000000\tnum:-0.25\tint:-1\ttrue\tnull"
            "\tstr:No matches\tstr:HOME\tstr:Up/Down\nkorvex_menu\troot.korvex_hide\n");
}

TEST_F(MovieTest, CallAnswersBeforeTheMovieCanTakeThem) {
  ui().set_not_ready_frames(2);
  auto loaded = load(sim::menu_test_movie());
  ASSERT_FALSE(loaded.is_error());
  MovieHandle m = loaded.release_value();
  EXPECT_EQ(call_movie(m, "root.korvex_hide", {}).outcome, MovieCall::NotReady);
  // A handle that was never loaded answers like a movie that is still starting.
  MovieHandle empty;
  EXPECT_EQ(call_movie(empty, "root.korvex_hide", {}).outcome, MovieCall::NotReady);
  frames(2);
  // The 18 characters are the 16 of a valid path, a NUL and an x. Cut at the NUL it would name an
  // existing function, so the path is refused instead. The movie is ready by now, which leaves the
  // path as the reason.
  MovieCall nul = call_movie(m, std::string_view("root.korvex_hide\0x", 18), {});
  EXPECT_EQ(nul.outcome, MovieCall::Failed);
  EXPECT_EQ(nul.error, movie_error::kPathNul);
  EXPECT_EQ(call_movie(m, "root.korvex_hide", {}).outcome, MovieCall::Done);
}

TEST_F(MovieTest, AMovieWithoutActionScript3IsNotCalled) {
  sim::MovieSpec spec;
  // The functions are defined, so the refusal comes from the movie's kind and not from a missing
  // member.
  spec.methods = {{"korvex_set", 10}, {"korvex_hide", 0}};
  spec.as3 = false;
  auto loaded = load(sim::test_movie(spec));
  ASSERT_FALSE(loaded.is_error());
  MovieHandle m = loaded.release_value();
  frames(1);
  MovieCall c = call_movie(m, "root.korvex_hide", {});
  EXPECT_EQ(c.outcome, MovieCall::Failed);
  EXPECT_EQ(c.error, movie_error::kNotAs3);
}

// What the movie's document class defines decides: a missing function, the wrong number of
// values, a body the verifier rejects.
TEST_F(MovieTest, TheMovieRefusesCallsItsClassDoesNotDefine) {
  struct Case {
    const char* what;
    sim::MovieSpec spec;
    std::size_t values;
  };
  sim::MovieSpec missing, short_set, rejected;
  missing.methods = {{"korvex_hide", 0}};
  short_set.methods = {{"korvex_set", 9}, {"korvex_hide", 0}};
  rejected.methods = {{"korvex_set", 10}, {"korvex_hide", 0}};
  rejected.short_locals = "korvex_set";
  // The cases are: no such function, ten values for nine parameters, a body that fails
  // verification, and nine values for ten parameters.
  const Case cases[] = {{"missing", missing, 10},
                        {"nine values", short_set, 10},
                        {"verifier", rejected, 10},
                        {"too few values", sim::MovieSpec{{{"korvex_set", 10}}}, 9}};
  for (const Case& c : cases) {
    for (const bool detour : {false, true}) {
      // Every combination needs a new game, because the detour state and the recorded calls would
      // carry over. The framework has already run SetUp, so TearDown comes first.
      TearDown();
      SetUp();
      // Has to come before the load, which is when the detour is tried.
      if (!detour) ui().set_advance_prologue(sim::AdvancePrologue::Other);
      auto loaded = load(sim::test_movie(c.spec));
      ASSERT_FALSE(loaded.is_error()) << c.what;
      MovieHandle m = loaded.release_value();
      frames(1);
      std::vector<MovieArg> args = menu_view("TIES");
      args.resize(c.values);
      MovieCall first = call_movie(m, "root.korvex_set", args);
      if (!detour) {
        EXPECT_EQ(first.outcome, MovieCall::Failed) << c.what;
        EXPECT_EQ(first.error, movie_error::kNoSuchMember) << c.what;
        continue;
      }
      // Queued: done when queued; once the movie has refused it, the next call says so, once.
      EXPECT_EQ(first.outcome, MovieCall::Done) << c.what;
      frames(1);
      // Reports the refusal of the first call. Reporting clears it, so the third call is accepted
      // into the queue again although the movie has not changed.
      MovieCall second = call_movie(m, "root.korvex_set", args);
      EXPECT_EQ(second.outcome, MovieCall::Failed) << c.what;
      EXPECT_EQ(second.error, movie_error::kNoSuchMember) << c.what;
      EXPECT_EQ(call_movie(m, "root.korvex_set", args).outcome, MovieCall::Done) << c.what;
      EXPECT_EQ(ui().call_count("root.korvex_set"), 0) << c.what;
    }
  }
}

TEST_F(MovieTest, DirectCallsReadTheirResultAndReleaseManagedValues) {
  // An unknown function start makes the detour give up, and calls then go straight to the player.
  ui().set_advance_prologue(sim::AdvancePrologue::Other);
  MovieHandle m = ready_menu();
  ASSERT_EQ(movie_detour_state(), DetourState::GivenUp);
  ui().set_call_result(str(std::string(5000, 'x')));
  MovieCall c = call_movie(m, "root.korvex_set", menu_view("TIES"));
  ASSERT_EQ(c.outcome, MovieCall::Done);
  ASSERT_TRUE(c.result.has_value());
  EXPECT_EQ(c.result->kind, MovieValueKind::Str);
  // A text result is cut to 4096 bytes; the player returned 5000.
  EXPECT_EQ(c.result->text.size(), 4096u);
  // Zero here means no value was left unreleased, and zero bad releases means none was given back
  // wrongly.
  EXPECT_EQ(ui().managed_values(), 0);
  EXPECT_EQ(ui().bad_releases(), 0);
  EXPECT_EQ(ui().call_count("root.korvex_set"), 1);  // made at once, on this thread
  // The test's own thread made the call, so the player counts it as off its user-interface thread.
  EXPECT_EQ(ui().calls_off_ui_thread(), 1);
  ui().set_call_fails(true);
  MovieCall refused = call_movie(m, "root.korvex_hide", {});
  EXPECT_EQ(refused.outcome, MovieCall::Failed);
  EXPECT_EQ(refused.error, movie_error::kNoSuchMember);
  ui().set_call_fails(false);
  ui().set_variable("root.speech_error", str("bad font"));
  auto v = read_movie_variable(m, "root.speech_error");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(std::string_view(v->text), "bad font");
  // An unknown variable gives an empty optional, the same answer as a queued read that has not
  // completed.
  EXPECT_FALSE(read_movie_variable(m, "root.nothing").has_value());
  EXPECT_EQ(ui().managed_values(), 0);
}

TEST_F(MovieTest, QueuedReadsGiveTheLastCompletedReadAndQueueAFreshOne) {
  MovieHandle m = ready_menu();
  sim::MovieArgValue n;
  n.kind = sim::MovieArgValue::Int;
  n.i32 = 7;
  ui().set_variable("root.count", n);
  // The first read has no earlier answer to give and queues one; the second finds that one still
  // waiting and adds nothing.
  EXPECT_FALSE(read_movie_variable(m, "root.count").has_value());
  EXPECT_FALSE(read_movie_variable(m, "root.count").has_value());
  EXPECT_EQ(movie_queue::waiting_count(m.instance), 1u);  // one read waits, not two
  frames(1);
  // Changed after the frame completed its read, so the next read still answers 7 while queueing
  // the one that will bring 8.
  n.i32 = 8;
  ui().set_variable("root.count", n);
  auto v = read_movie_variable(m, "root.count");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->kind, MovieValueKind::Int);
  EXPECT_EQ(v->i32, 7);
  frames(1);
  EXPECT_EQ(read_movie_variable(m, "root.count")->i32, 8);
  ui().set_variable("root.name", str("lucia"));
  // Called only to queue the read; its empty answer is of no interest.
  read_movie_variable(m, "root.name");
  frames(1);
  EXPECT_EQ(std::string_view(read_movie_variable(m, "root.name")->text), "lucia");
  EXPECT_EQ(ui().managed_values(), 0);
}

TEST_F(MovieTest, ReleasedMoviesDropTheirWaitingCalls) {
  MovieHandle m = ready_menu();
  EXPECT_EQ(call_movie(m, "root.korvex_hide", {}).outcome, MovieCall::Done);
  // Kept aside because releasing resets the handle, and the queue is asked about the instance
  // afterwards.
  auto* instance = m.instance;
  release_movie(m);
  EXPECT_FALSE(movie_queue::has_entry(instance));
  frames(2);
  EXPECT_EQ(ui().call_count("root.korvex_hide"), 0);
}

// The queue's lock between the home thread and a user-interface thread that runs on its own:
// every call arrives once, in order.
TEST_F(MovieTest, ConcurrentQueueAndUserInterfaceThread) {
  auto loaded = load(sim::test_movie({{"korvex_set", 10}, {"korvex_hide", 0}, {"tick", 1}}));
  ASSERT_FALSE(loaded.is_error());
  MovieHandle m = loaded.release_value();
  frames(1);
  ASSERT_TRUE(movie_ready(m));
  ASSERT_EQ(movie_detour_state(), DetourState::Installed);
  // From here the player advances on its own thread, so readiness and the detour are checked
  // beforehand.
  ui().set_free_running(true);
  const int n = 3000;
  // This thread alone adds calls and yields while 200 are waiting, so the queue never holds more
  // than 200.
  for (int i = 0; i < n; ++i) {
    while (movie_queue::waiting_count(m.instance) >= 200) std::this_thread::yield();
    const MovieArg arg = MovieArg::integer(i);
    ASSERT_EQ(call_movie(m, "root.tick", std::span<const MovieArg>(&arg, 1)).outcome, MovieCall::Done);
  }
  // Gives up after 50000 sleeps of at least 100 microseconds, about five seconds, so a stuck queue
  // fails the test rather than hanging it.
  for (int spins = 0; spins < 50000 && movie_queue::waiting_count(m.instance) != 0; ++spins)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  // The player goes back to advancing by hand before its calls are read, and one more frame runs
  // anything still queued.
  ui().set_free_running(false);
  frames(1);
  const auto calls = ui().calls();
  // Must hold before the loop below indexes the calls. Each call carries its own number, so a
  // lost, doubled or swapped one shows.
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(calls[i].values.at(0).i32, i);
  EXPECT_EQ(ui().calls_off_ui_thread(), 0);
  release_movie(m);
}

}  // namespace
}  // namespace korvex::testing
