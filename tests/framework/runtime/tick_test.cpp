// The tick's thread rules, the action runs and their log lines, and the profiling report,
// through the exports on a virtual clock.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/runtime.h"
#include "tests/framework/runtime/lifecycle_fixture.h"

namespace korvex::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

// Atomic because the action runs on the thread that ticks, while the test body reads the count
// from its own thread.
std::atomic<int> g_wear{0};
std::atomic<int> g_stream_until_ms{0};  // the streaming action succeeds once the clock passes this
std::vector<std::uint64_t> g_start_hook_runs;
bool g_player = false;

// `set_registration_for_tests` takes a pointer to this function, and the actions capture nothing,
// so they report through the globals above. The three actions cover the outcomes a run can have
// here: success, waiting for a model, and plain failure.
void registration(ModBuilder& b) {
  b.action("wear_style", {}, [](RunContext&) -> Status {
    g_wear.fetch_add(1);
    return {};
  });
  b.action("stream", {}, [](RunContext& ctx) -> Status {
    // `ModelStreaming` is the one error here that makes the run wait and try again on later ticks;
    // the error from `broken` ends its run at once.
    if (ctx.now_ms < static_cast<std::uint64_t>(g_stream_until_ms.load())) return Error(ErrorKind::ModelStreaming);
    return {};
  });
  b.action("broken", {}, [](RunContext&) -> Status { return failed("the wardrobe is locked"); });
}

class Tick : public LifecycleTest {
 protected:
  void SetUp() override {
    // The globals outlive a test, so counts left by the previous one have to be cleared here.
    g_wear = 0;
    g_stream_until_ms = 0;
    set_registration_for_tests(&registration);
  }
  void TearDown() override {
    // The base fixture is taken down while the registration is still installed; the pointer is
    // cleared after that, so it can't carry over into other tests.
    LifecycleTest::TearDown();
    set_registration_for_tests(nullptr);
  }
  // Starts on `thread` and ticks there once.
  void start(std::uint32_t thread = 1) {
    load();
    sim::Host::set_thread_id(thread);
    // The first call only initialises, so it takes a second one to get a tick.
    hook();
    hook();
  }
  // Runs the hook on a real second thread that reports the given id. The join makes the calls
  // strictly sequential, so tests built on it are deterministic despite the threads.
  void hook_on(std::uint32_t thread) {
    std::thread t([&] {
      sim::Host::set_thread_id(thread);
      hook();
    });
    t.join();
  }
  // 0 means the name was accepted. A failed ASSERT leaves this helper but not the calling test.
  void queue(const char* name) { ASSERT_EQ(korvex_queue_action(name, std::strlen(name)), 0); }
  // Compares whole lines, so a changed word or number in a message makes the count 0.
  int count(const std::string& line) {
    int n = 0;
    for (const auto& l : log_lines())
      if (l == line) ++n;
    return n;
  }
};

// The initialising call stamps thread 1 as having just called. Thread 2 comes 16 ms later, well
// inside the 500 ms of silence a move needs, so it is treated as foreign and the change counter
// stays at 0.
TEST_F(Tick, TheFirstCallersStartCountsAsItsLastCall) {
  load();
  sim::Host::set_thread_id(1);
  hook();  // initialisation only
  host_->advance_ms(16);
  hook_on(2);
  EXPECT_EQ(lifecycle_runtime()->home.thread, 1u);
  EXPECT_EQ(lifecycle_runtime()->home.changes, 0u);
  EXPECT_THAT(log_lines(), Not(Contains("actions now run on thread 2 (the previous one stopped calling)")));
  EXPECT_EQ(count("the cheat-input handler also ran on thread 2; presses seen there are queued for the home thread"),
            1);
}

// Early init starts the runtime before a hook call has shown which thread ticks. Thread 7 calls at
// 216 ms on the clock, so silence counted from zero would still be under 500 ms; the home has to
// move to it regardless, and its presses must not be treated as foreign.
TEST_F(Tick, AfterAnEarlyStartOnAYoungClockTheFirstCallerTakesTheHome) {
  sim::HostOptions options;
  options.start_clock_us = 200'000;
  load(options);
  korvex_early_init();
  host_->advance_ms(16);
  hook_on(7);
  EXPECT_EQ(lifecycle_runtime()->home.thread, 7u);
  EXPECT_EQ(count("actions now run on thread 7 (the previous one stopped calling)"), 1);
  EXPECT_THAT(log_lines(),
              Not(Contains("the cheat-input handler also ran on thread 7; presses seen there are queued for the home "
                           "thread")));
}

