/*
 * Implements page protection and reservation with mprotect and mmap; protection works on whole
 * pages, so base has to be page-aligned.
 */
#include <sys/mman.h>

#include "sim/game/page_access.h"

namespace sim {

bool set_page_access(void* base, std::size_t size, PageAccess access) {
  const int prot = access == PageAccess::ReadWrite ? PROT_READ | PROT_WRITE
                   : access == PageAccess::Code    ? PROT_READ | PROT_WRITE | PROT_EXEC
                                                   : PROT_NONE;
  return mprotect(base, size, prot) == 0;
}

void* reserve_pages(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null, so it is converted.
  return p == MAP_FAILED ? nullptr : p;
}

void release_pages(void* base, std::size_t size) {
  if (base != nullptr) munmap(base, size);
}

}  // namespace sim
