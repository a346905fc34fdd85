#include <sys/mman.h>

#include "sim/game/address_space.h"

namespace sim {

void* reserve_executable(std::size_t size) {
  // Untouched pages cost nothing: the image is large but sparse.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void release_range(void* base, std::size_t size) {
  if (base != nullptr) munmap(base, size);
}

}  // namespace sim
