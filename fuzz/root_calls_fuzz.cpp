// menu.txt lines on arbitrary bytes: a line that reads back writes back to the same line's
// values (what the movie generator's replay relies on).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/ui/root_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto call = sim::parse_root_call(line);
  if (!call) return 0;
  auto again = sim::parse_root_call(sim::format_root_call(*call));
  if (!again || again->movie != call->movie || again->path != call->path || again->values.size() != call->values.size())
    __builtin_trap();
  for (std::size_t i = 0; i < call->values.size(); ++i) {
    const sim::MovieArgValue& a = call->values[i];
    const sim::MovieArgValue& b = again->values[i];
    // NaN is the one value not equal to itself.
    if (!(a == b) && !(a.kind == sim::MovieArgValue::Num && a.num != a.num && b.num != b.num)) __builtin_trap();
  }
  return 0;
}
