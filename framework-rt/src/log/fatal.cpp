/*
 * Builds the fatal message in stack buffers and ends the process. fatal_allocation only words its
 * message and hands it to fatal, which sends the text out before it aborts.
 */
#include "framework-rt/src/log/fatal.h"

#include <charconv>

#include "framework-rt/src/host/link.h"

namespace korvex {

void fatal_write_locked(std::string_view text);

namespace {

// Appends into a fixed buffer without allocating: the allocator may be what failed.
struct FixedText {
  char data[512];
  std::size_t size = 0;
  void append(std::string_view s) {
    for (char c : s) {
      // Text past 511 bytes is dropped silently, which leaves the last byte for the terminator.
      if (size >= sizeof data - 1) return;
      data[size++] = c;
    }
  }
  void append_number(std::uint64_t v) {
    // A 64-bit number has at most 20 digits, so to_chars cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    append(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }
};

std::string_view file_name_of(const char* path) { return path ? std::string_view(path) : std::string_view(); }

}  // namespace

void fatal(std::string_view message, SourcePlace where) {
  FixedText t;
  t.append("korvex: FATAL: panicked at ");
  t.append(file_name_of(where.file));
  t.append(":");
  t.append_number(where.line);
  t.append(":");
  t.append_number(where.column);
  t.append(":\n");
  t.append(message);
  t.append("\r\n");
  t.data[t.size] = '\0';  // cut at 511 bytes, NUL-terminated
  const LinkTable& link = link_table();
  if (link.debug_out != nullptr) (*link.debug_out)(t.data);
  fatal_write_locked(std::string_view(t.data, t.size));
  if (link.abort != nullptr) (*link.abort)();
  // Reached when there is no abort slot or the call returns; the function must not return.
  __builtin_trap();
}

void fatal_allocation(std::size_t bytes) {
  // put has no bounds check; the longest message is 21 + 20 + 13 = 54 bytes, so longer wording
  // must still fit 80.
  char buf[80];
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    for (char c : s) buf[n++] = c;
  };
  put("memory allocation of ");
  auto r = std::to_chars(buf + n, buf + sizeof buf, static_cast<std::uint64_t>(bytes));
  n = static_cast<std::size_t>(r.ptr - buf);
  put(" bytes failed");
  fatal(std::string_view(buf, n));
}

}  // namespace korvex
