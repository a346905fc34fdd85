/*
 * Takes the image range in one VirtualAlloc call and frees it whole, since MEM_RELEASE demands
 * size 0.
 */
#include <windows.h>

#include "sim/game/address_space.h"

namespace sim {

void* reserve_executable(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
}

void release_range(void* base, std::size_t) {
  if (base != nullptr) VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace sim
