// The cost of a tick with the tie mod's menu open: nothing changing (no movie call at all), and
// the highlight moving (one "root.korvex_set" queued for the game's user-interface thread).
// The simulated loader, game, movie player and system modules are behind the exports, as the
// game has them; the game's frames (its user-interface thread) run outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/sim_world.h"
#include "framework/src/game/win32.h"
#include "framework/src/menu_driver/movie_driver.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/host/system_modules.h"
#include "sim/ui/movie_player.h"

namespace {

constexpr std::uint8_t kVkDown = 0x28;

struct MenuOpen {
  explicit MenuOpen(const std::string& name)
      : dir((std::filesystem::temp_directory_path() / name).string()),
        fs(make_dir(dir)),
        system(sim::install_system_modules()),
        game(&fs),
        host(&KORVEX_LINK, &fs, bench::options_for(game)) {
    korvex::reset_win32_caches();
    korvex::reset_movie_detour_for_tests();
    game.set_local_player(game.spawn_ped(sim::PedOptions{}));
    game.set_notifications_ready(true);
    sim::Host::set_thread_id(1);
    frames(4);
    korvex_queue_action("menu", 4);
    frames(10);
    // Opening the menu remembers its way ("nav." in the store), which the store writes once it
    // has been quiet for a second: that write belongs to the opening, not to a steady frame.
    for (int i = 0; i < 200 && korvex::lifecycle_runtime()->store.dirty(); ++i) frames(1);
  }
  ~MenuOpen() {
    korvex_unload();
    korvex::lifecycle_reset_for_tests();
    korvex::movie_queue::reset_for_tests();
    korvex::reset_movie_detour_for_tests();
    korvex::reset_win32_caches();
  }
  static const std::string& make_dir(const std::string& d) {
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      game.advance_frame();
      host.advance_ms(16);
      korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
    }
  }
  std::string dir;
  sim::SandboxFs fs;
  std::unique_ptr<sim::SystemModules> system;
  sim::Game game;
  sim::Host host;
};

void BM_MenuOpenSteadyTick(benchmark::State& state) {
  MenuOpen m("korvex-bench-menu-steady");
  const int calls = m.game.ui().call_count("root.korvex_set");
  const auto allocations = m.host.allocations();
  for (auto _ : state) {
    m.host.advance_ms(16);
    benchmark::DoNotOptimize(korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0));
  }
  state.counters["allocations"] = static_cast<double>(m.host.allocations() - allocations);
  state.counters["movie_calls"] = m.game.ui().call_count("root.korvex_set") - calls;
}
BENCHMARK(BM_MenuOpenSteadyTick);

// The movie driver's own share of a steady frame: building the view and comparing it.
void BM_MenuOpenSteadyMovieStage(benchmark::State& state) {
  MenuOpen m("korvex-bench-menu-stage");
  korvex::RunContext ctx{*korvex::lifecycle_runtime(), m.host.clock_us() / 1000};
  const auto allocations = m.host.allocations();
  for (auto _ : state) korvex::menu_movie_stage(ctx);
  state.counters["allocations"] = static_cast<double>(m.host.allocations() - allocations);
}
BENCHMARK(BM_MenuOpenSteadyMovieStage);

void BM_MenuHighlightMoveTick(benchmark::State& state) {
  MenuOpen m("korvex-bench-menu-move");
  const int first_ = m.game.ui().call_count("root.korvex_set");
  std::uint64_t queued = 0;
  for (auto _ : state) {
    m.game.set_key(kVkDown, true);
    m.game.publish_keys();
    m.host.advance_ms(16);
    benchmark::DoNotOptimize(korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0));  // the Down press: one call queued
    state.PauseTiming();
    m.game.set_key(kVkDown, false);
    m.host.advance_ms(200);  // presses far enough apart to count as two
    m.frames(1);             // the user-interface thread takes the call; the key goes up
    ++queued;
    state.ResumeTiming();
  }
  state.counters["set_calls_per_move"] =
      static_cast<double>(m.game.ui().call_count("root.korvex_set") - first_) / static_cast<double>(queued);
}
BENCHMARK(BM_MenuHighlightMoveTick);

}  // namespace
