#include <sys/mman.h>

#include "sim/game/address_space.h"

#include "framework/src/game/simulated_process.h"

namespace sim {

void* reserve_executable(std::size_t size) {
  // Untouched pages cost nothing: the image is large but sparse.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // The simulated process knows what it mapped (its guarded reads use it).
  korvex::simulated_process::add_mapped_range(p, size);
  return p;
}

void release_range(void* base, std::size_t size) {
  if (base == nullptr) return;
  korvex::simulated_process::remove_mapped_range(base);
  munmap(base, size);
}

}  // namespace sim
