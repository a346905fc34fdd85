/*
 * Provides the simulated process's memory on top of mmap, mprotect and munmap. The image range is
 * mapped whole and reported to the simulated process. Regions made by virtual_alloc are instead
 * kept in g_regions, which virtual_free and allocated_region consult under the same mutex.
 * Reserving maps pages without access; a later commit changes their protection in place.
 */
#include <sys/mman.h>

#include <map>
#include <mutex>

#include "sim/game/address_space.h"

#include "framework/src/game/simulated_process.h"

namespace sim {

void* reserve_executable(std::size_t size) {
  // Untouched pages cost nothing: the image is large but sparse.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not null, so it is translated for callers.
  if (p == MAP_FAILED) return nullptr;
  // The simulated process knows what it mapped (its guarded reads use it).
  korvex::simulated_process::add_mapped_range(p, size);
  return p;
}

void release_range(void* base, std::size_t size) {
  if (base == nullptr) return;
  // Taken off the list before the memory goes, so guarded reads do not find a listed range that is
  // already unmapped.
  korvex::simulated_process::remove_mapped_range(base);
  munmap(base, size);
}

namespace {

std::mutex g_memory_mu;
std::map<std::uintptr_t, AllocatedRegion> g_regions;  // by base, made by virtual_alloc

// Relies on the page size being a power of two: 0x1001 becomes 0x2000, and 0x1000 stays.
std::size_t round_up(std::size_t n) { return (n + kPage - 1) & ~(kPage - 1); }

}  // namespace

int page_protection(std::uint32_t protect) {
  // The low byte holds the basic protection; modifier bits above it, such as 0x100 for a guard
  // page, are ignored.
  switch (protect & 0xFF) {
    case 0x02:
      return PROT_READ;
    case 0x04:
    // Copy-on-write (0x08) is treated as plain read-write, since the mappings are private to the
    // process.
    case 0x08:
      return PROT_READ | PROT_WRITE;
    case 0x10:
      return PROT_EXEC;
    case 0x20:
      return PROT_READ | PROT_EXEC;
    case 0x40:
    case 0x80:
      return PROT_READ | PROT_WRITE | PROT_EXEC;
    default:
      return PROT_NONE;
  }
}

void* virtual_alloc(void* address, std::size_t size, std::uint32_t type, std::uint32_t protect) {
  if (size == 0 || (type & (kMemCommit | kMemReserve)) == 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_memory_mu);
  const auto want = reinterpret_cast<std::uintptr_t>(address) & ~(kPage - 1);
  // Covers every page the request touches: 0x1000 bytes at 0x5010 become 0x2000 bytes from 0x5000.
  size = round_up(size + (reinterpret_cast<std::uintptr_t>(address) - want));
  if (address != nullptr && (type & kMemReserve) == 0) {
    // Committing part of an earlier reservation.
    for (auto& [base, region] : g_regions) {
      // The whole range must lie within one region; a commit that spans two neighbours fails.
      if (want >= base && want + size <= base + region.size) {
        if (mprotect(reinterpret_cast<void*>(want), size, page_protection(protect)) != 0) return nullptr;
        // The flag describes the region as a whole, even when just part of it was committed.
        region.committed = true;
        return reinterpret_cast<void*>(want);
      }
    }
    return nullptr;
  }
  const int prot = (type & kMemCommit) != 0 ? page_protection(protect) : PROT_NONE;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  // Makes mmap fail where something is already mapped, while plain MAP_FIXED would silently
  // replace it.
  if (address != nullptr) flags |= MAP_FIXED_NOREPLACE;
  void* p = mmap(address != nullptr ? reinterpret_cast<void*>(want) : nullptr, size, prot, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Kernels that do not know the flag treat the address as a mere hint and may map elsewhere; such
  // a mapping is undone.
  if (address != nullptr && reinterpret_cast<std::uintptr_t>(p) != want) {
    munmap(p, size);
    return nullptr;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  g_regions[base] = {base, size, (type & kMemCommit) != 0};
  return p;
}

std::int32_t virtual_free(void* address, std::size_t size, std::uint32_t type) {
  std::lock_guard<std::mutex> lock(g_memory_mu);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (type == kMemRelease) {
    auto it = g_regions.find(at);
    // As with VirtualFree, a release must name the region's exact base and pass size 0.
    if (size != 0 || it == g_regions.end()) return 0;
    munmap(address, it->second.size);
    g_regions.erase(it);
    return 1;
  }
  if (type == kMemDecommit) {
    for (auto& [base, region] : g_regions) {
      if (at >= base && at + size <= base + region.size) {
        // Size 0 means everything from `address` to the region's end.
        const std::size_t n = size == 0 ? base + region.size - at : round_up(size);
        // MADV_DONTNEED discards the contents, so pages committed again later read as zero.
        return mprotect(address, n, PROT_NONE) == 0 && madvise(address, n, MADV_DONTNEED) == 0 ? 1 : 0;
      }
    }
  }
  return 0;
}

std::optional<AllocatedRegion> allocated_region(std::uintptr_t address) {
  std::lock_guard<std::mutex> lock(g_memory_mu);
  // upper_bound finds the first region that starts above the address, so the one before it is the
  // sole candidate.
  auto it = g_regions.upper_bound(address);
  if (it == g_regions.begin()) return std::nullopt;
  --it;
  if (address >= it->first + it->second.size) return std::nullopt;
  return it->second;
}

}  // namespace sim
