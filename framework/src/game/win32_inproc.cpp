// The OS layer of in-process builds: the simulated process's module list, and a guarded copy
// that asks the kernel to do the read (process_vm_readv on the own process fails with EFAULT
// on unmapped or unreadable pages instead of faulting), so a bad address yields a failed copy
// exactly as the vectored handler makes it in the DLL.
#include <atomic>
#include <cstring>

#include "framework/src/game/simulated_process.h"
#include "framework/src/game/win32_os.h"

#if !defined(_WIN32)
#include <sys/uio.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <pthread.h>
#include <mutex>
#endif

namespace korvex {

// The mapped ranges' version (see Range below), public so that a reader may keep an answer while
// it holds (win32_os.h).
constinit std::atomic<std::uint32_t> os::g_mapped_version{0};

namespace {

struct Module {
  char16_t name[simulated_process::kMaxNameLength + 1];
  std::size_t length;
  const void* base;
  std::size_t size;
};

constinit std::atomic<std::uint8_t> g_lock{0};

struct Held {
  Held() {
    while (g_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
  }
  ~Held() { g_lock.store(0, std::memory_order_release); }
};
constinit Module g_modules[simulated_process::kMaxModules] = {};
constinit int g_count = 0;
constinit std::atomic<std::uint32_t> g_faults{0};

// The mapped ranges are changed under the lock (rarely: when a simulated game comes or goes) and
// read without it on every guarded copy: a reader that sees the version odd, or changed by the
// time it has looked, looks again.
struct Range {
  std::atomic<std::uintptr_t> begin;
  std::atomic<std::uintptr_t> end;
};
constinit Range g_ranges[simulated_process::kMaxModules] = {};
constinit std::atomic<int> g_range_count{0};
// The range the last copy found its source in, looked at first: a tick's reads are nearly all in
// the game's image. Only where to start looking: whatever it holds, a source outside every range
// is found outside.
constinit std::atomic<int> g_range_hint{0};

struct RangeChange {
  RangeChange() {
    os::g_mapped_version.store(os::g_mapped_version.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~RangeChange() {
    os::g_mapped_version.store(os::g_mapped_version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
};

bool range_holds(int i, std::uintptr_t begin, std::uintptr_t end) {
  return begin >= g_ranges[i].begin.load(std::memory_order_relaxed) &&
         end <= g_ranges[i].end.load(std::memory_order_relaxed);
}

// The first range that holds [begin, end), remembered as the next hint; false when none does.
[[gnu::noinline]] bool find_range(std::uintptr_t begin, std::uintptr_t end) {
  const int count = g_range_count.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    if (!range_holds(i, begin, end)) continue;
    g_range_hint.store(i, std::memory_order_relaxed);
    return true;
  }
  return false;
}

}  // namespace

namespace {
// Whether [begin, end) lies in one range, and the version it was found under.
[[gnu::always_inline]] inline bool inside_ranges(std::uintptr_t begin, std::uintptr_t end, std::uint32_t& found_under) {
  for (;;) {
    const std::uint32_t version = os::g_mapped_version.load(std::memory_order_acquire);
    // Slots past the last range are empty (they hold nothing), so the hint needs no count.
    const bool inside = range_holds(g_range_hint.load(std::memory_order_relaxed), begin, end) || find_range(begin, end);
    std::atomic_thread_fence(std::memory_order_acquire);
    // Looked at while a change was under way: again.
    if ((version & 1) == 0 && os::g_mapped_version.load(std::memory_order_relaxed) == version) {
      found_under = version;
      return inside;
    }
  }
}
}  // namespace

bool os::inside_mapped_memory(const void* src, std::size_t n) {
  const auto begin = reinterpret_cast<std::uintptr_t>(src);
  const std::uintptr_t end = begin + n;
  if (end < begin) return false;
  std::uint32_t version = 0;
  return inside_ranges(begin, end, version);
}

bool os::look_up_mapped_memory(const void* src, std::size_t n, KeptMappedAnswer& kept) {
  const auto begin = reinterpret_cast<std::uintptr_t>(src);
  const std::uintptr_t end = begin + n;
  if (end < begin) return false;  // never inside, and nothing kept
  std::uint32_t version = 0;
  const bool inside = inside_ranges(begin, end, version);
  kept = {src, n, version, inside};
  return inside;
}

namespace {

std::int32_t inproc_guard_handler(void*) { return 0; }  // nothing raises exceptions here

#if !defined(_WIN32)
// A copy from outside every mapped range: the kernel reads it, and fails on a page that cannot be.
[[gnu::noinline]] int copy_through_kernel(void* dst, const void* src, std::size_t n) {
  iovec local{dst, n};
  iovec remote{const_cast<void*>(src), n};
  const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (got == static_cast<ssize_t>(n)) return 1;
  g_faults.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// The guarded call's stand-in for the DLL's vectored handler: a fault signal on a thread that is
// inside a guarded call jumps back to where that call started; any other goes to whoever handled
// it before (or, with no one, ends the process as it would have).
thread_local sigjmp_buf* t_call_guard = nullptr;
struct sigaction g_previous_segv, g_previous_bus;

void on_fault_signal(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* resume = t_call_guard) {
    t_call_guard = nullptr;
    g_faults.fetch_add(1, std::memory_order_relaxed);
    // Whoever ran this handler may have blocked the signal for it (a sanitizer's wrapper does):
    // unblocked again here, so that the next fault is caught too.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    siglongjmp(*resume, 1);
  }
  const struct sigaction& previous = signal == SIGSEGV ? g_previous_segv : g_previous_bus;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    ::signal(signal, SIG_DFL);  // the fault happens again on return, unhandled
  }
}

// Installed once per process; every guarded call after the first only looks at the flag.
std::atomic<bool> g_signals_installed{false};
std::mutex g_signals_mutex;

void install_fault_signals() {
  if (g_signals_installed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> held(g_signals_mutex);
  if (g_signals_installed.load(std::memory_order_relaxed)) return;
  struct sigaction action {};
  action.sa_sigaction = &on_fault_signal;
  // Not blocked while handled, so that a jump back needs no signal mask saved with each call.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &g_previous_segv);
  sigaction(SIGBUS, &action, &g_previous_bus);
  g_signals_installed.store(true, std::memory_order_release);
}
#endif

}  // namespace

namespace simulated_process {

bool add_module(std::string_view base_name, const void* base, std::size_t size) {
  if (base_name.empty() || base_name.size() > kMaxNameLength || base == nullptr) return false;
  Held held;
  if (g_count >= kMaxModules) return false;
  for (int i = 0; i < g_count; ++i)
    if (g_modules[i].base == base) return false;
  Module& m = g_modules[g_count++];
  for (std::size_t i = 0; i < base_name.size(); ++i) m.name[i] = static_cast<unsigned char>(base_name[i]);
  m.length = base_name.size();
  m.base = base;
  m.size = size;
  return true;
}

bool remove_module(const void* base) {
  Held held;
  for (int i = 0; i < g_count; ++i) {
    if (g_modules[i].base != base) continue;
    for (int k = i + 1; k < g_count; ++k) g_modules[k - 1] = g_modules[k];
    --g_count;
    return true;
  }
  return false;
}

void clear_modules() {
  Held held;
  g_count = 0;
}

int module_count() {
  Held held;
  return g_count;
}

bool add_mapped_range(const void* base, std::size_t size) {
  if (base == nullptr || size == 0) return false;
  Held held;
  const int count = g_range_count.load(std::memory_order_relaxed);
  if (count >= kMaxModules) return false;
  const auto b = reinterpret_cast<std::uintptr_t>(base);
  RangeChange change;
  g_ranges[count].begin.store(b, std::memory_order_relaxed);
  g_ranges[count].end.store(b + size, std::memory_order_relaxed);
  g_range_count.store(count + 1, std::memory_order_relaxed);
  return true;
}

bool remove_mapped_range(const void* base) {
  Held held;
  const auto b = reinterpret_cast<std::uintptr_t>(base);
  const int count = g_range_count.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    if (g_ranges[i].begin.load(std::memory_order_relaxed) != b) continue;
    RangeChange change;
    for (int k = i + 1; k < count; ++k) {
      g_ranges[k - 1].begin.store(g_ranges[k].begin.load(std::memory_order_relaxed), std::memory_order_relaxed);
      g_ranges[k - 1].end.store(g_ranges[k].end.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    // The slot left behind holds nothing ([0, 0)): a hint still naming it finds no memory there.
    g_ranges[count - 1].begin.store(0, std::memory_order_relaxed);
    g_ranges[count - 1].end.store(0, std::memory_order_relaxed);
    g_range_count.store(count - 1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

namespace {
// Set before any copy starts looking (the simulator at its start, tests between cases).
constinit std::uint64_t g_bus_candidates[8] = {};
constinit std::atomic<std::size_t> g_bus_candidate_count{0};
}  // namespace

void set_bus_candidates(std::span<const std::uint64_t> candidates) {
  const std::size_t n = candidates.size() < 8 ? candidates.size() : 8;
  g_bus_candidate_count.store(0, std::memory_order_relaxed);
  for (std::size_t i = 0; i < n; ++i) g_bus_candidates[i] = candidates[i];
  g_bus_candidate_count.store(n, std::memory_order_release);
}

std::span<const std::uint64_t> bus_candidates() {
  return {g_bus_candidates, g_bus_candidate_count.load(std::memory_order_acquire)};
}

}  // namespace simulated_process

namespace os {

void walk_modules(ModuleVisitor visit, void* context, std::uint32_t max_entries) {
  Held held;
  for (int i = 0; i < g_count && static_cast<std::uint32_t>(i) < max_entries; ++i) {
    const Module& m = g_modules[i];
    if (visit(context, std::u16string_view(m.name, m.length), m.base, m.size)) return;
  }
}

int guarded_copy(void* dst, const void* src, std::size_t n) {
#if defined(_WIN32)
  // In-process Windows tools read only memory they mapped themselves.
  std::memcpy(dst, src, n);
  return 1;
#else
  // Inside what the simulated platform mapped, a plain copy; anywhere else the kernel tells.
  if (inside_mapped_memory(src, n)) {
    std::memcpy(dst, src, n);
    return 1;
  }
  return copy_through_kernel(dst, src, n);
#endif
}

int guarded_call(void* handler, void* context) {
  auto* fn = reinterpret_cast<void (*)(void*)>(handler);
#if defined(_WIN32)
  fn(context);
  return 1;
#else
  install_fault_signals();
  sigjmp_buf resume;
  if (sigsetjmp(resume, 0) != 0) return 0;
  t_call_guard = &resume;
  fn(context);
  t_call_guard = nullptr;
  return 1;
#endif
}

void* guard_handler() { return reinterpret_cast<void*>(&inproc_guard_handler); }

std::uint32_t guard_faults() { return g_faults.load(std::memory_order_relaxed); }

}  // namespace os

}  // namespace korvex
