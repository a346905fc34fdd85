// The loader's lock services failing under the runtime: without them the runtime's own spin
// lock still excludes; a word that stays held is waited for a bounded time only, after which the
// log writes to the debugger alone and the queue refuses new names and keeps those it holds, each
// said once; once the word comes free, nothing queued was lost and the log says what it missed.
#include "framework-rt/src/host/link_lock.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/runtime.h"
#include "tests/framework/runtime/lifecycle_fixture.h"

namespace korvex::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Service = sim::Host::LockService;

std::atomic<int> g_runs{0};

void register_one_action(ModBuilder& b) {
  b.action("wear_style", {}, [](RunContext&) -> Status {
    g_runs.fetch_add(1);
    return {};
  });
}

class LinkLock : public LifecycleTest {
 protected:
  void SetUp() override {
    g_runs = 0;
    set_registration_for_tests(&register_one_action);
  }
  void TearDown() override {
    LifecycleTest::TearDown();
    set_registration_for_tests(nullptr);
  }
  void tick() {
    host_->advance_ms(16);
    hook();
  }
  std::vector<std::string> debug_with(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& l : host_->debug_lines())
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(LinkLock, ExcludesWithTheLoadersServicesAndWithout) {
  for (Service service : {Service::Working, Service::Missing}) {
    load();
    host_->set_lock_service(service);
    constinit static LockWord word = {};
    long counter = 0;  // plain: only the lock keeps the four threads apart (TSan watches)
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          // A holder descheduled for the whole wait on a loaded machine makes a take give up;
          // exclusion is what is checked here, so the thread tries again.
          while (!take_lock(word)) {
          }
          ++counter;
          release_lock(word);
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000) << static_cast<int>(service);
    EXPECT_EQ(word.word, 0u);
  }
}

TEST_F(LinkLock, AWordThatStaysHeldIsWaitedForOnceThenPassedBy) {
  load();
  constinit static LockWord word = {};
  host_->set_lock_service(Service::UnlockKeepsHeld);
  ASSERT_TRUE(take_lock(word));
  release_lock(word);  // the loader's unlock leaves it held
  EXPECT_FALSE(take_lock(word));
  EXPECT_TRUE(lock_stuck(word));
  EXPECT_FALSE(take_lock(word));  // at once now: no second wait
  host_->set_lock_service(Service::Working);
  EXPECT_EQ(host_->release_held_words(), 1);
  ASSERT_TRUE(take_lock(word));
  EXPECT_FALSE(lock_stuck(word));
  release_lock(word);
  EXPECT_EQ(word.word, 0u);
}

TEST_F(LinkLock, TheRuntimeGoesOnWhileItsLocksStayHeldAndLosesNothing) {
  load();
  hook();
  ASSERT_EQ(korvex_queue_action("wear_style", 10), 0);
  // From now on every unlock leaves its word held: the queue's after the next push, the log's
  // after the next line.
  host_->set_lock_service(Service::UnlockKeepsHeld);
  ASSERT_EQ(korvex_queue_action("wear_style", 10), 0);
  EXPECT_EQ(korvex_queue_action("wear_style", 10), -5);
  EXPECT_EQ(korvex_queue_action("wear_style", 10), -5);
  for (int i = 0; i < 20; ++i) tick();  // each drain finds the lock held and leaves the names
  EXPECT_EQ(g_runs.load(), 0);
  EXPECT_EQ(debug_with("the action queue's lock stays held").size(), 1u);
  // That line left the log's word held: the next lines reach the debugger only.
  log("first line past the log's lock");
  log("second line past the log's lock");
  EXPECT_EQ(debug_with("the log's lock stays held").size(), 1u);
  EXPECT_EQ(debug_with("line past the log's lock").size(), 2u);
  // The holder lets go at last: the names queued before run, and the file hears of what it missed.
  host_->set_lock_service(Service::Working);
  EXPECT_GE(host_->release_held_words(), 2);
  tick();
  EXPECT_EQ(g_runs.load(), 1);  // queued twice before the fault: one run in that tick
  EXPECT_EQ(korvex_queue_action("wear_style", 10), 0);
  tick();
  EXPECT_EQ(g_runs.load(), 2);
  EXPECT_EQ(korvex_unload(), 0);
  const auto lines = log_lines();
  EXPECT_THAT(lines, Contains("log: 2 line(s) went only to the debugger while the log's lock stayed held"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("line past the log's lock"))));
  EXPECT_EQ(lines.back(), "unloaded");
}

}  // namespace
}  // namespace korvex::testing
