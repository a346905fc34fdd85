#include "mod/src/textures/png_expand.h"

#include <cstddef>
#include <cstring>

#include "mod/src/textures/texel_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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
      rgb_to_rgba(src, dst, width);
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
