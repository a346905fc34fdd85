#include "mod/src/textures/jpeg.h"

#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace neckties::stb_support {

// The image's own pixel buffer, lent to stb_image as its output block: stb_image asks for the
// output as 4 * width * height + 1 bytes, a size none of its other blocks can have (the decoder
// state is a multiple of 8 bytes, component planes are 64k + 15 and coefficient planes
// 128k + 15 bytes, line buffers width + 3), and writes every texel of it before returning it.
// Set and cleared by decode_jpeg while it holds `busy`, so one decode at a time uses stb_image.
struct LentBlock {
  std::uint8_t* block;  // the image's buffer, from decode_jpeg until stb_image asks for it
  std::uint8_t* owned;  // the same buffer while the image owns it: never freed here
  std::size_t size;     // the size stb_image asks for
};
constinit LentBlock lent{};
constinit std::atomic<bool> busy{false};

// Other blocks come zeroed: stb_image leaves the Huffman and quantisation tables of its decoder
// state unset until a file defines them, and a file may use one it never defined. Zeroed tables
// decode every code as symbol 0 within bounds; leftover bytes of an earlier allocation could
// index far outside them. (Zeroed planes also keep the parts of a picture that a file never
// codes the same from one decode to the next.)
void* allocate(std::size_t n) {
  if (lent.block != nullptr && n == lent.size) {
    void* p = lent.block;
    lent.block = nullptr;
    return p;
  }
  if (n == 0) n = 1;
  void* p = ::operator new(n);
  std::memset(p, 0, n);
  return p;
}
void release(void* p) {
  if (p != nullptr && p == lent.owned) return;
  ::operator delete(p);
}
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

// The first position from `m` on that holds FF C4, or the size when there is none: 16 positions
// a step while 17 bytes remain, one at a time after.
std::size_t next_dht(std::span<const std::uint8_t> bytes, std::size_t m) {
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i c4 = _mm_set1_epi8(static_cast<char>(0xC4));
  for (; m + 17 <= size; m += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + m));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + m + 1));
    const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, ff), _mm_cmpeq_epi8(second, c4)));
    if (hits != 0) return m + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
  }
#endif
  for (; m + 1 < size; ++m)
    if (bytes[m] == 0xFF && bytes[m + 1] == 0xC4) return m;
  return size;
}

// The copy of stb_image we build on writes past its Huffman size table when a DHT segment
// declares more than 256 codes for one table. It reads every segment it acts on right after
// the two bytes FF C4, reading zeros past the end of the data, so each FF C4 in the file is
// read here the same way; a table of more than 256 codes refuses the file before stb_image
// sees it. (FF C4 inside other segments' data is read too; such a file is refused only when
// those bytes happen to look like an oversized table.)
bool huffman_tables_safe(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  auto at = [&](std::size_t i) -> int { return i < size ? bytes[i] : 0; };
  for (std::size_t m = next_dht(bytes, 0); m < size; m = next_dht(bytes, m + 1)) {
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

// Holds stb_image (and the lent block) for one decode.
class StbHold {
 public:
  StbHold() {
    while (stb_support::busy.exchange(true, std::memory_order_acquire)) {
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
  }
  ~StbHold() {
    stb_support::lent = {};
    stb_support::busy.store(false, std::memory_order_release);
  }
  StbHold(const StbHold&) = delete;
  StbHold& operator=(const StbHold&) = delete;
};

// The frame's size from the first start-of-frame segment, walking the segments from the start
// of the image; none when the walk finds no frame header. Tells a picture that is too large
// (which stb_image refuses from its header as it refuses a broken one) from a broken file.
bool frame_size(std::span<const std::uint8_t> b, std::uint32_t& width, std::uint32_t& height) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return false;
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      i += 2;
      continue;
    }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > b.size()) return false;
      height = std::uint32_t(b[i + 5]) << 8 | b[i + 6];
      width = std::uint32_t(b[i + 7]) << 8 | b[i + 8];
      return true;
    }
    i += 2 + (std::size_t(b[i + 2]) << 8 | b[i + 3]);
  }
  return false;
}

static_assert(sizeof(stbi__jpeg) % 8 == 0, "the decoder state never has the output block's size");

}  // namespace

ImageResult decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return ImageRejection::TooShort;
  if (bytes.size() > INT_MAX) return ImageRejection::CorruptJpeg;
  if (!huffman_tables_safe(bytes)) return ImageRejection::OversizedHuffmanTable;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int channels = 0;
  StbHold hold;
  // The header first: a picture too large for a fabric is refused before any decoding.
  if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) {
    std::uint32_t fw = 0, fh = 0;
    if (frame_size(bytes, fw, fh) && (fw > kMaxImageSide || fh > kMaxImageSide)) return ImageRejection::SizeOutOfRange;
    return ImageRejection::CorruptJpeg;
  }
  if (w < 1 || w > int(kMaxImageSide) || h < 1 || h > int(kMaxImageSide)) return ImageRejection::SizeOutOfRange;

  // stb_image decodes straight into the image's buffer (one byte longer, as it asks).
  TextureImage image;
  const std::size_t size = std::size_t(w) * std::size_t(h) * 4;
  image.pixels.resize(size + 1);
  image.pixels.resize(size);
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  stb_support::lent = {image.pixels.data(), image.pixels.data(), size + 1};
  const int info_w = w;
  const int info_h = h;
  stbi_uc* rgba = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
  if (rgba == nullptr) return ImageRejection::CorruptJpeg;
  if (rgba == image.pixels.data() && w == info_w && h == info_h) return image;

  // Not the lent block: stb_image's own, copied.
  if (w < 1 || w > int(kMaxImageSide) || h < 1 || h > int(kMaxImageSide)) {
    stbi_image_free(rgba);
    return ImageRejection::SizeOutOfRange;
  }
  TextureImage copy = make_image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  std::memcpy(copy.pixels.data(), rgba, copy.pixels.size());
  stbi_image_free(rgba);
  return copy;
}

}  // namespace neckties
