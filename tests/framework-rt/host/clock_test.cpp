// The link's clock in microseconds: counter x 1,000,000 / frequency, exact on both sides of the
// point where the product leaves 64 bits, and 0 for a missing or broken clock.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework-rt/src/host/link.h"

namespace {

std::int64_t g_counter = 0;
std::int64_t g_frequency = 0;
std::int32_t counter(std::int64_t* out) {
  *out = g_counter;
  return 1;
}
std::int32_t frequency(std::int64_t* out) {
  *out = g_frequency;
  return 1;
}

TEST(Clock, MicrosecondsAreExactForEveryUptime) {
  korvex::CounterFn counter_cell = counter;
  korvex::CounterFn frequency_cell = frequency;
  korvex::LinkTable table{};
  table.counter = &counter_cell;
  table.frequency = &frequency_cell;
  constexpr std::uint64_t kEdge = ~std::uint64_t{0} / 1000000u;  // largest counter kept in 64 bits
  struct Case {
    std::int64_t counter, frequency;
  };
  const Case cases[] = {
      {0, 10000000},
      {123456789, 10000000},
      {static_cast<std::int64_t>(kEdge), 10000000},
      {static_cast<std::int64_t>(kEdge + 1), 10000000},
      {static_cast<std::int64_t>(kEdge), 3},
      {static_cast<std::int64_t>(kEdge + 1), 3},
      {INT64_MAX, 10000000},
      {INT64_MAX, 1},  // the answer no longer fits: cut to 64 bits as before
      {999, 1000},
      {999999, 1000},  // just below a whole second and a whole millisecond: both cut down
      {static_cast<std::int64_t>(kEdge), 999983},
      {static_cast<std::int64_t>(kEdge - 1), 7},
      {static_cast<std::int64_t>(kEdge + 1), 999983},
  };
  for (const Case& c : cases) {
    g_counter = c.counter;
    g_frequency = c.frequency;
    const auto want = static_cast<std::uint64_t>(static_cast<unsigned __int128>(c.counter) * 1000000u /
                                                 static_cast<std::uint64_t>(c.frequency));
    EXPECT_EQ(korvex::now_us(table), want) << c.counter << " / " << c.frequency;
    // Milliseconds are worked out in one division; they must stay the microseconds / 1000.
    EXPECT_EQ(korvex::now_ms(table), want / 1000) << c.counter << " / " << c.frequency;
  }
  g_counter = -5;
  EXPECT_EQ(korvex::now_us(table), 0u);
  EXPECT_EQ(korvex::now_ms(table), 0u);
  g_counter = 100;
  g_frequency = 0;
  EXPECT_EQ(korvex::now_us(table), 0u);
  EXPECT_EQ(korvex::now_ms(table), 0u);
  table.counter = nullptr;
  EXPECT_EQ(korvex::now_us(table), 0u);
  EXPECT_EQ(korvex::now_ms(table), 0u);
}

}  // namespace
