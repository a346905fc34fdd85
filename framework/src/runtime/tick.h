// One tick: the per-frame stages in their fixed order, run under the busy flag.
#pragma once

#include <cstdint>

namespace korvex {

struct Runtime;

void tick(Runtime& runtime, std::uint64_t now_ms);

}  // namespace korvex
