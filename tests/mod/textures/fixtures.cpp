/*
 * Reads and writes test files, runs outside commands and assembles PNG files byte by byte. For a
 * PNG, pixels go through `filter_rows`, then `zlib`, then `chunk`, and `png_file` joins the
 * finished chunks behind the signature. File and compression errors throw, while a failed command
 * is reported only through the result of `run`. Nothing is shared between calls except the folders
 * on disk.
 */
#include "tests/mod/textures/fixtures.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {

Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps, since a stream that failed to open stays failed through the
  // write.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::filesystem::path work_dir(const std::string& name) {
  std::filesystem::path d = std::filesystem::path(KORVEX_BINARY_DIR) / "test-images" / name;
  // Clears whatever an earlier run left, so two suites must not use the same name at the same
  // time.
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes rgba(const neckties::TextureImage& image) { return Bytes(image.pixels.begin(), image.pixels.end()); }

void put_be32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

Bytes chunk(const char type[5], std::span<const std::uint8_t> body) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the type and the body but not the length, so it is started over the four type
  // letters and then continued over the body.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));
  put_be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace) {
  Bytes body;
  put_be32(body, w);
  put_be32(body, h);
  body.push_back(depth);
  body.push_back(colour);
  // These two zeros are the compression and filter methods, for which PNG defines only 0.
  body.push_back(0);
  body.push_back(0);
  body.push_back(interlace);
  return chunk("IHDR", body);
}

Bytes zlib(std::span<const std::uint8_t> raw, int level) {
  // `compressBound` gives the worst case, and `compress2` replaces `size` with the length really
  // used, to which the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

// Picks whichever of left, up and upper left is closest to a + b - c. For 10, 20 and 15 the
// estimate is 15, so c wins. Ties must go to a, then b, or a decoder would rebuild other bytes.
static int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

Bytes filter_rows(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, int bpp,
                  std::span<const int> filters) {
  const std::size_t stride = std::size_t{w} * bpp;
  Bytes out;
  for (std::uint32_t y = 0; y < h; ++y) {
    // The list is reused from its start when there are more rows than entries, and it must not be
    // empty.
    const int f = filters[y % filters.size()];
    out.push_back(static_cast<std::uint8_t>(f));
    const std::uint8_t* row = pixels.data() + y * stride;
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int x = row[i];
      // Left means the same channel one pixel back, hence `bpp` bytes. Neighbours outside the
      // picture count as 0.
      const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= std::size_t(bpp)) ? up[i - bpp] : 0;
      int pred = 0;
      switch (f) {
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4:
          pred = paeth(a, b, c);
          break;
        default:
          pred = 0;
          break;
      }
      // The difference wraps modulo 256: 3 with a prediction of 5 is stored as 254. Predictions
      // use the original pixels, never the filtered output.
      out.push_back(static_cast<std::uint8_t>(x - pred));
    }
  }
  return out;
}

// Chunks are neither checked nor reordered, so a test can also build a malformed file.
Bytes png_file(std::initializer_list<Bytes> chunks) {
  Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace fixtures
