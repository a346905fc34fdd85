// The process-wide cross-thread action queue: names pushed from any thread, drained by the
// home thread's tick. Guarded by its own lock word and a one-byte flag set after every push,
// so that a tick with nothing queued never takes the lock. Lock order: queue lock, then log. A
// lock that stays held (link_lock.h) refuses pushes and leaves the queued names for a later tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "framework/src/registry/actions.h"

namespace korvex {

enum class QueuePush : std::uint8_t {
  Queued,
  Closed,    // the copy stopped: nothing is queued any more
  LockHeld,  // the queue's lock stayed held (logged once): not queued
};
QueuePush queue_push(std::string_view name);
// At unload: frees the list (unless its lock stays held) and refuses every later push.
void queue_close();
// Tick step: exchanges the flag with 0; when it was set, moves every known name's index into
// `presses` and logs "no action `{}` to run" for each unknown one.
// The flag is looked at inline before it is taken: a tick with nothing queued pays no locked
// exchange and no call.
namespace queued_flag {
extern constinit std::atomic<std::uint8_t> g_flag;  // set after every push
}  // namespace queued_flag
void queue_drain_queued(const ActionRegistry& actions, PressSet& presses);
inline void queue_drain(const ActionRegistry& actions, PressSet& presses) {
  if (queued_flag::g_flag.load(std::memory_order_relaxed) == 0) return;
  queue_drain_queued(actions, presses);
}
void queue_reset_for_tests();

bool valid_utf8(std::string_view bytes);

}  // namespace korvex
