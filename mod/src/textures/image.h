// The decoded picture of a custom fabric: RGBA, 8 bits per channel, rows top to bottom.
//
// Texel (x, y) starts at byte 4 * (x + width * y); `pixels` holds exactly 4 * width * height
// bytes. Every decoder of this module returns one of these or nothing; the fabric code takes
// `pixels`, `width` and `height` over (move them) as the tie's fabric texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "framework-rt/src/host/memory.h"

namespace neckties {

// New bytes are left uninitialised (a decoder writes every byte anyway, and a 16 MiB zero fill
// would cost as much as the copy of a whole image); the same type as a fabric's pixels, so an
// image becomes a fabric without a copy.
using PixelBytes = korvex::UninitVec<std::uint8_t>;

// Largest accepted side of a custom image, in texels.
inline constexpr std::uint32_t kMaxImageSide = 2048;

struct TextureImage {
  PixelBytes pixels;  // RGBA, 4 * width * height bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A new image of `width` x `height` texels with uninitialised pixels; the sides must already
// have been checked against 1..kMaxImageSide.
inline TextureImage make_image(std::uint32_t width, std::uint32_t height) {
  TextureImage image;
  image.pixels.resize(std::size_t{width} * height * 4);
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace neckties
