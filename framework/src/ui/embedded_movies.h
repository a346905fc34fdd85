// The movies the library carries (assets/movies/*.gfx, embedded at build time), by file name
// without its extension ("korvex_menu").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korvex {

struct EmbeddedMovie {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

std::span<const EmbeddedMovie> embedded_movies();
// The embedded movie `name`, or none.
std::optional<std::span<const std::uint8_t>> embedded_movie(std::string_view name);

}  // namespace korvex
