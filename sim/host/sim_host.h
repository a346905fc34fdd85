// The simulated mod loader: fills a copy's link table with the platform's services and keeps
// what a test or the simulator wants to see of them.
//
// Linux: allocation through malloc with counters and failure injection, files in a sandbox
// folder (see sandbox_fs.h), a virtual high-resolution clock that the caller advances, captured
// debugger output, thread identifiers that a thread may choose for itself. Windows: the real
// services of the process (kernel32), files under the output folder, the same virtual clock and
// capture. One loader is active per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework-rt/src/host/link.h"

namespace sim {

class SandboxFs;

struct HostOptions {
  std::uint64_t game_base = 0;
  std::uint64_t input_handler = 0;
  std::uint32_t game_timestamp = 0x6AF783D4;
  std::uint32_t mod_slot = 0;
  std::string embedded_config;        // copied into the table, cut at 4096 bytes (no NUL added past it)
  bool embedded_without_nul = false;  // fill all 4096 bytes with no terminating NUL
  bool ready = true;
  bool echo_debug = false;  // copy debugger lines to stderr
  std::uint64_t start_clock_us = 10'000'000;
  std::u16string game_exe;  // the game executable's path; empty for the sandbox's
};

class Host {
 public:
  Host(korvex::LinkTable* table, SandboxFs* fs, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* current();
  korvex::LinkTable& table() { return *table_; }
  // One loader serves several mods: fills another mod's table with the same services (shared
  // clock, files and allocator), its own slot word (index | count << 16) and no embedded
  // configuration, then sets its ready word.
  void attach(korvex::LinkTable* other, std::uint32_t mod_slot) const;
  SandboxFs* fs() { return fs_; }

  // The virtual clock, in microseconds.
  void advance_ms(std::uint64_t ms) { clock_us_.fetch_add(ms * 1000); }
  void set_clock_us(std::uint64_t us) { clock_us_.store(us); }
  std::uint64_t clock_us() const { return clock_us_.load(); }

  // The calling thread reports `id` as its identifier from now on.
  static void set_thread_id(std::uint32_t id);

  // Allocation counters and failure injection (fail the n-th allocation from now, 1-based).
  std::uint64_t allocations() const { return allocations_.load(); }
  std::uint64_t frees() const { return frees_.load(); }
  std::uint64_t allocated_bytes() const { return allocated_bytes_.load(); }  // asked for, in all
  void fail_allocation_after(std::uint64_t n) { fail_after_.store(n); }

  // The lock services failing: Missing leaves the two cells empty; UnlockKeepsHeld makes every
  // unlock from now on leave its word held (as a holder that never lets go would);
  // NextUnlockKeepsHeld only the next one (then the services work again).
  enum class LockService : std::uint8_t { Working, Missing, UnlockKeepsHeld, NextUnlockKeepsHeld };
  void set_lock_service(LockService service);
  // The words a failing unlock left held are let go at last (each reads 0 again); how many.
  int release_held_words();
  // Internal for the unlock cell: false when the word is to stay held.
  bool unlock_releases(std::uintptr_t* word);

  std::vector<std::string> debug_lines() const;
  bool aborted() const { return aborted_.load(); }
  // Called instead of the process abort when set (tests use it to leave via a jump).
  std::function<void()> on_abort;

  // Internals for the service cells.
  void* allocate(std::size_t n);
  void release(void* p);
  void* reallocate(void* p, std::size_t n);
  void debug(const char* text);
  void abort_now();

 private:
  korvex::LinkTable* table_;
  SandboxFs* fs_;
  HostOptions options_;
  void* cells_[32] = {};
  std::atomic<std::uint64_t> clock_us_;
  std::atomic<std::uint64_t> allocations_{0};
  std::atomic<std::uint64_t> frees_{0};
  std::atomic<std::uint64_t> allocated_bytes_{0};
  std::atomic<std::uint64_t> fail_after_{0};
  std::atomic<bool> aborted_{false};
  std::atomic<LockService> lock_service_{LockService::Working};
  void** lock_cells_[2] = {};  // the lock and unlock cells, emptied for LockService::Missing
  void* lock_functions_[2] = {};
  std::mutex held_mu_;
  std::vector<std::uintptr_t*> held_words_;
  mutable std::mutex debug_mu_;
  std::vector<std::string> debug_;
};

}  // namespace sim
