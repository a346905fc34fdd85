// Initialisation of a running copy (from the hook or early) and its end at unload.
#pragma once

#include <cstdint>

namespace korvex {

struct Runtime;

// Runs the start-up steps in order; returns the runtime state, or null for "stopped" (invalid
// link, or `korvex.enabled = false`).
Runtime* initialise(bool from_hook, std::uint32_t thread);

// Unload steps after the "unloading" line: unload hooks in registration order, then undoing
// what the runtime changed in the game and in shared memory.
void shutdown(Runtime& runtime, std::uint64_t now_ms);

void destroy_runtime(Runtime* runtime);

}  // namespace korvex
