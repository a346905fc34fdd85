#include "framework-rt/src/log/log.h"

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/link_lock.h"

namespace korvex {
namespace {

struct LogState {
  LockWord lock;
  // Lines that went only to the debugger because the lock stayed held (told in the file later).
  std::atomic<std::uint32_t> unfiled;
  void* file;
  bool open;
  std::uint64_t start_ms;
  std::uint64_t size;  // bytes of whole lines in the file
  LogFileCutter cutter;
};
constinit LogState g_log = {{}, {0}, nullptr, false, 0, 0, nullptr};

// The log's lock, or (when it stays held) none: the file is then left alone.
class LogLock {
 public:
  explicit LogLock(const LinkTable&) : held_(take_lock(g_log.lock)) {}
  ~LogLock() {
    if (held_) release_lock(g_log.lock);
  }
  bool held() const { return held_; }

 private:
  bool held_;
};

void close_file_locked(const LinkTable& link) {
  if (g_log.open && link.close_handle != nullptr) (*link.close_handle)(g_log.file);
  g_log.open = false;
  g_log.file = nullptr;
}

void send_to_debugger(const LinkTable& link, std::string_view line) {
  if (link.debug_out == nullptr) return;
  String copy;
  copy.reserve(line.size() + 9);
  copy.append("korvex: ");
  for (char c : line)
    if (c != '\0') copy.push_back(c);
  (*link.debug_out)(copy.c_str());
}

}  // namespace

void format_log_line(String& out, std::uint64_t elapsed_ms, std::string_view text) {
  format_to(out, "[{:>6}.{:03}] {}", elapsed_ms / 1000, elapsed_ms % 1000, text);
}

bool open_log(std::u16string_view path) {
  const LinkTable& link = link_table();
  LogLock lock(link);
  if (!lock.held()) return false;
  g_log.start_ms = now_ms(link);
  if (path.empty()) {
    close_file_locked(link);
    return false;
  }
  if (link.create_file == nullptr) return g_log.open;
  U16String z(path.data(), path.size());
  void* h = (*link.create_file)(z.c_str(), kGenericWrite, kShareAll, nullptr, kCreateAlways, kAttributeNormal, nullptr);
  if (handle_ok(h)) {
    close_file_locked(link);
    g_log.file = h;
    g_log.open = true;
    g_log.size = 0;
  }
  return g_log.open;
}

bool log_file_open() { return g_log.open; }

void set_log_file_cutter(LogFileCutter cutter) {
  const LinkTable& link = link_table();
  LogLock lock(link);
  if (lock.held()) g_log.cutter = cutter;
}

namespace {

// Writes one whole line to the open file (under the lock); a failed write closes the file.
void write_locked(const LinkTable& link, const String& line) {
  if (!g_log.open) return;
  std::uint32_t written = 0;
  const auto size = static_cast<std::uint32_t>(line.size());
  const bool ok = link.write_file != nullptr &&
                  (*link.write_file)(g_log.file, line.data(), size, &written, nullptr) != 0 && written == size;
  if (ok) {
    g_log.size += size;
    if (link.flush_file != nullptr) (*link.flush_file)(g_log.file);
  } else {
    // Part of the line may have reached the disk: cut it off, so the file ends whole.
    if (written != 0 && g_log.cutter != nullptr) g_log.cutter(g_log.file, g_log.size);
    close_file_locked(link);
  }
}

String timestamped(const LinkTable& link, std::string_view text) {
  String line;
  line.reserve(text.size() + 24);
  const std::uint64_t now = now_ms(link);
  const std::uint64_t elapsed = now > g_log.start_ms ? now - g_log.start_ms : 0;
  format_log_line(line, elapsed, text);
  line.append("\r\n");
  return line;
}

}  // namespace

void log_line(std::string_view text) {
  const LinkTable& link = link_table();
  String line;
  {
    LogLock lock(link);
    line = timestamped(link, text);
    if (lock.held()) {
      if (const std::uint32_t unfiled = g_log.unfiled.exchange(0, std::memory_order_relaxed); unfiled != 0)
        write_locked(link, timestamped(link, format("log: {} line(s) went only to the debugger while the log's lock "
                                                    "stayed held",
                                                    unfiled)));
      write_locked(link, line);
    } else if (g_log.unfiled.fetch_add(1, std::memory_order_relaxed) == 0) {
      send_to_debugger(link, timestamped(link, "log: the log's lock stays held; lines go only to the debugger until "
                                               "it comes free"));
    }
  }
  send_to_debugger(link, line);
}

void reset_log_for_tests() {
  const LinkTable& link = link_table();
  close_file_locked(link);
  g_log.lock.word = 0;
  g_log.lock.watch.stuck.store(0);
  g_log.unfiled.store(0);
  g_log.start_ms = 0;
  g_log.size = 0;
  g_log.cutter = nullptr;
}

// The fatal path's file write happens here, where the log state lives.
void fatal_write_locked(std::string_view text) {
  const LinkTable& link = link_table();
  LogLock lock(link);
  if (!lock.held() || !g_log.open || link.write_file == nullptr) return;
  std::uint32_t written = 0;
  (*link.write_file)(g_log.file, text.data(), static_cast<std::uint32_t>(text.size()), &written, nullptr);
  if (link.flush_file != nullptr) (*link.flush_file)(g_log.file);
}

}  // namespace korvex
