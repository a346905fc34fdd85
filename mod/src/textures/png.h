// PNG reader for custom fabrics: 8-bit, non-interlaced grey, RGB, palette, grey + alpha and
// RGBA images of 1 to 2048 texels per side become an RGBA TextureImage.
//
// The image data of every IDAT chunk is joined (a single chunk is read in place) and inflated
// as one zlib stream in one call, straight into the image's own buffer, where the rows are then
// unfiltered in place and widened to RGBA. The stream must be whole and valid, checksum
// included, and hold at least the image's rows; extra bytes after them are ignored, up to as
// many again as the rows (plus 64 KiB).
//
// Safe for untrusted bytes: every other variant, a bad chunk length, missing, short or corrupt
// image data and a bad filter byte give no image and the reason (nothing is logged). CRCs are
// not checked and ancillary chunks (tRNS, gamma, colour profiles) are ignored: alpha comes only
// from the grey + alpha and RGBA colour types. Allocates the output (h bytes longer than the
// image for RGBA), the joined image data when it spans several chunks, and the inflate state.
#pragma once

#include <cstdint>
#include <span>

#include "mod/src/textures/image_result.h"
#include "mod/src/textures/inflate.h"

namespace neckties {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

ImageResult decode_png(std::span<const std::uint8_t> bytes);

// The same reader with another inflate of the same contract (a reference inflate for tests).
ImageResult decode_png_with(std::span<const std::uint8_t> bytes, InflateFn inflate);

}  // namespace neckties
