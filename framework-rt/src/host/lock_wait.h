// The bounded wait for a lock word the loader's lock service takes: the runtime's own words
// (link_lock.h) and the bus block's, shared with other mods (bus_block.h). The taker keeps a
// `LockWatch` in its own memory: this copy's releases of the word (a waiter's sign of progress)
// and whether the word was found stuck. A free word reads 0. A taker watches the word, sleeping
// 1 ms between rounds of reads; when the word never read free and no release of this copy's
// came for kLockWaitRounds rounds, it is stuck, and later waits give up at once until the word
// is seen free or released. Safe from any thread; allocates nothing; needs no link table.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework-rt/src/host/link.h"

namespace korvex {

// What a taker knows of a word: this copy's releases of it and whether it was found stuck.
struct LockWatch {
  std::atomic<std::uint32_t> releases;  // counts every release: a waiter's sign of progress
  std::atomic<std::uint8_t> stuck;      // found held for the whole wait, not seen free since
};

inline constexpr int kLockWaitRounds = 100;

// The bounded wait alone: true once `word` reads free (0), false when no release of this copy's
// came and the word never read free for the whole wait (at once when it was found stuck before
// and still is held). `sleep` may be null (the rounds then only spin).
[[nodiscard]] bool wait_until_free(const std::uintptr_t& word, LockWatch& watch, SleepFn sleep);
// Called after every release of the word: waiters see progress, and it is no longer stuck.
void note_release(LockWatch& watch);

}  // namespace korvex
