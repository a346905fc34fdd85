// The cost of the tie mod's frames with its menu open: a steady frame where nothing changes (the
// input driver reads both snapshots, the page logic gets nothing, the view is built and found
// unchanged, the game's 144 control actions are disabled), and a frame where Down moves the
// highlight (one korvex_set). One hook call per frame through the exports, with the simulated
// loader, game and movie player behind it; the game's own frame is not timed.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "mod/src/lib/scene_bridge.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/ui/movie_player.h"

namespace {

constexpr std::uint8_t kVkDown = 0x28;

struct OpenMenu {
  explicit OpenMenu(const char* name)
      : dir(std::filesystem::temp_directory_path() / name), fs((std::filesystem::remove_all(dir), dir)), game(&fs) {
    sim::HostOptions options;
    options.game_base = game.base();
    host = std::make_unique<sim::Host>(&KORVEX_LINK, &fs, options);
    game.set_local_player(game.spawn_ped(sim::PedOptions{}));
    game.set_notifications_ready(true);
    sim::Host::set_thread_id(1);
    for (int i = 0; i < 5; ++i) frame();
    korvex_queue_action("menu", 4);
    // Past the store's write of the root page's way and the hand-back of remembered values.
    for (int i = 0; i < 400; ++i) frame();
  }
  ~OpenMenu() {
    korvex_unload();
    korvex::lifecycle_reset_for_tests();
    korvex::reset_win32_caches();
    korvex::reset_input_for_tests();
    neckties::reset_scene_exports_for_tests();
  }
  bool open() const {
    korvex::Runtime* rt = korvex::lifecycle_runtime();
    return rt != nullptr && !rt->menus.empty() && rt->menus[0].state.open();
  }
  void frame(std::uint64_t ms = 16) {
    game.advance_frame();
    tick(ms);
  }
  // The hook call alone: the game's own frame (its user-interface thread, its key buffer) is not
  // the mod's cost.
  void tick(std::uint64_t ms = 16) {
    host->advance_ms(ms);
    benchmark::DoNotOptimize(korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0));
  }

  std::string dir;
  sim::SandboxFs fs;
  sim::Game game;
  std::unique_ptr<sim::Host> host;
};

void BM_MenuOpenSteadyFrame(benchmark::State& state) {
  OpenMenu m("korvex-bench-menu-steady");
  if (!m.open()) {
    state.SkipWithError("the menu did not open");
    return;
  }
  const auto allocations = m.host->allocations();
  const int sets = m.game.ui().call_count("root.korvex_set");
  for (auto _ : state) m.tick();
  state.counters["allocations"] = static_cast<double>(m.host->allocations() - allocations);
  state.counters["movie_calls"] = static_cast<double>(m.game.ui().call_count("root.korvex_set") - sets);
  state.counters["disabled"] = static_cast<double>(m.game.disabled_last_frame().size());
}
BENCHMARK(BM_MenuOpenSteadyFrame);

// Each iteration times the frame that reads Down pressed (the highlight moves, one korvex_set);
// the frame that reads it released follows untimed. Presses are 146 ms apart, so that none is a
// double read.
void BM_MenuHighlightMovesFrame(benchmark::State& state) {
  OpenMenu m("korvex-bench-menu-move");
  if (!m.open()) {
    state.SkipWithError("the menu did not open");
    return;
  }
  korvex::Runtime* rt = korvex::lifecycle_runtime();
  const std::uint32_t before = rt->menus[0].state.top().selected;
  std::uint64_t moves = 0;
  const int sets = m.game.ui().call_count("root.korvex_set");
  for (auto _ : state) {
    state.PauseTiming();
    m.game.set_key(kVkDown, true);
    m.game.advance_frame();
    state.ResumeTiming();
    m.tick(130);
    state.PauseTiming();
    m.game.set_key(kVkDown, false);
    m.game.advance_frame();
    m.tick(16);
    state.ResumeTiming();
    ++moves;
  }
  state.counters["sets_per_move"] =
      static_cast<double>(m.game.ui().call_count("root.korvex_set") - sets) / static_cast<double>(moves ? moves : 1);
  const std::uint32_t rows = static_cast<std::uint32_t>(rt->menus[0].state.top().rows.size());
  if (rt->menus[0].state.top().selected != (before + moves) % rows) state.SkipWithError("the highlight did not follow");
}
BENCHMARK(BM_MenuHighlightMovesFrame);

}  // namespace
