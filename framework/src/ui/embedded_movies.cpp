/*
 * Finds a movie's bytes by exact name, handing back a view, not a copy.
 */
#include "framework/src/ui/embedded_movies.h"

namespace korvex {

std::optional<std::span<const std::uint8_t>> embedded_movie(std::string_view name) {
  for (const EmbeddedMovie& m : embedded_movies())
    if (m.name == name) return m.bytes;
  return std::nullopt;
}

}  // namespace korvex
