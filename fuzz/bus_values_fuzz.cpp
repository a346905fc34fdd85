// The bus value decoder on any bytes: what decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework-rt/src/engine/bus_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = korvex::bus::decode(std::span<const std::uint8_t>(data, size));
  if (decoded.is_error()) return 0;
  korvex::Vec<std::uint8_t> again;
  korvex::bus::encode(decoded.value(), again);
  if (again.size() != size || (size > 0 && std::memcmp(again.data(), data, size) != 0)) __builtin_trap();
  (void)korvex::bus::describe(decoded.value());
  return 0;
}
