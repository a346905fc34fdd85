#include "framework-rt/src/host/link.h"

// The exported table: the library sets magic and version, the loader the rest.
extern "C" {
#if defined(KORVEX_DLL) || defined(KORVEX_WINDOWS)
__declspec(dllexport)
#endif
    __attribute__((section(".khost"), aligned(4096))) korvex::LinkTable KORVEX_LINK = {
        {'K', 'R', 'V', 'X', 'L', 'N', 'K', '1'},
        korvex::kLinkVersion,
        0,
        0,
        0,
        0,
        0,
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        {}};
}

#if defined(KORVEX_INPROC)
// In-process builds route global operator new/delete through the link table too.
extern "C" const int korvex_inproc_memory;
#endif

namespace korvex {

LinkTable& link_table() {
#if defined(KORVEX_INPROC)
  asm volatile("" : : "r"(&korvex_inproc_memory));  // keeps the reference in the object file
#endif
  return KORVEX_LINK;
}

std::uint64_t now_us(const LinkTable& table) {
  std::int64_t counter = 0;
  std::int64_t frequency = 0;
  if (table.counter == nullptr || table.frequency == nullptr) return 0;
  (*table.frequency)(&frequency);
  if (frequency < 1) return 0;
  (*table.counter)(&counter);
  if (counter < 0) return 0;
  // counter x 1,000,000 / frequency without overflowing for long uptimes: in 64 bits while the
  // product fits (weeks of uptime at common frequencies), the same quotient in 128 bits after.
  const auto c = static_cast<std::uint64_t>(counter);
  const auto f = static_cast<std::uint64_t>(frequency);
  if (c <= ~std::uint64_t{0} / 1000000u) return c * 1000000u / f;
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(c) * 1000000u / f);
}

}  // namespace korvex
