// Shared by the image reader fuzzers: what every answer of a reader must satisfy.
#pragma once

#include <cstdlib>

#include "mod/src/textures/image_result.h"

namespace fuzz_support {

// A refusal names its reason; an accepted image has sides in 1..2048 and exactly 4 bytes per
// texel, and every byte is read once so that the sanitizers see any uninitialised or
// out-of-bounds output.
inline unsigned check_image(const neckties::ImageResult& result) {
  if (!result) {
    if (result.rejection() == neckties::ImageRejection::None) std::abort();
    return 0;
  }
  if (result.rejection() != neckties::ImageRejection::None) std::abort();
  const neckties::TextureImage& image = *result;
  if (image.width < 1 || image.width > neckties::kMaxImageSide || image.height < 1 ||
      image.height > neckties::kMaxImageSide)
    std::abort();
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4) std::abort();
  unsigned sum = 0;
  for (std::uint8_t b : image.pixels) sum += b;
  return sum;
}

}  // namespace fuzz_support
