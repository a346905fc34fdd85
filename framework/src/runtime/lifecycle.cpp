#include "framework/src/runtime/lifecycle.h"

#include <atomic>

#include "framework-rt/src/engine/bus_layout.h"
#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/shared_input.h"
#include "framework/src/menu_driver/movie_driver.h"
#include "framework/src/registry/action_queue.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/runtime/init.h"
#include "framework/src/runtime/runtime.h"
#include "framework/src/runtime/tick.h"

#if defined(KORVEX_WINDOWS) && !defined(KORVEX_INPROC)
#define KORVEX_EXPORT __declspec(dllexport)
#else
#define KORVEX_EXPORT
#endif

extern "C" {
KORVEX_EXPORT const void* KORVEX_GAME_TABLE = nullptr;
}

namespace korvex {
namespace {

struct Process {
  std::atomic<LinkTable*> link;  // read by korvex_queue_action without the busy flag
  std::atomic<std::uint8_t> busy;
  // Unloads waiting for the busy flag: hook calls meanwhile only forward, so that frames that
  // follow each other on several threads cannot keep the flag from the unload for its whole wait.
  std::atomic<std::uint32_t> unloads_waiting;
  std::uint64_t status;
  Runtime* runtime;
};
constinit Process g_process = {{nullptr}, {0}, {0}, 0, nullptr};

constexpr std::uint64_t kNotStarted = 0;
constexpr std::uint64_t kRunning = 1;
constexpr std::uint64_t kStopped = 2;

bool take_busy() { return g_process.busy.exchange(1, std::memory_order_seq_cst) == 0; }
void release_busy() { g_process.busy.store(0, std::memory_order_release); }

bool recorded_link_valid() {
  const LinkTable* link = g_process.link.load(std::memory_order_acquire);
  return link != nullptr && link_valid(*link);
}

// The game table is accepted only when it starts with "KRVXGTB1" and version 1; checked on
// every entry of the hook and the early initialisation.
void check_game_table() {
  const void* table = KORVEX_GAME_TABLE;
  const void* accepted = nullptr;
  if (table != nullptr) {
    std::uint64_t magic;
    std::uint32_t version;
    __builtin_memcpy(&magic, table, 8);
    __builtin_memcpy(&version, static_cast<const char*>(table) + 8, 4);
    std::uint64_t expected;
    __builtin_memcpy(&expected, "KRVXGTB1", 8);
    if (magic == expected && version == 1) accepted = table;
  }
  // The game module reads its import slots and code range from it; written only when it changed.
  if (accepted != accepted_game_table()) set_accepted_game_table(accepted);
}

void start(bool from_hook) {
  g_process.link.store(&KORVEX_LINK, std::memory_order_release);
  std::uint32_t thread = 0;
  if (from_hook && link_valid(KORVEX_LINK) && KORVEX_LINK.thread_id != nullptr) thread = (*KORVEX_LINK.thread_id)();
  Runtime* runtime = initialise(from_hook, thread);
  g_process.runtime = runtime;
  g_process.status = runtime != nullptr ? kRunning : kStopped;
}

}  // namespace

std::uint64_t lifecycle_status() { return g_process.status; }
Runtime* lifecycle_runtime() { return g_process.runtime; }

void lifecycle_reset_for_tests() {
  if (g_process.runtime != nullptr) {
    // The movie queue's entries are keyed by the movie's address and the detour by the game's,
    // process-wide: given back as at unload, or a later game's movie allocated where this one was
    // would inherit its waiting calls and refusals.
    release_menu_movies(*g_process.runtime);
    destroy_runtime(g_process.runtime);
  }
  g_process.runtime = nullptr;
  g_process.status = kNotStarted;
  g_process.link.store(nullptr);
  set_accepted_game_table(nullptr);
  share_input_in(nullptr, -1);
#if defined(KORVEX_INPROC)
  bus_reset_for_tests();
#endif
  g_process.busy.store(0);
  g_process.unloads_waiting.store(0);
  queue_reset_for_tests();
}

}  // namespace korvex

using namespace korvex;

extern "C" void korvex_tick_entry() {
  check_game_table();
  if (g_process.unloads_waiting.load(std::memory_order_relaxed) != 0 || !take_busy()) return;
  switch (g_process.status) {
    case kNotStarted:
      start(true);
      break;
    case kRunning:
      if (g_process.runtime != nullptr) tick(*g_process.runtime, now_ms(KORVEX_LINK));
      break;
    default:
      break;
  }
  release_busy();
}

