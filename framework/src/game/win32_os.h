// The thin OS layer under win32.h: the walk of the process's loaded-module list, the guarded
// copy routine and the vectored handler that protects it. The Windows DLL implements it on the
// process environment block and real exception handling (win32_dll.cpp); in-process builds on
// the simulated process's module list and a copy that asks the system whether the source can be
// read (win32_inproc.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvex::os {

// Called for each module in list order; returning true stops the walk.
using ModuleVisitor = bool (*)(void* context, std::u16string_view base_name, const void* base, std::size_t size);
void walk_modules(ModuleVisitor visit, void* context, std::uint32_t max_entries);

// The raw guarded copy: 1 when done, 0 when a fault stopped it.
int guarded_copy(void* dst, const void* src, std::size_t n);

#if defined(KORVEX_INPROC)
// In-process builds: whether all of [src, src + n) lies in memory the simulated platform mapped
// for the process (then a plain copy of it cannot fault). Off Windows the raw copy asks the same
// first and the kernel for anything else.
bool inside_mapped_memory(const void* src, std::size_t n);

// What the simulated platform mapped, as a number that moves on with every change to it (odd
// while one is under way): an answer found while it read a number holds while it reads the same.
extern std::atomic<std::uint32_t> g_mapped_version;
#endif

// An answer of inside_mapped_memory kept by a reader that asks about the same stretch again and
// again (the keyboard, every tick): asked again only when the stretch or what the simulated
// platform mapped has changed since it was found. Holds nothing where there is nothing to ask.
struct KeptMappedAnswer {
#if defined(KORVEX_INPROC)
  const void* src = nullptr;  // null: nothing found yet
  std::size_t n = 0;
  std::uint32_t version = 0;  // the mapping's number the answer was found under (even)
  bool inside = false;
#endif
};

#if defined(KORVEX_INPROC)
// Looks [src, src + n) up and keeps the answer in `kept`.
bool look_up_mapped_memory(const void* src, std::size_t n, KeptMappedAnswer& kept);
// inside_mapped_memory(src, n), answered from `kept` while it still holds.
inline bool inside_mapped_memory(const void* src, std::size_t n, KeptMappedAnswer& kept) {
  if (kept.src == src && kept.n == n && kept.version == g_mapped_version.load(std::memory_order_acquire))
    return kept.inside;
  return look_up_mapped_memory(src, n, kept);
}
#endif

// Calls `handler(context)` (the platform's convention): 1 when it returned, 0 when an access
// violation inside it was caught on this thread and the call abandoned where it faulted.
int guarded_call(void* handler, void* context);

// The vectored handler to install (the platform's convention), and its fault count.
void* guard_handler();
std::uint32_t guard_faults();

}  // namespace korvex::os
