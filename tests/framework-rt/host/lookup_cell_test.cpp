// The look-up-once cell: one resolution per process however many threads ask at once, the
// failure remembered like a success, and every caller given the same answer.
#include "framework-rt/src/host/lookup_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvex {
namespace {

TEST(LookupCell, ResolvesOnceForEveryThreadAndEveryoneSeesTheAnswer) {
  for (const bool present : {true, false}) {
    LookupCell<int> cell;
    std::atomic<int> resolutions{0};
    std::atomic<bool> go{false};
    std::vector<const int*> seen(8, reinterpret_cast<const int*>(1));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        seen[t] = cell.get([&]() -> std::optional<int> {
          resolutions.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // others arrive while it resolves
          if (!present) return std::nullopt;
          return 42;
        });
      });
    }
    go.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(resolutions.load(), 1) << present;
    EXPECT_TRUE(cell.settled());
    for (const int* v : seen) {
      if (present) {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, 42);
      } else {
        EXPECT_EQ(v, nullptr);
      }
    }
    // Settled: the resolver is never asked again, absent included.
    EXPECT_EQ(cell.get([&]() -> std::optional<int> {
      resolutions.fetch_add(1);
      return 7;
    }) != nullptr,
              present);
    EXPECT_EQ(resolutions.load(), 1);
    cell.reset_for_tests();
    EXPECT_FALSE(cell.settled());
    const int* again = cell.get([]() -> std::optional<int> { return 7; });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again, 7);
  }
}

// "Not yet" keeps nothing: the resolver runs only once `ready` says yes, then never again, and a
// settled cell no longer asks `ready` at all.
TEST(LookupCell, ResolvesOnlyOnceItCanBeResolved) {
  for (const bool present : {true, false}) {
    LookupCell<int> cell;
    bool ready = false;
    int asked = 0, resolutions = 0;
    const auto when = [&] {
      ++asked;
      return ready;
    };
    const auto resolve = [&]() -> std::optional<int> {
      ++resolutions;
      if (!present) return std::nullopt;
      return 42;
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cell.get_when(when, resolve), nullptr);
    EXPECT_EQ(resolutions, 0);
    EXPECT_FALSE(cell.settled());
    ready = true;
    const int* v = cell.get_when(when, resolve);
    EXPECT_EQ(v != nullptr, present);
    if (v != nullptr) EXPECT_EQ(*v, 42);
    EXPECT_TRUE(cell.settled());
    ready = false;  // an answer once kept stays, whatever `ready` would say now
    EXPECT_EQ(cell.get_when(when, resolve) != nullptr, present);
    EXPECT_EQ(resolutions, 1);
    EXPECT_EQ(asked, 4);
  }
}

}  // namespace
}  // namespace korvex
