// The scheduler: timed callbacks run once per tick on the home thread.
//
// Each entry has an id (1, 2, ... never reused) and a due time in ms; a run at time t takes
// every entry due at or before t, runs them ordered by due time then id, and puts back those
// that ask to keep with the due time they return. Entries scheduled during a run wait for a
// later tick. `wait_until` builds a polling step with a deadline and a continuation on top.
#pragma once

#include <cstdint>
#include <functional>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

struct Keep {
  bool keep;
  std::uint64_t next_due;  // read only with keep
  static Keep stop() { return {false, 0}; }
  static Keep at(std::uint64_t due) { return {true, due}; }
};

using ScheduledCallback = std::function<Keep(RunContext&)>;
using WaitCondition = std::function<bool(RunContext&)>;
// Receives success, or the timeout's error when the deadline passed first.
using WaitContinuation = std::function<Status(RunContext&, Status outcome)>;

class Scheduler {
 public:
  std::uint64_t schedule(std::uint64_t due, ScheduledCallback callback);

  // Polls `condition` from the next tick on, every `interval_ms`, until it holds or `deadline_ms`
  // has passed; then calls `continuation` once with ok or `timeout_error`. A continuation's error
  // is logged as "wait-until step failed: {}".
  std::uint64_t wait_until(std::uint64_t now_ms, std::uint64_t deadline_ms, std::uint64_t interval_ms,
                           WaitCondition condition, Error timeout_error, WaitContinuation continuation);

  void run(RunContext& ctx);

  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::uint64_t id;
    std::uint64_t due;
    ScheduledCallback callback;
  };
  Vec<Entry> entries_;
  Vec<Entry> running_;  // reused between runs so that a steady tick allocates nothing
  std::uint64_t next_id_ = 1;
};

// The deadline and polling interval of the game waits used by the mod.
inline constexpr std::uint64_t kWaitDeadlineMs = 10000;
inline constexpr std::uint64_t kWaitIntervalMs = 1;

}  // namespace korvex
