// The whole mod driven as a game drives it from several threads at once: hook calls on three
// threads while actions are queued from a fourth, and an unload from yet another thread while the
// ticks run. One tick runs at a time, presses seen on other threads run on the home thread, and
// the copy stops cleanly with its ties cleared; ThreadSanitizer watches every access (the test
// script runs all tests under it).
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/scene3d/scene3d.h"
#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

using ::testing::Contains;

// Threads calling the hook until told to stop, each with its own thread identifier.
class HookThreads {
 public:
  explicit HookThreads(std::vector<std::uint32_t> ids) {
    for (std::uint32_t id : ids)
      threads_.emplace_back([this, id] {
        sim::Host::set_thread_id(id);
        while (!stop_.load(std::memory_order_relaxed)) {
          korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
          calls_.fetch_add(1, std::memory_order_relaxed);
          // A game calls the hook once a frame, not in a spin: threads that never pause keep the
          // busy flag taken nearly all the time and starve the home thread's ticks and an unload
          // of it, which no game does.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
  }
  ~HookThreads() { join(); }
  void join() {
    stop_.store(true);
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  std::uint64_t calls() const { return calls_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> calls_{0};
  std::vector<std::thread> threads_;
};

// The clock moves 1 ms per millisecond of real time for `ms`.
void run_for(sim::Host& host, int ms) {
  for (int i = 0; i < ms; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.advance_ms(1);
  }
}

class Threads : public WardrobeTest {};

TEST_F(Threads, FramesFromSeveralThreadsRunOneTickAtATimeAndEveryQueuedActionOnTheHomeThread) {
  add_scene();
  write_settings({{"jason_enabled", "true"}});
  start();
  const auto submits_before = korvex::scene3d::stats().submit_calls;
  // Each press is queued once the one before has run (its save shows it): presses of the same
  // action waiting together would rightly run once.
  const char* const widths_after[] = {"1.35", "0.70", "1.00", "1.35"};
  {
    HookThreads hooks({1, 7, 11});
    std::atomic<bool> done{false};
    std::thread queuer([&] {
      sim::Host::set_thread_id(900);
      for (const char* width : widths_after) {
        EXPECT_EQ(korvex_queue_action("cycle_width", 11), 0);
        const std::string saved = std::string("jason_width = \"") + width + "\"";
        bool seen = false;
        for (int i = 0; i < 5000 && !seen; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          seen = fs_->read_text("mods/korvex-neckties/settings.toml").value_or("").find(saved) != std::string::npos;
        }
        EXPECT_TRUE(seen) << width;
      }
      done = true;
    });
    while (!done.load()) run_for(*host_, 1);
    queuer.join();
    hooks.join();
    EXPECT_GT(hooks.calls(), 0u);
  }
  // One more call on each other thread alone (a call that found the tick taken ran none): each is
  // reported by now, and never twice.
  for (std::uint32_t id : {7u, 11u})
    std::thread([id] {
      sim::Host::set_thread_id(id);
      korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
    }).join();
  tick(3);  // presses still pending from the last round run on the home thread now
  // Every queued press ran once: 1.00 -> 1.35 -> 0.70 -> 1.00 -> 1.35.
  std::vector<std::string> widths;
  for (const auto& n : notifications())
    if (n.rfind("Tie Width: ", 0) == 0) widths.push_back(n);
  EXPECT_THAT(widths, ::testing::ElementsAre("Tie Width: Wide (1.35x)", "Tie Width: Skinny (0.70x)",
                                             "Tie Width: Classic (1.00x)", "Tie Width: Wide (1.35x)"));
  EXPECT_GT(korvex::scene3d::stats().submit_calls, submits_before);
  // The other threads were reported once each, and the home thread never moved.
  const auto lines = log_lines();
  for (const char* id : {"7", "11"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("the cheat-input handler also ran on thread ") + id +
                             "; presses seen there are queued for the home thread"),
              1)
        << id;
  for (const auto& l : lines) EXPECT_EQ(l.find("actions now run on thread"), std::string::npos) << l;
}

TEST_F(Threads, UnloadFromAnotherThreadWhileTicksRunStopsTheCopyCleanly) {
  add_scene();
  write_settings({{"jason_enabled", "true"}});
  start();
  tick(3);
  ASSERT_FALSE(korvex::scene3d::last_instances().empty());  // the tie is drawn
  const auto clears_before = korvex::scene3d::stats().clear_calls;
  std::atomic<bool> stop_queueing{false};
  std::vector<std::int32_t> queued;
  {
    HookThreads hooks({1, 7});
    std::thread queuer([&] {
      sim::Host::set_thread_id(900);
      while (!stop_queueing.load()) {
        queued.push_back(korvex_queue_action("toggle_tie", 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    run_for(*host_, 30);
    std::int32_t unloaded = 1;
    std::thread unloader([&] {
      sim::Host::set_thread_id(4242);
      unloaded = korvex_unload();
    });
    unloader.join();
    EXPECT_EQ(unloaded, 0);
    // After the unload the hook only forwards, and the queue refuses.
    run_for(*host_, 20);
    stop_queueing = true;
    queuer.join();
    hooks.join();
  }
  EXPECT_EQ(korvex_unload(), 1);
  ASSERT_FALSE(queued.empty());
  // Every answer is queued or stopped, and once stopped it stays stopped.
  const auto first_stop = std::find(queued.begin(), queued.end(), -2);
  EXPECT_TRUE(std::all_of(queued.begin(), first_stop, [](std::int32_t r) { return r == 0; }));
  EXPECT_TRUE(std::all_of(first_stop, queued.end(), [](std::int32_t r) { return r == -2; }));
  EXPECT_NE(first_stop, queued.end());
  const auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "unloaded");
  EXPECT_THAT(lines, Contains("unloading: a hot-reload host stops this copy of the mod"));
  // The unload hook cleared what was drawn: nothing is left in the scene.
  EXPECT_TRUE(korvex::scene3d::last_instances().empty());
  EXPECT_GT(korvex::scene3d::stats().clear_calls, clears_before);
}

}  // namespace
}  // namespace neckties::testing
