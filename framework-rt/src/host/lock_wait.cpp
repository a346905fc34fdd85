#include "framework-rt/src/host/lock_wait.h"

namespace korvex {

namespace {

constexpr int kReadsPerRound = 1024;

bool word_free(const std::uintptr_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE) == 0; }

}  // namespace

// Waits until the word reads free, as long as this copy's holders keep letting go of it.
bool wait_until_free(const std::uintptr_t& word, LockWatch& watch, SleepFn sleep) {
  if (word_free(word)) {
    watch.stuck.store(0, std::memory_order_relaxed);
    return true;
  }
  if (watch.stuck.load(std::memory_order_relaxed) != 0) return false;
  std::uint32_t seen = watch.releases.load(std::memory_order_relaxed);
  for (int round = 0; round < kLockWaitRounds; ++round) {
    for (int i = 0; i < kReadsPerRound; ++i) {
      if (word_free(word)) return true;
      if (const std::uint32_t now = watch.releases.load(std::memory_order_relaxed); now != seen) {
        seen = now;
        round = 0;  // someone let go: busy, not stuck
      }
      __builtin_ia32_pause();
    }
    if (sleep != nullptr) sleep(1);
  }
  watch.stuck.store(1, std::memory_order_relaxed);
  return false;
}

void note_release(LockWatch& watch) {
  watch.releases.fetch_add(1, std::memory_order_relaxed);
  watch.stuck.store(0, std::memory_order_relaxed);
}

}  // namespace korvex
