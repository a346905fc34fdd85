// The bus's cost: a steady tick of this copy alone on the bus and with a second mod joined (its
// slot beating, its exports and menu published, the chord election reading them every second),
// and one export call from the other mod into this copy through its command entry. The other
// mod is played on the block directly, as its own copy of the framework would write it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_values.h"
#include "framework/src/game/win32.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/runtime/lifecycle.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace {

void registration(korvex::ModBuilder& b) {
  for (const char* name : {"wear_style", "cycle_width", "toggle_tie"})
    b.action(name, {}, [](korvex::RunContext&) -> korvex::Status { return {}; });
  b.bus_export(
      "echo",
      [](korvex::RunContext&, std::span<const korvex::bus::Value> args) -> korvex::ErrorOr<korvex::bus::Values> {
        return korvex::bus::Values(args.begin(), args.end());
      });
}

std::uint64_t other_entry(std::uint32_t, const std::uint8_t*, std::uint64_t, const std::uint8_t*, std::uint64_t,
                          std::uint8_t*, std::uint64_t, std::uint64_t*) {
  return 0;
}

// The simulated game with this copy running on the bus, and optionally a second mod.
struct Game {
  explicit Game(bool second) : dir(std::filesystem::temp_directory_path() / "korvex-bench-bus"), fs(dir), game(&fs) {
    std::filesystem::remove_all(dir);
    sim::HostOptions options;
    options.game_base = game.base();
    options.game_timestamp = game.timestamp();
    host = std::make_unique<sim::Host>(&KORVEX_LINK, &fs, options);
    game.set_local_player(game.spawn_ped(sim::PedOptions{}));
    korvex::set_registration_for_tests(&registration);
    sim::Host::set_thread_id(1);
    frame();
    view.block = reinterpret_cast<korvex::bus::Block*>(korvex::bus_cached_block());
    view.lock = *KORVEX_LINK.lock;
    view.unlock = *KORVEX_LINK.unlock;
    if (second) {
      other =
          korvex::bus::take_slot(view, "korvex-sample", "0.1.0", now(), reinterpret_cast<std::uint64_t>(&other_entry));
      const korvex::bus::PublishedExport exports[] = {{1, "echo", ""},
                                                      {1, "count", ""},
                                                      {3, "menu", "Sample"},
                                                      {4, "pad_host", "3"},
                                                      {4, "pad_chord", "View + DPadDown;600"},
                                                      {5, "speech_host", "1"},
                                                      {7, "phone_host", "1"}};
      korvex::bus::publish_exports(view, other.slot, other.generation, exports);
    }
    for (int i = 0; i < 100; ++i) frame();  // past the first second's election
  }
  ~Game() {
    korvex_unload();
    korvex::lifecycle_reset_for_tests();
    korvex::reset_win32_caches();
    korvex::set_registration_for_tests(nullptr);
  }
  std::uint64_t now() const { return host->clock_us() / 1000; }
  std::uint64_t frame() {
    host->advance_ms(16);
    if (other.slot >= 0) korvex::bus::heartbeat(view, other.slot, other.generation, now());
    return korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
  }

  std::string dir;
  sim::SandboxFs fs;
  sim::Game game;
  std::unique_ptr<sim::Host> host;
  korvex::bus::BlockView view;
  korvex::bus::SlotTaken other;
};

void tick(benchmark::State& state, bool second) {
  Game g(second);
  const auto allocations = g.host->allocations();
  for (auto _ : state) benchmark::DoNotOptimize(g.frame());
  state.counters["allocations"] = static_cast<double>(g.host->allocations() - allocations);
}

void BM_TickAloneOnTheBus(benchmark::State& state) { tick(state, false); }
void BM_TickWithTwoModsJoined(benchmark::State& state) { tick(state, true); }
BENCHMARK(BM_TickAloneOnTheBus);
BENCHMARK(BM_TickWithTwoModsJoined);

// One call of this copy's "echo" (an integer and a short text) as the other mod makes it:
// through the command entry published in this copy's slot.
void BM_CommandCallBetweenTwoMods(benchmark::State& state) {
  Game g(true);
  korvex::bus::Values v;
  v.push_back(korvex::bus::Value::of_int(7));
  v.push_back(korvex::bus::Value::of_text("hello"));
  korvex::Vec<std::uint8_t> args;
  korvex::bus::encode(v, args);
  const auto entry = reinterpret_cast<korvex::bus::CommandEntry>(g.view.block->slots[0].command_entry);
  std::uint8_t out[256];
  for (auto _ : state) {
    std::uint64_t n = 0;
    benchmark::DoNotOptimize(
        entry(1, reinterpret_cast<const std::uint8_t*>("echo"), 4, args.data(), args.size(), out, sizeof out, &n));
  }
}
BENCHMARK(BM_CommandCallBetweenTwoMods);

}  // namespace
