// The simulated process's address space: the reserved, committed, executable range the game
// image lives in, and (Linux) the stand-ins for the platform's VirtualAlloc and VirtualFree that
// the system modules and the game's import cells both hand out. The stand-ins keep one table of
// the regions they made, which VirtualQueryEx's stand-in reads. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

// Read-write-execute memory of `size` bytes, zero-filled; null on failure.
void* reserve_executable(std::size_t size);
void release_range(void* base, std::size_t size);

#if !defined(KORVEX_WINDOWS)
inline constexpr std::uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000, kMemDecommit = 0x4000, kMemRelease = 0x8000,
                               kMemFree = 0x10000;
inline constexpr std::size_t kPage = 0x1000;

// VirtualAlloc: reserves and/or commits whole pages (at `address` when given, never over a
// mapping that exists), or commits part of a reservation made earlier; null on failure.
void* virtual_alloc(void* address, std::size_t size, std::uint32_t type, std::uint32_t protect);
// VirtualFree: releases a whole region (size 0) or decommits pages of one; 1 on success.
std::int32_t virtual_free(void* address, std::size_t size, std::uint32_t type);
// The PROT_* bits of a PAGE_* protection value.
int page_protection(std::uint32_t protect);

struct AllocatedRegion {
  std::uintptr_t base = 0;
  std::size_t size = 0;
  bool committed = false;
};
// The region virtual_alloc made that holds `address`, if any.
std::optional<AllocatedRegion> allocated_region(std::uintptr_t address);
#endif

}  // namespace sim
