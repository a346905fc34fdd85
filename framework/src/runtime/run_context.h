// What every mod callback receives: access to the runtime and the tick's time.
#pragma once

#include <cstdint>

namespace korvex {

struct Runtime;

struct RunContext {
  Runtime& runtime;
  std::uint64_t now_ms;
};

}  // namespace korvex
