/*
 * Switches page protection with mprotect, on a range widened to 4 KiB bounds: base 0x1010 with
 * size 0x1000 covers 0x1000 to 0x3000.
 */
#include <sys/mman.h>

#include <cstdint>

#include "sim/ui/code_pages.h"

namespace sim {

bool set_code_pages(void* base, std::size_t size, bool writable) {
  const auto at = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t start = at & ~std::uintptr_t{0xFFF};
  const std::size_t length = ((at + size + 0xFFF) & ~std::uintptr_t{0xFFF}) - start;
  return mprotect(reinterpret_cast<void*>(start), length, PROT_READ | PROT_EXEC | (writable ? PROT_WRITE : 0)) == 0;
}

}  // namespace sim
