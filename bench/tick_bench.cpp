// The cost of a steady-state tick with nothing to do (no press, nothing queued, no entry due):
// one hook call through the exports into the running runtime, with the simulated loader and
// game behind it, as the game makes it every frame (the game's key table flipped between calls,
// as the game does every frame). BM_ClosedMenuTick is the same tick for a mod
// with a menu that the player opened and closed again (its movie loaded and hidden).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/sim_world.h"
#include "framework/src/game/win32.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/menus_stage.h"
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

class OneRowMenu : public korvex::MenuHandler {
 public:
  korvex::ErrorOr<korvex::MenuPage> root_page(korvex::RunContext&) override {
    korvex::Vec<korvex::MenuRow> rows;
    rows.push_back(korvex::new_row("Row", korvex::RowValue::action()));
    return korvex::new_page(1, "Menu", std::move(rows));
  }
  korvex::Status on_event(korvex::RunContext&, korvex::MenuState&, const korvex::MenuEvent&) override { return {}; }
};

void registration_with_menu(korvex::ModBuilder& b) {
  korvex::add_menu(b, std::make_shared<OneRowMenu>());
  registration(b);
}

// The start and the first ticks, outside the benchmark function so that instruction counts of its
// loop (bench/callgrind_count.py) leave them out.
[[gnu::noinline]] void warm_up(sim::Host& host) {
  for (int i = 0; i < 4; ++i) {
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
    host.advance_ms(16);
  }
}

// The menu opened and closed through its action, each followed by a few ticks; then past the
// menus' hand-back of remembered values, which runs once 5 s after the start.
[[gnu::noinline]] void open_and_close_menu(sim::Host& host, sim::Game& game) {
  for (int i = 0; i < 2; ++i) {
    korvex_queue_action("menu", 4);
    for (int t = 0; t < 8; ++t) {
      korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
      game.advance_frame();  // the game's user-interface thread readies and draws the movie
      host.advance_ms(16);
    }
  }
  host.advance_ms(korvex::kHandBackAfterMs);
  warm_up(host);
}

// The simulated loader and game with the player spawned, in a fresh folder of its own.
struct TickWorld {
  explicit TickWorld(const std::string& name)
      : dir(bench::fresh_folder(name)), fs(dir), game(&fs), host(&KORVEX_LINK, &fs, bench::options_for(game)) {
    game.set_local_player(game.spawn_ped(sim::PedOptions{}));
  }
  std::string dir;
  sim::SandboxFs fs;
  sim::Game game;
  sim::Host host;
};

// Inlined into each benchmark function, so that instruction counts of its loop name that function
// as the caller.
[[gnu::always_inline]] inline void steady_ticks(benchmark::State& state, const std::string& name,
                                                korvex::Registration registration, bool menu) {
  TickWorld world(name);
  sim::Game& game = world.game;
  sim::Host& host = world.host;
  korvex::set_registration_for_tests(registration);
  sim::Host::set_thread_id(1);
  warm_up(host);
  if (menu) open_and_close_menu(host, game);
  const auto allocations = host.allocations();
  for (auto _ : state) {
    host.advance_ms(16);
    game.publish_keys();  // the game flips its key table every frame, with the same keys up
    benchmark::DoNotOptimize(korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0));
  }
  state.counters["allocations"] = static_cast<double>(host.allocations() - allocations);
  korvex_unload();
  korvex::lifecycle_reset_for_tests();
  korvex::reset_win32_caches();
  korvex::set_registration_for_tests(nullptr);
}

void BM_SteadyTick(benchmark::State& state) { steady_ticks(state, "korvex-bench-tick", &registration, false); }
BENCHMARK(BM_SteadyTick);

// What the loop of BM_SteadyTick spends outside the mod: the loader's clock and the game's key
// table flip, in the same world (the hook is not called). Its time is part of that figure.
void BM_SimulatedPlatformTickAlone(benchmark::State& state) {
  TickWorld world("korvex-bench-tick-alone");
  for (auto _ : state) {
    world.host.advance_ms(16);
    world.game.publish_keys();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SimulatedPlatformTickAlone);

void BM_ClosedMenuTick(benchmark::State& state) {
  steady_ticks(state, "korvex-bench-tick-menu", &registration_with_menu, true);
}
BENCHMARK(BM_ClosedMenuTick);

}  // namespace
