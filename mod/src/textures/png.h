// PNG reader for custom fabrics: 8-bit, non-interlaced grey, RGB, palette, grey + alpha and
// RGBA images of 1 to 2048 texels per side become an RGBA TextureImage.
//
// Safe for untrusted bytes: every other variant, a bad chunk length, missing, short or corrupt
// image data and a bad filter byte give no image (nothing is logged). CRCs are not checked and
// ancillary chunks (tRNS, gamma, colour profiles) are ignored: alpha comes only from the grey +
// alpha and RGBA colour types. Allocates the output, one scratch block and the inflate state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "mod/src/textures/image.h"

namespace neckties {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::optional<TextureImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace neckties
