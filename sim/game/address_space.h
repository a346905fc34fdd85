// A reserved, committed, executable range of the simulated process's address space.
#pragma once

#include <cstddef>

namespace sim {

// Read-write-execute memory of `size` bytes, zero-filled; null on failure.
void* reserve_executable(std::size_t size);
void release_range(void* base, std::size_t size);

}  // namespace sim