extern "C" KORVEX_EXPORT void korvex_early_init() {
  check_game_table();
  if (!take_busy()) return;
  if (g_process.status == kNotStarted) start(false);
  release_busy();
}

extern "C" KORVEX_EXPORT std::int32_t korvex_queue_action(const char* name, std::size_t length) {
  const std::string_view text(name != nullptr ? name : "", name != nullptr ? length : 0);
  if (!valid_utf8(text)) return -4;
  if (!recorded_link_valid()) return -3;
  if (take_busy()) {
    const std::uint64_t status = g_process.status;
    if (status == kNotStarted) {
      release_busy();
      return -3;
    }
    if (status != kRunning || g_process.runtime == nullptr) {
      release_busy();
      return -2;
    }
    const bool known = g_process.runtime->actions.find(text) >= 0;
    release_busy();
    if (!known) return -1;
  }
  // Closed at unload: the copy stopped while this call was finding the runtime busy. A queue
  // whose lock stays held takes nothing: -5, and the log says why.
  switch (queue_push(text)) {
    case QueuePush::Queued:
      return 0;
    case QueuePush::Closed:
      return -2;
    case QueuePush::LockHeld:
      break;
  }
  return -5;
}

extern "C" KORVEX_EXPORT std::int32_t korvex_unload() {
  if (!recorded_link_valid() && !link_valid(KORVEX_LINK)) return 1;
  const LinkTable& link = KORVEX_LINK;
  g_process.unloads_waiting.fetch_add(1, std::memory_order_relaxed);
  bool taken = take_busy();
  for (int sleeps = 0; !taken && sleeps < 250; ++sleeps) {
    if (link.sleep != nullptr) (*link.sleep)(1);
    taken = take_busy();
  }
  g_process.unloads_waiting.fetch_sub(1, std::memory_order_relaxed);
  if (!taken) return -1;
  const std::uint64_t status = g_process.status;
  g_process.status = kStopped;
  if (status != kRunning || g_process.runtime == nullptr) {
    release_busy();
    return 1;
  }
  Runtime* runtime = g_process.runtime;
  log("unloading: a hot-reload host stops this copy of the mod");
  runtime->unloading = true;
  shutdown(*runtime, now_ms(link));
  g_process.runtime = nullptr;
  destroy_runtime(runtime);
  // What the copy kept for the process goes too: a host that reloads would leak it each time.
  queue_close();
  release_native_index();
  log("unloaded");
  release_busy();
  return 0;
}

extern "C" std::int32_t korvex_bus_command(std::uint32_t request, const std::uint8_t* name, std::uint64_t name_length,
                                           const std::uint8_t* args, std::uint64_t args_length, std::uint8_t* out,
                                           std::uint64_t capacity, std::uint64_t* out_length) {
  if (out_length != nullptr) *out_length = 0;
  const std::string_view text(
      reinterpret_cast<const char*>(name != nullptr ? name : reinterpret_cast<const std::uint8_t*>("")),
      name != nullptr ? name_length : 0);
  if (request == bus::kRequestQueueAction) {
    if (!valid_utf8(text)) return bus::kNoSuchName;
    switch (queue_push(text)) {
      case QueuePush::Queued:
        return bus::kOk;
      case QueuePush::Closed:
        return bus::kNotRunning;
      case QueuePush::LockHeld:
        break;
    }
    return bus::kBusy;
  }
  if (request == bus::kRequestStop) {
    const std::int32_t r = korvex_unload();
    return r == 0 || r == 1 ? bus::kOk : bus::kBusy;
  }
  // A call re-entering this copy while its busy flag is held (its own tick, or an export that
  // calls out and is called back) answers busy instead of waiting.
  if (!take_busy()) return bus::kBusy;
  if (g_process.status != kRunning || g_process.runtime == nullptr) {
    release_busy();
    return bus::kNotRunning;
  }
  const std::span<const std::uint8_t> arg_bytes(args != nullptr ? args : reinterpret_cast<const std::uint8_t*>(""),
                                                args != nullptr ? args_length : 0);
  const std::int32_t r = bus_call_export(*g_process.runtime, text, arg_bytes, out, out != nullptr ? capacity : 0,
                                         out_length, now_ms(KORVEX_LINK));
  release_busy();
  return r;
}
