// The cost of one steady frame of the tie mod with both ties worn: the player's tie and a bound
// NPC's, registered once, anchored, and submitted with the view every frame, with 0 to 125 other
// peds standing 5 to 30 m from the player. One hook call through the exports, with the simulated
// loader, game and scene service behind it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "bench/sim_world.h"
#include "framework/src/game/win32.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "mod/src/lib/npc.h"
#include "mod/src/lib/scene_bridge.h"
#include "mod/src/lib/wardrobe.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/scene_module.h"
#include "sim/host/sim_host.h"
#include "sim/scene3d/scene3d.h"

namespace {

// The frames before the measured ones (start, registration, binding), outside the benchmark
// function so that instruction counts of its loop (bench/callgrind_count.py) leave them out.
[[gnu::noinline]] void warm_frames(sim::Game& game, sim::Host& host, int n) {
  for (int i = 0; i < n; ++i) {
    game.advance_frame();
    host.advance_ms(16);
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
  }
}

// The world of a steady frame: the player and a bound NPC with their ties drawn, `crowd` other
// peds standing around; null (and the benchmark skipped with the reason) when it did not start.
struct FrameWorld {
  explicit FrameWorld(int crowd)
      : fs(bench::fresh_folder("korvex-bench-frame")), game(&fs), host(&KORVEX_LINK, &fs, bench::options_for(game)) {
    fs.write_text("mods/korvex-neckties/settings.toml", "[mod]\njason_enabled = \"true\"\n");
    game.set_local_player(game.spawn_ped(sim::PedOptions{}));
    game.spawn_ped(sim::PedOptions{.position = {0, 3, 0}});
    for (int i = 0; i < crowd; ++i) {
      // A ring of rings, 5 to 30 m out, the same every run.
      const float angle = 2.399963f * static_cast<float>(i);  // the golden angle
      const float radius = 5.0f + 25.0f * static_cast<float>(i % 25) / 24.0f;
      game.spawn_ped(sim::PedOptions{.position = {radius * std::cos(angle), radius * std::sin(angle), 0}});
    }
    game.set_notifications_ready(true);
    sim::Host::set_thread_id(1);
  }
  ~FrameWorld() {
    korvex_unload();
    korvex::lifecycle_reset_for_tests();
    korvex::reset_win32_caches();
    neckties::reset_scene_exports_for_tests();
    korvex::scene3d::reset();
  }
  // Starts the mod, binds the NPC and draws both ties; the reason when that failed.
  const char* start() {
    warm_frames(game, host, 5);
    neckties::ModState* mod = neckties::running_mod_state();
    korvex::Runtime* rt = korvex::lifecycle_runtime();
    if (mod == nullptr || rt == nullptr) return "the mod did not start";
    korvex::RunContext ctx{*rt, host.clock_us() / 1000};
    if (neckties::bind_nearest(ctx, *mod).is_error()) return "no NPC to bind";
    warm_frames(game, host, 5);
    if (korvex::scene3d::last_instances().size() != 2) return "both ties are not drawn";
    return nullptr;
  }

  sim::SandboxFs fs;
  sim::Game game;
  sim::SceneModule scene;
  sim::Host host;
};

void BM_SteadyFrameBothTies(benchmark::State& state) {
  FrameWorld world(static_cast<int>(state.range(0)));
  if (const char* why = world.start()) {
    state.SkipWithError(why);
    return;
  }
  const auto allocations = world.host.allocations();
  for (auto _ : state) {
    world.game.advance_frame();
    world.host.advance_ms(16);
    benchmark::DoNotOptimize(korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0));
  }
  state.counters["allocations"] = static_cast<double>(world.host.allocations() - allocations);
  state.counters["instances"] = static_cast<double>(korvex::scene3d::last_instances().size());
}
BENCHMARK(BM_SteadyFrameBothTies)->ArgName("peds")->Arg(0)->Arg(32)->Arg(64)->Arg(125);

// What the loop above spends outside the mod: the simulated game's own frame and the loader's
// clock, in the same world (the hook is not called). Its time is part of the figure above.
void BM_SimulatedGameFrameAlone(benchmark::State& state) {
  FrameWorld world(static_cast<int>(state.range(0)));
  if (const char* why = world.start()) {
    state.SkipWithError(why);
    return;
  }
  for (auto _ : state) {
    world.game.advance_frame();
    world.host.advance_ms(16);
  }
}
BENCHMARK(BM_SimulatedGameFrameAlone)->ArgName("peds")->Arg(0)->Arg(125);

}  // namespace
