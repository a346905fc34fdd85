// Shared by the image reader fuzzers: what every accepted image must satisfy.
#pragma once

#include <cstdlib>
#include <optional>

#include "mod/src/textures/image.h"

namespace fuzz_support {

// Sides in 1..2048 and exactly 4 bytes per texel; every byte is read once so that the
// sanitizers see any uninitialised or out-of-bounds output.
inline unsigned check_image(const std::optional<neckties::TextureImage>& image) {
  if (!image) return 0;
  if (image->width < 1 || image->width > neckties::kMaxImageSide || image->height < 1 ||
      image->height > neckties::kMaxImageSide)
    std::abort();
  if (image->pixels.size() != std::size_t{image->width} * image->height * 4) std::abort();
  unsigned sum = 0;
  for (std::uint8_t b : image->pixels) sum += b;
  return sum;
}

}  // namespace fuzz_support
