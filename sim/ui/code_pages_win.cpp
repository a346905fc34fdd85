/*
 * Switches page protection with VirtualProtect, then flushes the instruction cache so that freshly
 * written code runs.
 */
#include <windows.h>

#include "sim/ui/code_pages.h"

namespace sim {

bool set_code_pages(void* base, std::size_t size, bool writable) {
  DWORD old = 0;
  if (VirtualProtect(base, size, writable ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ, &old) == 0) return false;
  FlushInstructionCache(GetCurrentProcess(), base, size);
  return true;
}

}  // namespace sim
