// How fast the processor this runs on works now: a fixed chain of dependent additions, timed in
// slices after a warm-up, and the median slice printed in microseconds. tools/bench.sh runs it on
// every processor it may use and times its benchmarks on the fastest: on a shared virtual machine
// some processors run at a lower clock or share their core with other work, for seconds at a time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

double slice_us(std::uint64_t adds) {
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t x = 0;
  for (std::uint64_t i = 0; i < adds; ++i) {
    x += i;
    asm volatile("" : "+r"(x));  // one dependent addition per step, not folded away
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main() {
  constexpr std::uint64_t kAdds = 4'000'000;     // a few milliseconds a slice
  for (int i = 0; i < 40; ++i) slice_us(kAdds);  // wakes the processor to its working clock
  double slices[9];
  for (double& s : slices) s = slice_us(kAdds);
  std::sort(slices, slices + 9);
  std::printf("%.0f\n", slices[4]);
  return 0;
}
