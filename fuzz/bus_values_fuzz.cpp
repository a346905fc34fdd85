// The bus value decoder on any bytes: what decodes encodes to bytes that decode to the same
// values again (a boolean's non-zero byte is written back as 1, so the first encoding is the
// fixed point, not the input).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework-rt/src/engine/bus_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = korvex::bus::decode(std::span<const std::uint8_t>(data, size));
  if (decoded.is_error()) return 0;
  korvex::Vec<std::uint8_t> once;
  korvex::bus::encode(decoded.value(), once);
  if (once.size() != size) __builtin_trap();
  auto again = korvex::bus::decode(once);
  if (again.is_error()) __builtin_trap();
  korvex::Vec<std::uint8_t> twice;
  korvex::bus::encode(again.value(), twice);
  if (twice != once || korvex::bus::describe(again.value()) != korvex::bus::describe(decoded.value())) __builtin_trap();
  return 0;
}
