// The cost of a steady-state tick with nothing to do (no press, nothing queued, no entry due):
// one hook call through the exports into the running runtime, with the simulated loader and
// game behind it, as the game makes it every frame.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "framework/src/game/win32.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/lifecycle.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace {

void registration(korvex::ModBuilder& b) {
  for (const char* name : {"wear_style", "cycle_width", "toggle_tie"})
    b.action(name, {}, [](korvex::RunContext&) -> korvex::Status { return {}; });
}

// The start and the first ticks, outside the benchmark function so that instruction counts of its
// loop (bench/callgrind_count.py) leave them out.
[[gnu::noinline]] void warm_up(sim::Host& host) {
  for (int i = 0; i < 4; ++i) {
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
    host.advance_ms(16);
  }
}

void BM_SteadyTick(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() / "korvex-bench-tick";
  std::filesystem::remove_all(dir);
  sim::SandboxFs fs(dir);
  sim::Game game(&fs);
  sim::HostOptions options;
  options.game_base = game.base();
  sim::Host host(&KORVEX_LINK, &fs, options);
  game.set_local_player(game.spawn_ped(sim::PedOptions{}));
  korvex::set_registration_for_tests(&registration);
  sim::Host::set_thread_id(1);
  warm_up(host);
  const auto allocations = host.allocations();
  for (auto _ : state) {
    host.advance_ms(16);
    benchmark::DoNotOptimize(korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0));
  }
  state.counters["allocations"] = static_cast<double>(host.allocations() - allocations);
  korvex_unload();
  korvex::lifecycle_reset_for_tests();
  korvex::reset_win32_caches();
  korvex::set_registration_for_tests(nullptr);
}
BENCHMARK(BM_SteadyTick);

}  // namespace
