// A bus block in ordinary memory with a spin lock standing in for the host's lock service.
// Header-only: the runtime's bus tests use it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework-rt/src/engine/bus_block.h"

namespace korvex::testing {

inline void spin_lock(std::uintptr_t* word) {
  auto* w = reinterpret_cast<std::atomic<std::uintptr_t>*>(word);
  std::uintptr_t expected = 0;
  while (!w->compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}

inline void spin_unlock(std::uintptr_t* word) {
  reinterpret_cast<std::atomic<std::uintptr_t>*>(word)->store(0, std::memory_order_release);
}

// 256 KiB on a 64 KiB boundary, zeroed, its header written as a creator writes it.
struct OwnedBlock {
  explicit OwnedBlock(bool with_header = true) {
    block_ = static_cast<bus::Block*>(std::aligned_alloc(65536, bus::kBlockSize));
    std::memset(static_cast<void*>(block_), 0, bus::kBlockSize);
    if (with_header) bus::create_header(*block_);
  }
  ~OwnedBlock() { std::free(block_); }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  bus::Block& block() { return *block_; }
  // Every view shares the block's one lock watch, as one copy's operations do.
  bus::BlockView view() const { return bus::BlockView{block_, &spin_lock, &spin_unlock, nullptr, &watch_}; }
  std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(block_); }

 private:
  bus::Block* block_;
  mutable LockWatch watch_{};
};

}  // namespace korvex::testing
