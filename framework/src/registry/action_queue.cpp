#include "framework/src/registry/action_queue.h"

#include <atomic>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/link_lock.h"
#include "framework-rt/src/log/log.h"

namespace korvex {

namespace queued_flag {
constinit std::atomic<std::uint8_t> g_flag{0};
}  // namespace queued_flag

namespace {

// Only trivially destructible parts live in static storage (nothing runs destructors in the
// DLL); the list itself is allocated under the lock by the first push and freed when the copy
// stops, after which the queue takes nothing more.
struct Queue {
  LockWord lock;
  Vec<String>* names;
  bool closed;
  std::atomic<std::uint8_t> told;  // the stuck lock was logged (until it is taken again)
};
constinit Queue g_queue = {{}, nullptr, false, {0}};

// The queue's lock; when it stays held, one log line says so until it is taken again.
bool lock() {
  if (take_lock(g_queue.lock)) {
    g_queue.told.store(0, std::memory_order_relaxed);
    return true;
  }
  if (g_queue.told.exchange(1, std::memory_order_relaxed) == 0)
    log("queue: the action queue's lock stays held; actions queued from other threads wait (none are taken "
        "meanwhile)");
  return false;
}
void unlock() { release_lock(g_queue.lock); }

}  // namespace

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

QueuePush queue_push(std::string_view name) {
  String copy = to_string(name);
  if (!lock()) return QueuePush::LockHeld;
  if (g_queue.closed) {
    unlock();
    return QueuePush::Closed;
  }
  if (g_queue.names == nullptr) g_queue.names = new Vec<String>();
  g_queue.names->push_back(std::move(copy));
  unlock();
  queued_flag::g_flag.store(1, std::memory_order_release);
  return QueuePush::Queued;
}

void queue_close() {
  // A lock that stays held leaves the list where it is (freeing it under another holder would
  // be worse than keeping it); pushes are refused from now on either way.
  const bool held = lock();
  g_queue.closed = true;
  if (held) {
    delete g_queue.names;
    g_queue.names = nullptr;
    unlock();
  }
  queued_flag::g_flag.store(0, std::memory_order_release);
}

void queue_drain_queued(const ActionRegistry& actions, PressSet& presses) {
  if (queued_flag::g_flag.exchange(0, std::memory_order_acq_rel) == 0) return;
  if (!lock()) {
    queued_flag::g_flag.store(1, std::memory_order_release);  // still queued: a later tick takes them
    return;
  }
  Vec<String> taken;
  if (g_queue.names != nullptr) taken.swap(*g_queue.names);
  for (const String& name : taken) {
    const int index = actions.find(name);
    if (index >= 0)
      presses.add(static_cast<std::uint32_t>(index));
    else
      log("no action `{}` to run", name);  // under the queue lock: queue lock, then log lock
  }
  unlock();
}

void queue_reset_for_tests() {
  delete g_queue.names;
  g_queue.names = nullptr;
  g_queue.closed = false;
  queued_flag::g_flag.store(0);
  g_queue.lock.word = 0;
  g_queue.lock.watch.stuck.store(0);
  g_queue.told.store(0);
}

}  // namespace korvex
