// Helpers shared by the image reader tests: files, outside tools, and PNG files built by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "mod/src/textures/image_result.h"

namespace neckties {
// Rejections print by name in test failures.
inline void PrintTo(ImageRejection r, std::ostream* os) { *os << rejection_name(r); }
}  // namespace neckties

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes);

// A fresh folder under the build folder for files made at test time.
std::filesystem::path work_dir(const std::string& name);

// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);

// The RGBA bytes of an image as a plain vector, for comparisons.
Bytes rgba(const neckties::TextureImage& image);

// --- PNG files built by hand ---------------------------------------------------------------
void put_be32(Bytes& out, std::uint32_t v);
// One chunk with its length and CRC.
Bytes chunk(const char type[5], std::span<const std::uint8_t> body);
Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace = 0);
// zlib stream of `raw` at `level` (0 = stored blocks).
Bytes zlib(std::span<const std::uint8_t> raw, int level = 6);
// Filters `pixels` (rows of w * bpp bytes) with filter `filters[y % filters.size()]` per row.
Bytes filter_rows(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, int bpp,
                  std::span<const int> filters);
// Signature + the chunks, in order.
Bytes png_file(std::initializer_list<Bytes> chunks);

}  // namespace fixtures