// Even frames tick on thread 2 and odd ones on thread 1, so thread 1 is silent for 16 ms at most
// and keeps the home. The press drained on thread 2 in frame 2 waits for thread 1 in frame 3 and
// runs once. Thread 2 calls three times but is logged once.
TEST_F(Tick, AlternatingThreadsKeepTheFirstHomeAndQueueForeignPresses) {
  start(1);
  for (int frame = 0; frame < 6; ++frame) {
    host_->advance_ms(8);
    if (frame == 2) queue("wear_style");  // drained by the next tick, which is on thread 2
    hook_on(frame % 2 ? 1 : 2);
  }
  EXPECT_EQ(g_wear.load(), 1);
  EXPECT_EQ(lifecycle_runtime()->home.thread, 1u);
  EXPECT_EQ(count("the cheat-input handler also ran on thread 2; presses seen there are queued for the home thread"),
            1);
}

// Each round is 600 ms of silence followed by a call from a new thread, 101 to 107, so the home
// moves seven times. The counter keeps going after the log line stops at five.
TEST_F(Tick, HomeMovesAfterSilenceAndOnlyFiveChangesAreLogged) {
  start(1);
  std::uint32_t thread = 1;
  for (int change = 1; change <= 7; ++change) {
    host_->advance_ms(600);
    thread = 100 + change;
    hook_on(thread);
    EXPECT_EQ(lifecycle_runtime()->home.thread, thread);
  }
  EXPECT_EQ(lifecycle_runtime()->home.changes, 7u);
  int logged = 0;
  for (const auto& l : log_lines())
    if (l.find("(the previous one stopped calling)") != std::string::npos) ++logged;
  EXPECT_EQ(logged, 5);
}

// The limit is exclusive: at exactly 500 ms the foreign call changes nothing, and one millisecond
// more moves the home.
TEST_F(Tick, SilenceOf500MsKeepsTheHome501MovesIt) {
  start(1);
  host_->advance_ms(500);
  hook_on(2);
  EXPECT_EQ(lifecycle_runtime()->home.thread, 1u);
  host_->advance_ms(0);
  // Thread 1's last call is still the start (thread 2's call did not count for it).
  host_->advance_ms(1);
  hook_on(2);
  EXPECT_EQ(lifecycle_runtime()->home.thread, 2u);
}

// Thread 2's tick takes the press out of the queue and leaves it pending for thread 1. No other
// thread calls during the gap, so thread 1 is still home when it returns, but a press 2500 ms old
// is past the limit and is dropped instead of run.
TEST_F(Tick, PressPendingForOver2000MsIsDroppedAndCounted) {
  start(1);
  host_->advance_ms(10);
  queue("wear_style");
  hook_on(2);  // foreign: queued for the home thread
  host_->advance_ms(2500);
  hook_on(1);  // the home thread's next tick, 2500 ms later
  EXPECT_EQ(g_wear.load(), 0);
  EXPECT_EQ(count("dropped 1 hotkey press(es) queued on another thread for over 2000 ms"), 1);
}

TEST_F(Tick, StreamingActionWaitsThenSucceeds) {
  start(1);
  const std::uint64_t t0 = host_->clock_us() / 1000;
  // Ticks fall at t0, t0+100 and so on, so the thirteenth (i = 12) is at t0+1200, the first moment
  // the action's time check passes. That is where the 1200 ms in the log line comes from.
  g_stream_until_ms = static_cast<int>(t0 + 1200);
  queue("stream");
  for (int i = 0; i < 13; ++i) {
    hook_on(1);
    host_->advance_ms(100);
    if (i == 3) queue("stream");  // absorbed by the waiting run
  }
  EXPECT_EQ(count("action `stream`: waiting for a model to stream in"), 1);
  EXPECT_EQ(count("action `stream` done after waiting 1200 ms"), 1);
  EXPECT_EQ(lifecycle_runtime()->actions.waiting(), 0u);
}

