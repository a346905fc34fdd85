// The pictures' PNG files. Frames are drawn in flat shades, so the Sub filter and libdeflate's
// fastest level keep them small at a fraction of the cost of a searching encoder.
#include <algorithm>
#include <fstream>

#include "sim/scene3d/raster.h"
#include "third_party/libdeflate/libdeflate.h"

namespace korvex::scene3d {

namespace {

// PNG stores its integers high byte first: 13 is written as 0, 0, 0, 13.
void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Length, type and CRC around a body already in place at `chunk + 8`.
void seal_chunk(std::uint8_t* chunk, const char type[5], std::size_t length) {
  // The length counts the body alone, while the CRC covers the type and the body, hence length + 4
  // from chunk + 4. The body must be final before this call.
  put_be32(chunk, static_cast<std::uint32_t>(length));
  for (int i = 0; i < 4; ++i) chunk[4 + i] = static_cast<std::uint8_t>(type[i]);
  put_be32(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, length + 4));
}

}  // namespace

// An empty vector is the failure signal, which write_png tests. image.rgba must hold 4 * width *
// height bytes.
std::vector<std::uint8_t> encode_png(const Image& image) {
  std::vector<std::uint8_t> out;
  if (image.width <= 0 || image.height <= 0) return out;
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::size_t h = static_cast<std::size_t>(image.height);
  const std::size_t stride = 4 * w;
  // Each row gains one leading filter byte: a width of 2 gives 8 bytes of pixels and 9 stored.
  std::vector<std::uint8_t> rows(h * (stride + 1));
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* src = image.rgba.data() + y * stride;
    std::uint8_t* dst = rows.data() + y * (stride + 1);
    dst[0] = 1;  // Sub
    // The first pixel has no left neighbour, so it is stored unchanged.
    for (std::size_t i = 0; i < 4 && i < stride; ++i) dst[1 + i] = src[i];
    // Differences wrap modulo 256: 10 after 20 is stored as 246, and the decoder's addition wraps
    // back to 10.
    for (std::size_t i = 4; i < stride; ++i) dst[1 + i] = static_cast<std::uint8_t>(src[i] - src[i - 4]);
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  if (compressor == nullptr) return out;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, rows.size());
  constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Signature, IHDR (12 bytes of framing plus 13 of body), IDAT framing, the worst-case packed
  // size, then an empty IEND. The excess is cut off at the end.
  out.resize(8 + 25 + 12 + bound + 12);
  std::copy(kSignature, kSignature + 8, out.begin());
  std::uint8_t* ihdr = out.data() + 8;
  put_be32(ihdr + 8, static_cast<std::uint32_t>(w));
  put_be32(ihdr + 12, static_cast<std::uint32_t>(h));
  ihdr[16] = 8;  // bit depth
  ihdr[17] = 6;  // RGBA
  ihdr[18] = ihdr[19] = ihdr[20] = 0;
  seal_chunk(ihdr, "IHDR", 13);
  std::uint8_t* idat = ihdr + 25;
  const std::size_t packed = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), idat + 8, bound);
  libdeflate_free_compressor(compressor);
  if (packed == 0) return {};
  seal_chunk(idat, "IDAT", packed);
  std::uint8_t* iend = idat + 12 + packed;
  seal_chunk(iend, "IEND", 0);
  out.resize(static_cast<std::size_t>(iend + 12 - out.data()));
  return out;
}

bool write_png(const std::string& path, const Image& image) {
  std::vector<std::uint8_t> bytes = encode_png(image);
  // Tested before the file is opened, so a failed encoding does not truncate an existing picture.
  if (bytes.empty()) return false;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace korvex::scene3d
