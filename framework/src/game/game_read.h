// Reading game memory safely: every record the runtime takes from the game is copied into a
// local through the read guard (win32.h), so that a game base on memory of another layout (a
// game update, a foreign build) gives "no such record" instead of a crash. Home thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "framework/src/game/natives.h"
#include "framework/src/game/win32.h"

namespace korvex {

// A copy of the `T` at `at`, or nothing when it cannot be read (null included).
template <class T>
std::optional<T> read_game(const void* at) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (at == nullptr) return std::nullopt;
  T out;
  if (!guarded_copy(&out, at, sizeof out)) return std::nullopt;
  return out;
}

// A copy of the `T` at game offset `offset`, or nothing without a game or when unreadable.
template <class T>
std::optional<T> read_game_global(std::uint32_t offset) {
  return read_game<T>(game_address<const void>(offset));
}

}  // namespace korvex
