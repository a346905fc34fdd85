#include "framework-rt/src/host/link_lock.h"

#include "framework-rt/src/host/link.h"

namespace korvex {

namespace {

constexpr int kReadsPerRound = 1024;

LockFn service(Cell<LockFn> cell) { return cell != nullptr ? *cell : nullptr; }

bool word_free(const LockWord& lock) { return __atomic_load_n(&lock.word, __ATOMIC_ACQUIRE) == 0; }

// Waits until the word reads free, as long as its holders keep letting go of it. False when no
// one released it for the whole wait (at once when it was found stuck before and still is).
bool wait_free(LockWord& lock, const LinkTable& link) {
  if (word_free(lock)) {
    lock.stuck.store(0, std::memory_order_relaxed);
    return true;
  }
  if (lock.stuck.load(std::memory_order_relaxed) != 0) return false;
  const SleepFn sleep = link.sleep != nullptr ? *link.sleep : nullptr;
  std::uint32_t seen = lock.releases.load(std::memory_order_relaxed);
  for (int round = 0; round < kLockWaitRounds; ++round) {
    for (int i = 0; i < kReadsPerRound; ++i) {
      if (word_free(lock)) return true;
      if (const std::uint32_t now = lock.releases.load(std::memory_order_relaxed); now != seen) {
        seen = now;
        round = 0;  // someone let go: busy, not stuck
      }
      __builtin_ia32_pause();
    }
    if (sleep != nullptr) sleep(1);
  }
  lock.stuck.store(1, std::memory_order_relaxed);
  return false;
}

}  // namespace

bool take_lock(LockWord& lock) {
  const LinkTable& link = link_table();
  const LockFn take = service(link.lock);
  const bool ours = take == nullptr || service(link.unlock) == nullptr;
  for (;;) {
    if (!wait_free(lock, link)) return false;
    if (!ours) {
      // Free a moment ago: the loader's lock waits at most for a holder that is about to go.
      take(&lock.word);
      return true;
    }
    std::uintptr_t expected = 0;
    if (__atomic_compare_exchange_n(&lock.word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return true;
  }
}

void release_lock(LockWord& lock) {
  const LinkTable& link = link_table();
  const LockFn take = service(link.lock);
  const LockFn release = service(link.unlock);
  if (take == nullptr || release == nullptr)
    __atomic_store_n(&lock.word, 0, __ATOMIC_RELEASE);
  else
    release(&lock.word);
  lock.releases.fetch_add(1, std::memory_order_relaxed);
  lock.stuck.store(0, std::memory_order_relaxed);
}

}  // namespace korvex
