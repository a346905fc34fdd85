/*
 * Answers both feature questions from one cached bit mask, which the first call fills from cpuid
 * leaf 1.
 */
#include "mod/src/textures/cpu_features.h"

#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#define KORVEX_CPUID 1
#endif

namespace neckties {
namespace {

// kKnown is set in every answer, so a mask of 0 can only mean "not asked yet".
enum Feature : unsigned { kKnown = 1u << 0, kSsse3 = 1u << 1, kSse41 = 1u << 2 };

constinit std::atomic<unsigned> features{0};

unsigned ask() {
  unsigned found = kKnown;
#if defined(KORVEX_CPUID)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
    if ((c & bit_SSSE3) != 0) found |= kSsse3;
    if ((c & bit_SSE4_1) != 0) found |= kSse41;
  }
#endif
  return found;
}

bool has(unsigned feature) {
  unsigned f = features.load(std::memory_order_relaxed);
  if (f == 0) {
    f = ask();
    // Relaxed order is enough: the mask is the only data shared.
    features.store(f, std::memory_order_relaxed);
  }
  return (f & feature) != 0;
}

}  // namespace

bool cpu_has_ssse3() { return has(kSsse3); }
bool cpu_has_sse41() { return has(kSse41); }

}  // namespace neckties
