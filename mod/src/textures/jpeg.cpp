#include "mod/src/textures/jpeg.h"

#include <climits>
#include <cstring>
#include <new>


namespace neckties::stb_support {

// Blocks come zeroed: stb_image leaves the Huffman and quantisation tables of its decoder state
// unset until a file defines them, and a file may use one it never defined. Zeroed tables
// decode every code as symbol 0 within bounds; leftover bytes of an earlier allocation could
// index far outside them.
void* allocate(std::size_t n) {
  if (n == 0) n = 1;
  void* p = ::operator new(n);
  std::memset(p, 0, n);
  return p;
}
void release(void* p) { ::operator delete(p); }
void* reallocate(void* p, std::size_t old_size, std::size_t new_size) {
  void* q = allocate(new_size);
  if (p != nullptr) {
    std::memcpy(q, p, old_size < new_size ? old_size : new_size);
    release(p);
  }
  return q;
}

}  // namespace neckties::stb_support

// stb_image, JPEG only: every function file-local (so a test may link a full build of its own
// beside this one), memory from the host allocator, no stdio, no thread-local error text.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_NO_THREAD_LOCALS
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 2048
// Its internal checks are left out, as in any release build of it: they sit on the hot paths.
#define STBI_ASSERT(x) ((void)sizeof(x))
#define STBI_MALLOC(n) neckties::stb_support::allocate(n)
#define STBI_FREE(p) neckties::stb_support::release(p)
#define STBI_REALLOC_SIZED(p, old_size, new_size) neckties::stb_support::reallocate(p, old_size, new_size)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace neckties {
namespace {

// The copy of stb_image we build on writes past its Huffman size table when a DHT segment
// declares more than 256 codes for one table. It reads every segment it acts on right after
// the two bytes FF C4, reading zeros past the end of the data, so each FF C4 in the file is
// read here the same way; a table of more than 256 codes refuses the file before stb_image
// sees it. (FF C4 inside other segments' data is read too; such a file is refused only when
// those bytes happen to look like an oversized table.)
bool huffman_tables_safe(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  auto at = [&](std::size_t i) -> int { return i < size ? bytes[i] : 0; };
  for (std::size_t m = 0; m + 1 < size; ++m) {
    if (bytes[m] != 0xFF || bytes[m + 1] != 0xC4) continue;
    std::size_t p = m + 2;
    long length = (at(p) << 8 | at(p + 1)) - 2;
    p += 2;
    while (length > 0) {
      const int q = at(p++);
      if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb_image refuses the segment here
      int codes = 0;
      for (int i = 0; i < 16; ++i) codes += at(p++);
      if (codes > 256) return false;
      p += static_cast<std::size_t>(codes);
      length -= 17 + codes;
    }
  }
  return true;
}

}  // namespace

std::optional<TextureImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes.size() > INT_MAX) return std::nullopt;
  if (!huffman_tables_safe(bytes)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int channels = 0;
  // The header first: a picture too large for a fabric is refused before any decoding.
  if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) return std::nullopt;
  if (w < 1 || w > int(kMaxImageSide) || h < 1 || h > int(kMaxImageSide)) return std::nullopt;
  stbi_uc* rgba = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
  if (rgba == nullptr) return std::nullopt;
  std::optional<TextureImage> result;
  if (w >= 1 && w <= int(kMaxImageSide) && h >= 1 && h <= int(kMaxImageSide)) {
    result = make_image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    std::memcpy(result->pixels.data(), rgba, result->pixels.size());
  }
  stbi_image_free(rgba);
  return result;
}

}  // namespace neckties
