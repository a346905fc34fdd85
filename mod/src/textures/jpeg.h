// JPEG reader for custom fabrics, backed by stb_image (JPEG only, no file access).
//
// Baseline and progressive JPEGs of 1 to 2048 texels per side decode to RGBA with alpha 255
// (grey images repeat the grey value). Larger images are refused from their header, before
// anything is decoded. Any decoding error gives no image and the reason. Safe for untrusted
// bytes. stb_image
// decodes straight into the image's buffer, so one decode runs at a time: a second thread's call
// waits for the first to finish.
#pragma once

#include <cstdint>
#include <span>

#include "mod/src/textures/image_result.h"

namespace neckties {

ImageResult decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace neckties
