// The runtime's locks on words of its own (the log's, the action queue's), taken through the
// loader's lock and unlock services, and what happens when those fail.
//
// A free word reads 0 (the services work on a zeroed word and leave it zeroed when released).
//  - Without the services (an empty slot or an empty cell) the runtime spins on the word itself
//    (compare-exchange 0 -> 1), so the word still excludes.
//  - A word that stays held (its holder never let go, or the loader's unlock did not release it)
//    is waited for a bounded time only: a taker watches the word, sleeping 1 ms (the loader's
//    sleep) between rounds of reads, and when no holder has let go of it for kLockWaitRounds
//    rounds it goes without the lock (false). A busy word is not a stuck one: every release
//    starts the wait afresh. Once a word was found stuck, takers do not wait for it again until
//    it has been seen free or released.
// The wait itself is lock_wait.h's, which also serves the bus block's lock word.
// Safe from any thread. Nothing is allocated.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework-rt/src/host/lock_wait.h"

namespace korvex {

struct LockWord {
  std::uintptr_t word;  // the loader's (or, without its services, ours)
  LockWatch watch;
};

// True with the word held; false when it stayed held (the caller goes without it).
[[nodiscard]] bool take_lock(LockWord& lock);
void release_lock(LockWord& lock);

// Whether the last take found the word stuck (for the caller's one line about it).
inline bool lock_stuck(const LockWord& lock) { return lock.watch.stuck.load(std::memory_order_relaxed) != 0; }

}  // namespace korvex
