#include "framework/src/runtime/game_probe.h"

#include <cstdint>

#include "framework-rt/src/host/link.h"

namespace korvex {

namespace {
constexpr std::uint64_t kLocalPlayerPed = 0xAB56E38;  // game global: the local player's ped, 0 = none
}

bool game_has_player() {
  const std::uint64_t base = KORVEX_LINK.game_base;
  if (base == 0) return false;
  std::uint64_t ped;
  __builtin_memcpy(&ped, reinterpret_cast<const void*>(base + kLocalPlayerPed), 8);
  return ped != 0;
}

}  // namespace korvex
