#include "mod/src/textures/png_expand.h"

#include <cstddef>
#include <cstring>

#include "mod/src/textures/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <tmmintrin.h>
#define KORVEX_EXPAND_SSSE3 1
#endif

// Every vector step below loads its samples before it stores its texels, and the texels of the
// first k pixels end no later than the samples of the first k pixels do when the row is widened
// in place (the samples lie (4 - n) * width bytes or more after the texels), so a step never
// overwrites a sample that a later step still reads.

namespace neckties {
namespace {

#if defined(__SSE2__)
inline void store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

#if defined(KORVEX_EXPAND_SSSE3)
__attribute__((target("ssse3"))) inline __m128i texels_of_rgb(__m128i four_pixels, __m128i order, __m128i alpha) {
  return _mm_or_si128(_mm_shuffle_epi8(four_pixels, order), alpha);
}

// Sixteen pixels (48 bytes, read as three vectors and realigned into four of four pixels) a
// step; returns how many pixels it widened.
__attribute__((target("ssse3"))) std::size_t rgb_ssse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16, src += 48, dst += 64) {
    const __m128i a = load16(src);
    const __m128i b = load16(src + 16);
    const __m128i c = load16(src + 32);
    store16(dst, texels_of_rgb(a, order, alpha));
    store16(dst + 16, texels_of_rgb(_mm_alignr_epi8(b, a, 12), order, alpha));
    store16(dst + 32, texels_of_rgb(_mm_alignr_epi8(c, b, 8), order, alpha));
    store16(dst + 48, texels_of_rgb(_mm_srli_si128(c, 4), order, alpha));
  }
  return i;
}
#endif

void expand_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = 0;
#if defined(KORVEX_EXPAND_SSSE3)
  if (count >= 16 && cpu_has_ssse3()) {
    i = rgb_ssse3(src, dst, count);
    src += 3 * i;
    dst += 4 * i;
  }
#endif
#if defined(__SSE2__)
  // Four pixels (12 bytes) a step, read as bytes 0..7 and 4..11, the latter moved down two bytes
  // so that each qword starts with two whole pixels; each pixel then moved into its own word.
  const __m128i low3 = _mm_set1_epi64x(0x0000000000FFFFFFll);   // first pixel of a qword
  const __m128i high3 = _mm_set1_epi64x(0x00FFFFFF00000000ll);  // second pixel, moved up a byte
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= count; i += 4, src += 12, dst += 16) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4)), 16);
    const __m128i pairs = _mm_unpacklo_epi64(a, b);
    const __m128i rgb = _mm_or_si128(_mm_and_si128(pairs, low3), _mm_and_si128(_mm_slli_epi64(pairs, 8), high3));
    store16(dst, _mm_or_si128(rgb, alpha));
  }
#endif
  for (; i < count; ++i, src += 3, dst += 4) {
    const std::uint8_t r = src[0], g = src[1], b = src[2];
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = 255;
  }
}

void expand_grey(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen pixels a step: each byte doubled twice, then alpha set.
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 16 <= count; i += 16, src += 16, dst += 64) {
    const __m128i g = load16(src);
    const __m128i lo = _mm_unpacklo_epi8(g, g);
    const __m128i hi = _mm_unpackhi_epi8(g, g);
    store16(dst, _mm_or_si128(_mm_unpacklo_epi16(lo, lo), alpha));
    store16(dst + 16, _mm_or_si128(_mm_unpackhi_epi16(lo, lo), alpha));
    store16(dst + 32, _mm_or_si128(_mm_unpacklo_epi16(hi, hi), alpha));
    store16(dst + 48, _mm_or_si128(_mm_unpackhi_epi16(hi, hi), alpha));
  }
#endif
  for (; i < count; ++i, ++src, dst += 4) {
    const std::uint8_t g = src[0];
    dst[0] = g;
    dst[1] = g;
    dst[2] = g;
    dst[3] = 255;
  }
}

void expand_grey_alpha(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight pixels a step: each (grey, alpha) word doubled to grey alpha grey alpha, then the
  // second byte replaced by the first (moved up a byte).
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFFFF00FFu));
  const __m128i second = _mm_set1_epi32(0x0000FF00);
  for (; i + 8 <= count; i += 8, src += 16, dst += 32) {
    const __m128i v = load16(src);
    const __m128i lo = _mm_unpacklo_epi16(v, v);
    const __m128i hi = _mm_unpackhi_epi16(v, v);
    store16(dst, _mm_or_si128(_mm_and_si128(lo, keep), _mm_and_si128(_mm_slli_epi32(lo, 8), second)));
    store16(dst + 16, _mm_or_si128(_mm_and_si128(hi, keep), _mm_and_si128(_mm_slli_epi32(hi, 8), second)));
  }
#endif
  for (; i < count; ++i, src += 2, dst += 4) {
    const std::uint8_t g = src[0], a = src[1];
    dst[0] = g;
    dst[1] = g;
    dst[2] = g;
    dst[3] = a;
  }
}

void expand_palette(const std::uint8_t* src, std::uint8_t* dst, std::size_t count, const std::uint8_t (*lut)[4]) {
  for (std::size_t i = 0; i < count; ++i, dst += 4) {
    std::uint32_t v;
    std::memcpy(&v, lut[src[i]], 4);
    std::memcpy(dst, &v, 4);
  }
}

}  // namespace

void expand_row(std::uint8_t colour, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                const std::uint8_t (*lut)[4]) {
  switch (colour) {
    case 0:
      expand_grey(src, dst, width);
      return;
    case 2:
      expand_rgb(src, dst, width);
      return;
    case 3:
      expand_palette(src, dst, width, lut);
      return;
    case 4:
      expand_grey_alpha(src, dst, width);
      return;
    default:
      return;  // RGBA rows are unfiltered straight into place
  }
}

}  // namespace neckties
