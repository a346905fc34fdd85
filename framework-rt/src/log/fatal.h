// The fatal path: for faults the process cannot survive (a failed allocation, a broken
// invariant). Sends "korvex: FATAL: panicked at FILE:LINE:COL:\nMESSAGE\r\n" (cut to 511 bytes)
// to the debugger output and the open log file, then calls the host's abort. Never returns.
#pragma once

#include <cstddef>
#include <string_view>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace korvex {

// Where a fatal call was made. GCC's standard library has <source_location>; clang 14 with it
// does not, but has the builtins.
struct SourcePlace {
  const char* file;
  unsigned line;
  unsigned column;
#if defined(__cpp_lib_source_location)
  static constexpr SourcePlace current(std::source_location l = std::source_location::current()) {
    return SourcePlace{l.file_name(), static_cast<unsigned>(l.line()), static_cast<unsigned>(l.column())};
  }
#else
  static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                       unsigned column = __builtin_COLUMN()) {
    return SourcePlace{file, line, column};
  }
#endif
};

[[noreturn]] void fatal(std::string_view message, SourcePlace where = SourcePlace::current());

// The allocator's failure: "memory allocation of {} bytes failed".
[[noreturn]] void fatal_allocation(std::size_t bytes);

}  // namespace korvex
