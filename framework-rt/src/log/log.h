// The log: one sink for everything the runtime and the mod report.
//
// Lines go to the open log file as "[{:>6}.{:03}] {}\r\n" (seconds and milliseconds since the
// log opened), flushed one by one, and to the debugger output as "korvex: " plus the line with
// NUL bytes removed. A failed or short write closes the file for the rest of the run; a line the
// disk took only part of is cut off again first (when a cutter is set), so the file never ends
// in a torn line. Safe from
// any thread: the log lock (a link-table lock word) guards the file; the debugger copy is sent
// outside it. Logging never takes the busy flag or the action queue lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework-rt/src/log/format.h"

namespace korvex {

// Opens `path` (a NUL-free UTF-16 path, created anew) as the log file and restarts the clock;
// with an empty path only closes the previous file. Returns whether a file is now open.
bool open_log(std::u16string_view path);
bool log_file_open();

// Cuts an open file back to `size` bytes; false when it cannot. The log has no file functions
// of its own beyond the link table's: the framework sets one found in the system's modules.
using LogFileCutter = bool (*)(void* file, std::uint64_t size);
void set_log_file_cutter(LogFileCutter cutter);

void log_line(std::string_view text);

template <class... Args>
void log(std::string_view tmpl, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    log_line(tmpl);
  } else {
    log_line(format(tmpl, args...));
  }
}

// The line as it is written to the file, without the trailing CR LF, for `elapsed_ms`.
void format_log_line(String& out, std::uint64_t elapsed_ms, std::string_view text);

// Process-wide log state, reset between test cases of the in-process build.
void reset_log_for_tests();

}  // namespace korvex
