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

std::uint64_t now_us_wide(std::uint64_t counter, std::uint64_t frequency) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(counter) * 1000000u / frequency);
}

}  // namespace korvex
