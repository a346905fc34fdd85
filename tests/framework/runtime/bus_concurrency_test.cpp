// The bus under threads: other mods post, list, call and share input facts on their own threads
// while this copy ticks, and while it is unloaded and started again. Run under the thread
// sanitizer too, on a block in ordinary memory (the test's candidate address), because the
// fixed addresses cannot be mapped there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_input.h"
#include "framework-rt/src/engine/bus_values.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/runtime/lifecycle.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/host/system_modules.h"
#include "tests/framework/events/bus_game_fixture.h"

namespace korvex::testing {
namespace {

std::atomic<int> g_echoes{0};
std::atomic<int> g_events_seen{0};

void registration(ModBuilder& b) {
  b.bus_export("echo", [](RunContext&, std::span<const bus::Value> args) -> ErrorOr<bus::Values> {
    g_echoes.fetch_add(1);
    return bus::Values(args.begin(), args.end());
  });
  b.on_event("other.tick", [](RunContext&, std::string_view, std::span<const bus::Value>) -> Status {
    g_events_seen.fetch_add(1);
    return {};
  });
}

class BusConcurrent : public BusGameTest {
 protected:
  BusConcurrent() : BusGameTest(&registration) {}
  std::int32_t call_echo() {
    bus::Values v;
    v.push_back(bus::Value::of_int(5));
    Vec<std::uint8_t> args;
    bus::encode(v, args);
    std::uint8_t out[64];
    std::uint64_t n = 0;
    // As another mod calls: through the entry published in this copy's slot, while it runs.
    Vec<bus::ModInfo> mods;
    bus::list_mods(block_.view(), host_->clock_us() / 1000, mods);
    for (const bus::ModInfo& m : mods) {
      if (m.name.view() != "korvex-neckties" || !m.running) continue;
      auto entry = reinterpret_cast<bus::CommandEntry>(m.command_entry);
      return entry(1, reinterpret_cast<const std::uint8_t*>("echo"), 4, args.data(), args.size(), out, sizeof out, &n);
    }
    return -4;
  }
};

TEST_F(BusConcurrent, OtherModsWorkTheBlockWhileThisCopyTicks) {
  start();
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> others;
  // A mod that posts events, beats and lists.
  others.emplace_back([&] {
    bus::SlotTaken me = bus::take_slot(block_.view(), "korvex-other", "1", 10'000, 0);
    bus::Values v;
    v.push_back(bus::Value::of_text("t"));
    Vec<std::uint8_t> payload;
    bus::encode(v, payload);
    Vec<bus::ExportInfo> exports;
    while (!stop.load()) {
      bus::post_event(block_.view(), me.slot, "other.tick", payload);
      bus::heartbeat(block_.view(), me.slot, me.generation, 10'000);
      bus::list_exports(block_.view(), 10'000, exports);
      std::this_thread::yield();
    }
  });
  // A mod that calls this copy's export.
  others.emplace_back([&] {
    while (!stop.load()) {
      const std::int32_t r = call_echo();
      if (r == 0 || r == -2) answered.fetch_add(1);
    }
  });
  // A mod whose menu holds the game back and whose reads count presses and claim keys.
  others.emplace_back([&] {
    bus::KeySet keys = {};
    bus::add_key_forms(keys, 0x41);
    std::uint64_t t = 10'000;
    while (!stop.load()) {
      bus::raise_held_back(block_.block(), ++t);
      bus::count_press(block_.block(), 0x41);
      bus::claim_keys(block_.block(), 5, keys, t);
      bus::release_keys(block_.block(), 5, {}, t);
    }
  });
  // Ticks go on until every other mod has had its turn (the threads may start late).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 200 || ((answered.load() < 20 || g_events_seen.load() == 0 || key_press_count(0x41) == 0) &&
                              std::chrono::steady_clock::now() < give_up);
       ++i)
    tick();
  stop = true;
  for (auto& t : others) t.join();
  EXPECT_GT(answered.load(), 0);
  EXPECT_GT(g_events_seen.load(), 0);
  EXPECT_GE(key_press_count(0x41), 1u);
}

TEST_F(BusConcurrent, AModReloadedWhileAnotherCallsIt) {
  start();
  std::atomic<bool> stop{false};
  std::atomic<int> ok{0}, refused{0};
  std::thread caller([&] {
    while (!stop.load()) {
      const std::int32_t r = call_echo();
      (r == 0 ? ok : refused).fetch_add(1);
    }
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; round < 5; ++round) {
    const int before = ok.load();
    for (int i = 0; i < 20 || (ok.load() == before && std::chrono::steady_clock::now() < give_up); ++i) tick();
    ASSERT_EQ(korvex_unload(), 0);
    // The stopped copy's entry is zeroed: no caller reaches it any more.
    EXPECT_EQ(block_.block().slots[0].command_entry, 0u);
    bus_forget_block_for_tests();
    lifecycle_reset_for_tests();
    tick();  // a new copy takes the slot with the next generation
    EXPECT_EQ(block_.block().slots[0].generation, static_cast<std::uint32_t>(round + 2));
  }
  stop = true;
  caller.join();
  EXPECT_GT(ok.load(), 0);
}

}  // namespace
}  // namespace korvex::testing
