// Finding the bus block: the four candidate addresses tried in order. At each, the platform's
// VirtualAlloc is asked for the block at exactly that address (the block is then new and this
// copy writes its header); otherwise the address is queried and joined when it holds committed,
// writable memory of at least the block's size whose header reads "KRVXBUS1", version 1, size
// 262,144 and ready (waiting up to 50 ms for a creator still writing it). A block of another
// magic, version or size is left untouched and the next candidate tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework-rt/src/engine/bus_layout.h"
#include "framework-rt/src/host/link.h"

namespace korvex::bus {

// The platform functions, as the game's import slots hold them.
using VirtualAllocFn = void* (*)(void* address, std::size_t size, std::uint32_t type, std::uint32_t protect);
using VirtualQueryExFn = std::size_t (*)(void* process, const void* address, void* info, std::size_t size);
using GetCurrentProcessFn = void* (*)();

struct Platform {
  VirtualAllocFn virtual_alloc = nullptr;
  VirtualQueryExFn virtual_query = nullptr;
  GetCurrentProcessFn current_process = nullptr;
  SleepFn sleep = nullptr;
};

enum class FindFailure : std::uint8_t { None, NoImports, NoAddress };

struct Found {
  Block* block = nullptr;
  bool created = false;
  FindFailure failure = FindFailure::None;
};

// `wait`: up to 50 looks 1 ms apart for a creator that has not finished the header.
Found find_block(const Platform& platform, std::span<const std::uint64_t> candidates, bool wait);

// Whether `address` lies in committed, executable memory that is not a guard page.
bool executable_address(const Platform& platform, std::uint64_t address);

// MEMORY_BASIC_INFORMATION as the platform lays it out (48 bytes).
struct MemoryInfo {
  std::uint64_t base;
  std::uint64_t allocation_base;
  std::uint32_t allocation_protect;
  std::uint16_t partition;
  std::uint16_t unused;
  std::uint64_t region_size;
  std::uint32_t state;
  std::uint32_t protect;
  std::uint32_t type;
  std::uint32_t unused2;
};
static_assert(sizeof(MemoryInfo) == 48);

inline constexpr std::uint32_t kMemCommit = 0x1000;
inline constexpr std::uint32_t kMemReserve = 0x2000;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageGuard = 0x100;

}  // namespace korvex::bus
