/*
 * Implements page protection and reservation with VirtualProtect, VirtualAlloc and VirtualFree.
 */
#include <windows.h>

#include "sim/game/page_access.h"

namespace sim {

bool set_page_access(void* base, std::size_t size, PageAccess access) {
  DWORD protect = PAGE_READWRITE;
  if (access == PageAccess::Code) protect = PAGE_EXECUTE_READWRITE;
  if (access == PageAccess::NoAccess) protect = PAGE_NOACCESS;
  if (access == PageAccess::Guard) protect = PAGE_READWRITE | PAGE_GUARD;
  // VirtualProtect fails without a place to store the old protection, even though it is not used
  // here.
  DWORD old = 0;
  return VirtualProtect(base, size, protect, &old) != 0;
}

void* reserve_pages(std::size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

// MEM_RELEASE demands size 0 and the exact address reserve_pages returned.
void release_pages(void* base, std::size_t) {
  if (base != nullptr) VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace sim
