// Readers for uncompressed Windows bitmaps and Truevision TGA images (raw or run-length).
//
// BMP: 24- and 32-bit BI_RGB (compression 0) only, rows bottom-up (positive height) or
// top-down (negative height), each stored row padded to a multiple of 4 bytes; a 32-bit file
// keeps its fourth byte as alpha. TGA: image types 2 (raw) and 10 (run-length) at 24 or 32
// bits; descriptor bit 5 set means rows are stored top-down, bit 4 is ignored; runs never
// write past the last texel. Sides of 1 to 2048 texels. Everything else (palettes, grey,
// 16-bit, bit fields, compressed bitmaps, truncated data) gives no image and the reason. Safe
// for untrusted bytes; allocates only the output.
#pragma once

#include <cstdint>
#include <span>

#include "mod/src/textures/image_result.h"

namespace neckties {

ImageResult decode_bmp(std::span<const std::uint8_t> bytes);
ImageResult decode_tga(std::span<const std::uint8_t> bytes);

}  // namespace neckties
