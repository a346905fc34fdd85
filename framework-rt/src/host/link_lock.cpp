/*
 * Claims and frees lock words through the link table's services or with plain atomics. take_lock
 * lets wait_until_free bound the wait before claiming; release_lock frees the word, then tells its
 * watch.
 */
#include "framework-rt/src/host/link_lock.h"

#include "framework-rt/src/host/link.h"

namespace korvex {

namespace {

LockFn service(Cell<LockFn> cell) { return cell != nullptr ? *cell : nullptr; }

}  // namespace

bool take_lock(LockWord& lock) {
  const LinkTable& link = link_table();
  const LockFn take = service(link.lock);
  // One missing service rules out both; release_lock makes the same test, so taking and freeing
  // use the same method.
  const bool ours = take == nullptr || service(link.unlock) == nullptr;
  const SleepFn sleep = link.sleep != nullptr ? *link.sleep : nullptr;
  for (;;) {
    if (!wait_until_free(lock.word, lock.watch, sleep)) return false;
    if (!ours) {
      // Free a moment ago: the loader's lock waits at most for a holder that is about to go.
      take(&lock.word);
      return true;
    }
    // Another taker may win between the wait and this exchange; the loop then waits again.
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
  note_release(lock.watch);
}

}  // namespace korvex
