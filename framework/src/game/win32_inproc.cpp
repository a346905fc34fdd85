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
#endif

namespace korvex {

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

struct Range {
  std::uintptr_t begin;
  std::uintptr_t end;
};
constinit Range g_ranges[simulated_process::kMaxModules] = {};
constinit int g_range_count = 0;

bool inside_mapped_range(const void* src, std::size_t n) {
  const auto begin = reinterpret_cast<std::uintptr_t>(src);
  if (begin + n < begin) return false;
  Held held;
  for (int i = 0; i < g_range_count; ++i)
    if (begin >= g_ranges[i].begin && begin + n <= g_ranges[i].end) return true;
  return false;
}


std::int32_t inproc_guard_handler(void*) { return 0; }  // nothing raises exceptions here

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
  if (g_range_count >= kMaxModules) return false;
  const auto b = reinterpret_cast<std::uintptr_t>(base);
  g_ranges[g_range_count++] = Range{b, b + size};
  return true;
}

bool remove_mapped_range(const void* base) {
  Held held;
  const auto b = reinterpret_cast<std::uintptr_t>(base);
  for (int i = 0; i < g_range_count; ++i) {
    if (g_ranges[i].begin != b) continue;
    for (int k = i + 1; k < g_range_count; ++k) g_ranges[k - 1] = g_ranges[k];
    --g_range_count;
    return true;
  }
  return false;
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
  if (inside_mapped_range(src, n)) {
    std::memcpy(dst, src, n);
    return 1;
  }
  iovec local{dst, n};
  iovec remote{const_cast<void*>(src), n};
  const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (got == static_cast<ssize_t>(n)) return 1;
  g_faults.fetch_add(1, std::memory_order_relaxed);
  return 0;
#endif
}

void* guard_handler() { return reinterpret_cast<void*>(&inproc_guard_handler); }

std::uint32_t guard_faults() { return g_faults.load(std::memory_order_relaxed); }

}  // namespace os

}  // namespace korvex
