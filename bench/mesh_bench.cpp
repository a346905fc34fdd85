// Cost of rebuilding the largest tie (wide power tie, eldredge knot: 1612 vertices): the
// procedural fabric, the mesh, the GLB file, the mesh built into its file (a look change that
// keeps the fabric), and all of it together (a look change that also changes the fabric).
#include <benchmark/benchmark.h>

#include "mod/src/mesh/glb.h"
#include "mod/src/mesh/tie_glb.h"

namespace {

using namespace neckties;

TiePreset largest(Pattern pattern) {
  TiePreset p = default_jason_preset();
  set_type(p, static_cast<std::uint32_t>(TieType::WidePower));
  p.knot_style = KnotStyle::Eldredge;
  p.pattern = pattern;
  p.finish = Finish::Wool;
  p.width = 1.35f;
  p.tilt = 7.0f;
  return p;
}

void BM_Fabric(benchmark::State& state) {
  TiePreset p = largest(static_cast<Pattern>(state.range(0)));
  for (auto _ : state) {
    FabricTexture f = build_procedural_fabric(p.pattern, p.finish, p.primary_rgb, p.accent_rgb);
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.SetLabel(std::string(identifier(p.pattern)));
}
BENCHMARK(BM_Fabric)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

void BM_Mesh(benchmark::State& state) {
  TiePreset p = largest(Pattern::Paisley);
  FabricTexture f = fabric_for_preset(p);
  for (auto _ : state) {
    TieMesh m = build_tie_mesh(p, view_of(f));
    benchmark::DoNotOptimize(m.positions.data());
  }
}
BENCHMARK(BM_Mesh)->Unit(benchmark::kMicrosecond);

void BM_Glb(benchmark::State& state) {
  TiePreset p = largest(Pattern::Paisley);
  FabricTexture f = fabric_for_preset(p);
  TieMesh m = build_tie_mesh(p, view_of(f));
  for (auto _ : state) {
    GlbBytes g = encode_glb(m);
    benchmark::DoNotOptimize(g.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(encode_glb(m).size()));
}
BENCHMARK(BM_Glb)->Unit(benchmark::kMicrosecond);

// A look change that keeps the fabric (the slot's texture is reused): the mesh written straight
// into the file, and the file finished around it.
void BM_TieGlb(benchmark::State& state) {
  TiePreset p = largest(Pattern::Paisley);
  FabricTexture f = fabric_for_preset(p);
  for (auto _ : state) {
    GlbFile g = tie_glb(p, view_of(f));
    benchmark::DoNotOptimize(g.data());
  }
}
BENCHMARK(BM_TieGlb)->Unit(benchmark::kMicrosecond);

// A look change that also changes the fabric: everything from the preset to the file.
void BM_Rebuild(benchmark::State& state) {
  TiePreset p = largest(static_cast<Pattern>(state.range(0)));
  for (auto _ : state) {
    FabricTexture f = fabric_for_preset(p);
    GlbFile g = tie_glb(p, view_of(f));
    benchmark::DoNotOptimize(g.data());
  }
  state.SetLabel(std::string(identifier(p.pattern)));
}
BENCHMARK(BM_Rebuild)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

}  // namespace

#include <malloc.h>

#include <cstdlib>

namespace {
// A game keeps its heap: without this glibc hands the freed pages back after every rebuild and
// the benchmark would mostly measure page faults. KORVEX_BENCH_MALLOC_TRIM=1 keeps glibc's default.
[[maybe_unused]] const int kKeepHeap = [] {
  const char* keep = std::getenv("KORVEX_BENCH_MALLOC_TRIM");
  if (keep == nullptr || keep[0] != '1') {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
  }
  return 0;
}();
}  // namespace
