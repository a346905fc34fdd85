/*
 * Keeps timed callbacks in an unordered list; each run moves the due ones to a second list, sorts
 * them there and calls them. A wait is an ordinary entry whose callback polls and asks to be kept
 * until it finishes.
 */
#include "framework/src/schedule/scheduler.h"

#include <algorithm>

#include "framework-rt/src/log/log.h"

namespace korvex {

std::uint64_t Scheduler::schedule(std::uint64_t due, ScheduledCallback callback) {
  const std::uint64_t id = next_id_++;
  entries_.push_back(Entry{id, due, std::move(callback)});
  return id;
}

std::uint64_t Scheduler::wait_until(std::uint64_t now_ms, std::uint64_t deadline_ms, std::uint64_t interval_ms,
                                    WaitCondition condition, Error timeout_error, WaitContinuation continuation) {
  (void)now_ms;
  return schedule(0,
                  [deadline_ms, interval_ms, condition = std::move(condition), timeout = std::move(timeout_error),
                   continuation = std::move(continuation)](RunContext& ctx) -> Keep {
                    const bool holds = condition(ctx);
                    // The condition is tested before the deadline, so one that holds on a late
                    // tick still succeeds. With deadline 10000 and interval 1, a failed poll at
                    // 9999 asks for 10000, where another failure gives the timeout error.
                    if (!holds && ctx.now_ms < deadline_ms) return Keep::at(ctx.now_ms + interval_ms);
                    Status outcome = holds ? Status() : Status(timeout);
                    Status result = continuation(ctx, std::move(outcome));
                    if (result.is_error()) log("wait-until step failed: {}", result.error().display());
                    return Keep::stop();
                  });
}

void Scheduler::run(RunContext& ctx) {
  const std::uint64_t t = ctx.now_ms;
  running_.clear();
  for (std::size_t i = 0; i < entries_.size();) {
    if (entries_[i].due <= t) {
      running_.push_back(std::move(entries_[i]));
      // The last entry fills the gap, so `i` stays put to examine it next; the sort below makes
      // the order here irrelevant.
      if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
      entries_.pop_back();
    } else {
      ++i;
    }
  }
  if (running_.size() >= 2)
    std::sort(running_.begin(), running_.end(),
              [](const Entry& a, const Entry& b) { return a.due != b.due ? a.due < b.due : a.id < b.id; });
  // Callbacks may schedule more entries; those go to `entries_` and wait for a later tick.
  for (Entry& e : running_) {
    Keep k = e.callback(ctx);
    if (k.keep) {
      e.due = k.next_due;
      entries_.push_back(std::move(e));
    }
  }
  running_.clear();
}

}  // namespace korvex
