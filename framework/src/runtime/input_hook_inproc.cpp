// In-process builds for Windows: the input hook as an ordinary function. It runs the tick entry,
// then calls the game's handler (link offset 24) with the arguments unchanged and returns its
// result. ELF builds use the same detour in assembly (framework-rt/src/host/input_hook_inproc.S),
// which keeps the arguments in its own frame instead of in saved registers.
#if !defined(__ELF__)
#include <cstdint>

#include "framework-rt/src/host/link.h"
#include "framework/src/runtime/lifecycle.h"

using GameInputHandler = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double,
                                           double, double);

extern "C" std::uint64_t korvex_input_hook(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                                           double x0, double x1, double x2, double x3) {
  korvex_tick_entry();
  const std::uint64_t handler = KORVEX_LINK.input_handler;
  if (handler == 0) return 0;
  return reinterpret_cast<GameInputHandler>(handler)(a, b, c, d, x0, x1, x2, x3);
}
#endif
