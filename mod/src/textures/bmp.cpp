/*
 * Checks the header fields, then converts the stored BGR or BGRA rows to RGBA in one forward pass
 * over the file. Every check comes before the output is allocated, so a refused file costs no
 * pixel memory and the row loop needs no bounds checks.
 */
#include <cstdint>

#include "mod/src/textures/bmp_tga.h"
#include "mod/src/textures/texel_convert.h"

namespace neckties {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

ImageResult decode_bmp(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* d = bytes.data();
  if (bytes.size() < 54) return ImageRejection::TooShort;
  if (d[0] != 'B' || d[1] != 'M') return ImageRejection::BadSignature;
  const std::uint32_t offset = le32(d + 10);
  // The signed 32-bit value is widened to 64 bits, so negating even the lowest height below cannot
  // overflow.
  const std::int64_t width = static_cast<std::int32_t>(le32(d + 18));
  const std::int64_t height = static_cast<std::int32_t>(le32(d + 22));
  const std::uint16_t bits = le16(d + 28);
  const std::uint32_t compression = le32(d + 30);
  const std::int64_t rows = height < 0 ? -height : height;
  if (width < 1 || width > kMaxImageSide || rows < 1 || rows > kMaxImageSide) return ImageRejection::SizeOutOfRange;
  if ((bits != 24 && bits != 32) || compression != 0) return ImageRejection::UnsupportedBitmap;

  const std::size_t n = bits / 8;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(rows);
  // Rounds up to a multiple of 4: 5 texels at 24 bits take 15 bytes, and (15 + 3) & ~3 gives 16.
  const std::size_t stride = (w * n + 3) & ~std::size_t{3};
  // Summed in 64 bits, so a huge offset cannot wrap past the check; the last row's padding must be
  // present too.
  if (bytes.size() < std::uint64_t{offset} + stride * h) return ImageRejection::Truncated;

  TextureImage image = make_image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  const bool top_down = height < 0;
  const TexelWrites writes = texel_writes_for(image.pixels.size());
  // Stored rows in file order (the processor's prefetching follows a forward read; a bottom-up
  // file read from its last row is several times slower), each to its output row.
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* src = d + offset + stride * r;
    // With 3 bottom-up rows, stored row 0 goes to output row 2.
    std::uint8_t* dst = image.pixels.data() + (top_down ? r : h - 1 - r) * w * 4;
    if (n == 4)
      bgra_to_rgba(src, dst, w, writes);
    else
      bgr_to_rgba(src, dst, w, writes);
  }
  finish_texel_writes(writes);
  return image;
}

}  // namespace neckties
