// Where the simulated game process lets the inter-mod bus block lie: at the four fixed candidate
// addresses, or, under a thread sanitizer (whose own address ranges hold those), at four
// addresses of its application range instead. The simulator hands the latter to every framework
// copy it loads, and scenarios read the block's address in the mods' logs as if it stood at the
// first fixed candidate, so one scenario serves every build.
#pragma once

#include <cstdint>
#include <span>

#include "framework-rt/src/engine/bus_layout.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVEX_SIM_BUS_RELOCATED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KORVEX_SIM_BUS_RELOCATED 1
#endif

namespace sim {

#if defined(KORVEX_SIM_BUS_RELOCATED)
inline constexpr bool kBusRelocated = true;
inline constexpr std::uint64_t kBusAddresses[4] = {0x4B52500000ull, 0x4B52600000ull, 0x4B52700000ull,
                                                   0x4B52800000ull};
#else
inline constexpr bool kBusRelocated = false;
inline constexpr const std::uint64_t (&kBusAddresses)[4] = korvex::bus::kCandidates;
#endif

inline std::span<const std::uint64_t> bus_addresses() { return kBusAddresses; }

}  // namespace sim