TEST_F(Tick, StreamingActionGivesUpOnceAfterModelWait) {
  start(1);
  // About 12 days in milliseconds, so the model can't arrive within the 6 seconds simulated below.
  // Those run past the default `model_wait_ms` of 5000, and the ticks after the give-up must not
  // start the run again.
  g_stream_until_ms = 1 << 30;
  queue("stream");
  for (int i = 0; i < 60; ++i) {
    hook_on(1);
    host_->advance_ms(100);
  }
  EXPECT_EQ(count("action `stream`: waiting for a model to stream in"), 1);
  EXPECT_EQ(count("action `stream` failed: the model did not stream in in time"), 1);
}

// Both names are queued before a single tick, so that tick has to go on to `wear_style` after the
// error. The doubled `failed:` is expected: one belongs to the log line, one to the error's own
// text.
TEST_F(Tick, FailuresAreLoggedAndTheNextActionRuns) {
  start(1);
  queue("broken");
  queue("wear_style");
  host_->advance_ms(16);
  hook_on(1);
  EXPECT_EQ(count("action `broken` failed: failed: the wardrobe is locked"), 1);
  EXPECT_EQ(g_wear.load(), 1);
}

TEST_F(Tick, EightThreadsQueueingWhileTheHookTicks) {
  start(1);
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    sim::Host::set_thread_id(1);
    while (!stop.load()) {
      host_->advance_ms(1);
      hook();
    }
  });
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // A quarter of the calls, 50 of 200 per thread, use a name that isn't registered, so the
        // refusal path races with the ticks too.
        const char* name = (i % 4 == 0) ? "nosuch" : "wear_style";
        if (korvex_queue_action(name, std::strlen(name)) == 0) accepted.fetch_add(1);
        if (t == 0 && i % 50 == 0) std::this_thread::yield();
      }
    });
  for (auto& th : threads) th.join();
  stop = true;
  ticker.join();
  // With producers and ticker joined, this last tick runs alone and drains whatever was queued
  // after the ticker's final call.
  host_->advance_ms(1);
  sim::Host::set_thread_id(1);
  hook();
  // Unknown names are either refused (-1) or, when queued while busy, logged by the drain.
  int unknown_logged = count("no action `nosuch` to run");
  EXPECT_GT(accepted.load(), 0);
  EXPECT_GE(g_wear.load(), 1);
  // An accepted unknown name gives a log line and no run, so it comes off the upper bound. This is
  // not an equality because several accepted presses may end in fewer runs.
  EXPECT_LE(g_wear.load(), accepted.load() - unknown_logged);
  EXPECT_EQ(lifecycle_runtime()->home.pending.size(), 0u);
}

std::atomic<int> g_inside{0};
// Highest number of threads seen inside the probe at the same moment.
std::atomic<int> g_most_inside{0};
std::atomic<int> g_ticks{0};

TEST_F(Tick, ConcurrentHooksQueueingAndUnloadNeverRunTwoTicksAtOnce) {
  g_inside = 0;
  g_most_inside = 0;
  g_ticks = 0;
  start(1);
  lifecycle_runtime()->scheduler.schedule(0, [](RunContext& ctx) {
    const int now = g_inside.fetch_add(1) + 1;
    int seen = g_most_inside.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends once
    // this thread has stored its value or another has stored one at least as high.
    while (now > seen && !g_most_inside.compare_exchange_weak(seen, now)) {
    }
    // Giving up the processor while still counted as inside widens the window in which a second
    // tick could overlap.
    std::this_thread::yield();
    g_inside.fetch_sub(1);
    g_ticks.fetch_add(1);
    // Due again at the current time, which means the next run and not this one, so the probe runs
    // once per tick.
    return Keep::at(ctx.now_ms);
  });
  std::atomic<bool> go{false};
  std::atomic<bool> unload_done{false};
  std::vector<std::thread> threads;
  std::atomic<int> results_after_stop{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      sim::Host::set_thread_id(1);  // all report the home thread, so every call may tick
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 100000 && !unload_done.load(); ++i) {
        host_->advance_ms(1);
        hook();
        // 10 is the length of `wear_style`. The call gives 0 while running and -2 once stopped;
        // -1, the answer for an unknown name, would be a failure here.
        const std::int32_t r = korvex_queue_action("wear_style", 10);
        EXPECT_TRUE(r == 0 || r == -2) << r;
        if (r == -2) results_after_stop.fetch_add(1);
        (void)t;
      }
    });
  go = true;
  // Unload while the hook callers are still ticking.
  while (g_ticks.load() < 20) std::this_thread::yield();
  // -1 both enters the loop and means try again. Another result ends it and is checked against 0
  // below.
  std::int32_t unloaded = -1;
  while (unloaded == -1) unloaded = korvex_unload();
  // A few more rounds against the stopped copy, then the callers end.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Raised after the pause so that the callers also hit the hook and the queue export when the
  // copy is already stopped.
  unload_done = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(unloaded, 0);
  // Exactly 1 shows both that the probe ran and that two ticks never overlapped.
  EXPECT_EQ(g_most_inside.load(), 1);
  EXPECT_EQ(lifecycle_status(), 2u);
  // The callers went on past the unload, so this also shows that they logged nothing after it.
  EXPECT_EQ(log_lines().back(), "unloaded");
}

