// Prints one FNV-1a 64 hash over the GLB files of 2560 presets (every type, knot, finish and
// pattern, with varied fits). Built standalone by compare-tie-bytes.sh with several compilers
// and for Windows, to show that the tie's bytes do not depend on the build.
#include <cstdio>
#include <cstdlib>
#include "framework-rt/src/log/fatal.h"
#include "mod/src/mesh/tie_glb.h"
using namespace neckties;
// The runtime's fatal path, for this standalone build.
namespace korvex {
[[noreturn]] void fatal(std::string_view m, SourcePlace) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data());
  std::abort();
}
}  // namespace korvex
static unsigned long long fnv(std::span<const uint8_t> b) {
  unsigned long long h = 0xcbf29ce484222325ull;
  for (auto x : b) {
    h ^= x;
    h *= 0x100000001b3ull;
  }
  return h;
}
int main() {
  unsigned long long all = 0xcbf29ce484222325ull;
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 8; ++k)
      for (int f = 0; f < 4; ++f)
        for (int p = 0; p < 10; ++p) {
          TiePreset pr = default_jason_preset();
          pr.type = (TieType)t;
          pr.knot_style = (KnotStyle)k;
          pr.finish = (Finish)f;
          pr.pattern = (Pattern)p;
          pr.width = 0.55f + 0.05f * t;
          pr.tilt = -20.0f + 3.0f * k;
          pr.offset_fwd = -4.0f + f;
          pr.knot = 0.7f + 0.07f * p;
          auto fab = fabric_for_preset(pr);
          auto g = tie_glb(pr, view_of(fab));
          all = (all ^ fnv(g.bytes())) * 0x100000001b3ull;
        }
  std::printf("%016llx\n", all);
}
