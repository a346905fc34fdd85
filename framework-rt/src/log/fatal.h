// The fatal path: for faults the process cannot survive (a failed allocation, a broken
// invariant). Sends "korvex: FATAL: panicked at FILE:LINE:COL:\nMESSAGE\r\n" (cut to 511 bytes)
// to the debugger output and the open log file, then calls the host's abort. Never returns.
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

namespace korvex {

[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// The allocator's failure: "memory allocation of {} bytes failed".
[[noreturn]] void fatal_allocation(std::size_t bytes);

}  // namespace korvex