TEST_F(Tick, SteadyTickAllocatesNothing) {
  start(1);
  // Warm-up ticks: allocations made while buffers first grow are left out of the measurement.
  for (int i = 0; i < 5; ++i) {
    host_->advance_ms(16);
    hook();
  }
  const auto before = host_->allocations();
  for (int i = 0; i < 100; ++i) {
    host_->advance_ms(16);
    hook();
  }
  EXPECT_EQ(host_->allocations(), before);
}

TEST(Scheduler, RunOrderKeepAndEntriesAddedDuringARun) {
  Scheduler s;
  Runtime* rt = nullptr;
  std::vector<std::string> order;
  // The runtime is built by placement new in a raw aligned array, so nothing destroys it
  // automatically and the destructor is called by hand at the end.
  alignas(Runtime) unsigned char storage[sizeof(Runtime)];
  rt = new (storage) Runtime();
  s.schedule(10, [&](RunContext&) {
    order.push_back("a10");
    return Keep::stop();
  });
  s.schedule(5, [&](RunContext& ctx) {
    order.push_back("b5");
    // Due in the past: still waits for the next run.
    s.schedule(0, [&](RunContext&) {
      order.push_back("late");
      return Keep::stop();
    });
    return Keep::at(ctx.now_ms);  // keep, due now: once per run
  });
  s.schedule(10, [&](RunContext&) {
    order.push_back("c10");
    return Keep::stop();
  });
  s.schedule(50, [&](RunContext&) {
    order.push_back("d50");
    return Keep::stop();
  });
  // At time 20 the entries due at 5 and 10 run by due time, with the two at 10 in the order they
  // were added; `d50` isn't due.
  RunContext ctx{*rt, 20};
  s.run(ctx);
  EXPECT_EQ(order, (std::vector<std::string>{"b5", "a10", "c10"}));
  order.clear();
  s.run(ctx);
  // `late` was due at 0 and `b5` was kept for 20, so the entry added during the first run now goes
  // ahead of the one that added it.
  EXPECT_EQ(order, (std::vector<std::string>{"late", "b5"}));
  rt->~Runtime();
}

TEST(Scheduler, WaitUntilCallsItsContinuationOnceAtTheDeadline) {
  alignas(Runtime) unsigned char storage[sizeof(Runtime)];
  Runtime* rt = new (storage) Runtime();
  Scheduler s;
  int continuations = 0;
  std::uint64_t when = 0;
  bool timed_out = false;
  // The condition never holds, so the timeout is the one way out, and the continuation gets the
  // given error as its outcome.
  s.wait_until(
      0, 100, 1, [](RunContext&) { return false; }, Error::with_static(ErrorKind::Refused, "too slow"),
      [&](RunContext& ctx, Status outcome) -> Status {
        ++continuations;
        when = ctx.now_ms;
        timed_out = outcome.is_error();
        return {};
      });
  // Runs fall at 0, 7, up to 98, then 105, which is the first past 100. The 13 runs after that, up
  // to 196, would show a second continuation.
  for (std::uint64_t t = 0; t <= 200; t += 7) {
    RunContext ctx{*rt, t};
    s.run(ctx);
  }
  EXPECT_EQ(continuations, 1);
  EXPECT_EQ(when, 105u);  // the first run at or after the deadline
  EXPECT_TRUE(timed_out);
  EXPECT_EQ(s.size(), 0u);
  rt->~Runtime();
}

}  // namespace
}  // namespace korvex::testing
