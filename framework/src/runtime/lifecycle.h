// The lifecycle of one loaded copy of the library: the exports the loader and the game call.
//
// Process-wide state: the link pointer, the accepted game table, the busy flag (one byte,
// atomic exchange to take, release store to clear; only its holder touches the runtime), the
// status (0 not started, 1 running, 2 stopped: a stopped copy never starts again) and the
// runtime state. `korvex_input_hook` runs one tick per call and always continues into the
// game's own handler (link offset 24).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The game table slot the loader may point at its game table.
extern const void* KORVEX_GAME_TABLE;

void korvex_early_init();
// 0 queued; -1 no such action; -2 stopped; -3 no valid link, or not started; -4 not UTF-8;
// -5 the action queue's lock stays held (nothing queued; the log says so once).
std::int32_t korvex_queue_action(const char* name, std::size_t length);
std::int32_t korvex_unload();
// The tick entry the input hook's assembly calls before jumping to the game's handler.
void korvex_tick_entry();
// The command entry other framework mods call on their own threads; its address is published
// in this copy's bus slot, its name is not exported. Request 3 queues the action `name`,
// request 8 stops this copy as `korvex_unload` does, any other calls the export `name`.
std::int32_t korvex_bus_command(std::uint32_t request, const std::uint8_t* name, std::uint64_t name_length,
                                const std::uint8_t* args, std::uint64_t args_length, std::uint8_t* out,
                                std::uint64_t capacity, std::uint64_t* out_length);
#if defined(KORVEX_INPROC)
// In-process builds: the hook as an ordinary function that forwards four integer and four
// floating-point arguments to the game's handler and returns its result.
std::uint64_t korvex_input_hook(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, double x0,
                                double x1, double x2, double x3);
#endif
}

namespace korvex {

struct Runtime;

enum class Status64 : std::uint64_t { NotStarted = 0, Running = 1, Stopped = 2 };

// Inspection for tests of the in-process build.
std::uint64_t lifecycle_status();
Runtime* lifecycle_runtime();
// Back to "not started" with no runtime: only between tests of the in-process build, while the
// game is still there (the runtime's menu movies are given back and the detour taken out).
void lifecycle_reset_for_tests();

}  // namespace korvex
