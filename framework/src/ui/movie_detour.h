// The detour on the game's per-movie advance function, so that queued movie operations are
// carried out on the game's user-interface thread.
//
// Installed once per game (at the first successful load). The target's first 18 bytes decide:
//  - the expected prologue of the measured build: the five moved bytes (push rsi; sub rsp, 0x30)
//    are replayed from the detour page, which then jumps back to the target plus 5;
//  - a relative jump (0xE9) followed by the expected 13-byte tail: another program hooked it
//    first, and the framework chains behind that jump (continues where it leads);
//  - anything else: the detour stays off and movie calls are made directly.
// The page (4096 bytes, reserved read-write within +-2 GiB of the target, tried in 64 KiB steps
// around it up to 0x6FFF0000 bytes away) holds at its start an absolute jump to the handler,
// 16 bytes further the continuation, 0xCC between; it is made execute-read and the instruction
// cache flushed. The target's first 8 bytes are then exchanged atomically, under
// execute-read-write protection, for a relative jump to the page and the three bytes that
// followed the five overwritten ones; protection is restored and the cache flushed.
//
// Needs a valid link and the memory functions (VirtualAlloc, VirtualProtect,
// FlushInstructionCache, GetCurrentProcess). Home thread only; the handler runs on any thread.
#pragma once

#include <cstdint>
#include <span>

namespace korvex {

enum class Prologue : std::uint8_t { Expected, ForeignJump, Unknown };
// Classifies the advance function's first 18 bytes.
Prologue classify_prologue(std::span<const std::uint8_t, 18> bytes);

inline constexpr std::size_t kDetourPageSize = 4096;
inline constexpr std::size_t kDetourContinuation = 16;  // offset of the continuation in the page
inline constexpr std::uint32_t kDetourStep = 0x10000;

// Writes the page: an absolute jump to `handler` at 0, the continuation at 16 (for Expected:
// the five moved bytes then an absolute jump to `resume`; for ForeignJump: an absolute jump to
// `resume`), 0xCC everywhere else.
void write_detour_page(std::span<std::uint8_t, kDetourPageSize> page, std::uintptr_t handler, Prologue kind,
                       std::uintptr_t resume);
// The 8 bytes the target gets: a relative jump from `target` to `page`, then bytes 5 to 7 of
// `original` (little-endian words). `page` must lie within +-2 GiB of the target.
std::uint64_t patched_word(std::uintptr_t target, std::uintptr_t page, std::uint64_t original);

enum class DetourState : std::uint8_t { NotTried, Installed, GivenUp };
// Installs the detour on the current game's advance function unless it was tried for this game.
DetourState install_movie_detour();
DetourState movie_detour_state();
// Where the detour page is (0 when none).
std::uintptr_t movie_detour_page();
// Takes the detour out when the framework unloads, so that the game never jumps into a library
// that is gone: the page's first jump is pointed at its own continuation, the target gets its
// original 8 bytes back when it still holds the framework's (a later hook on top keeps the page
// as a pass-through), and the call waits up to a second for the handler to be left. The next
// load tries afresh.
void remove_movie_detour();
// Tests: forget the detour (the patched game is gone with its test).
void reset_movie_detour_for_tests();

}  // namespace korvex
