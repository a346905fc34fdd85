#include "mod/src/textures/texel_convert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#include <tmmintrin.h>
#include <atomic>
#define KORVEX_TEXEL_SSSE3 1
#endif

namespace neckties {
namespace {

// B G R x in a little-endian word -> R G B 255.
inline std::uint32_t rgba_of_bgr(std::uint32_t v) {
  return (v >> 16 & 0xFFu) | (v & 0xFF00u) | (v & 0xFFu) << 16 | 0xFF000000u;
}
// B G R A -> R G B A: bytes 0 and 2 swap places.
inline std::uint32_t rgba_of_bgra(std::uint32_t v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16; }

#if defined(KORVEX_TEXEL_SSSE3)
// Processors since 2006 have SSSE3, whose byte shuffle reorders (and widens) four pixels in
// one step; it is asked for once (cpuid) and the SSE2 steps serve the others.
constinit std::atomic<int> ssse3_state{0};  // 0 not asked yet, 1 absent, 2 present
bool has_ssse3() {
  int state = ssse3_state.load(std::memory_order_relaxed);
  if (state == 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    state = (__get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0) ? 2 : 1;
    ssse3_state.store(state, std::memory_order_relaxed);
  }
  return state == 2;
}

// Groups of four pixels; returns how many pixels it converted. The 16-byte load of a group
// reads 4 bytes past its 12, so a group runs only while 3 * i + 16 <= 3 * count.
__attribute__((target("ssse3"))) std::size_t bgr_to_rgba_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                               std::size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 6 <= count; i += 4, src += 12, dst += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  return i;
}

// Groups of four whole pixels; returns how many pixels it converted.
__attribute__((target("ssse3"))) std::size_t bgra_to_rgba_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                                std::size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4, src += 16, dst += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif

}  // namespace

void bgr_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = 0;
#if defined(KORVEX_TEXEL_SSSE3)
  if (count >= 8 && has_ssse3()) {
    i = bgr_to_rgba_ssse3(src, dst, count);
    src += 3 * i;
    dst += 4 * i;
  }
#endif
#if defined(__SSE2__)
  // Four pixels (12 bytes) a step, read as bytes 0..7 and 4..11, the latter moved down two bytes
  // so that each qword starts with two whole pixels.
  const __m128i low3 = _mm_set1_epi64x(0x0000000000FFFFFFll);   // first pixel of a qword
  const __m128i high3 = _mm_set1_epi64x(0x00FFFFFF00000000ll);  // second pixel, moved up a byte
  const __m128i green = _mm_set1_epi32(0x0000FF00);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= count; i += 4, src += 12, dst += 16) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4)), 16);
    const __m128i pairs = _mm_unpacklo_epi64(a, b);  // pixels 0,1 | pixels 2,3, each at bytes 0-2, 3-5
    // One pixel per word: B | G << 8 | R << 16, top byte clear.
    const __m128i bgr = _mm_or_si128(_mm_and_si128(pairs, low3), _mm_and_si128(_mm_slli_epi64(pairs, 8), high3));
    // R from the top down, B up to byte 2 (its G above is covered by the alpha), G in place.
    const __m128i rgba = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(bgr, 16), _mm_slli_epi32(bgr, 16)),
                                      _mm_or_si128(_mm_and_si128(bgr, green), alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), rgba);
  }
#endif
  for (; i < count; ++i, src += 3, dst += 4) {
    const std::uint32_t v = std::uint32_t{src[0]} | std::uint32_t{src[1]} << 8 | std::uint32_t{src[2]} << 16;
    const std::uint32_t t = rgba_of_bgr(v);
    std::memcpy(dst, &t, 4);
  }
}

void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = 0;
#if defined(KORVEX_TEXEL_SSSE3)
  if (count >= 4 && has_ssse3()) {
    i = bgra_to_rgba_ssse3(src, dst, count);
    src += 4 * i;
    dst += 4 * i;
  }
#endif
#if defined(__SSE2__)
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0x000000FF);
  const __m128i third = _mm_set1_epi32(0x00FF0000);
  for (; i + 4 <= count; i += 4, src += 16, dst += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i swapped =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_and_si128(_mm_slli_epi32(v, 16), third));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_and_si128(v, keep), swapped));
  }
#endif
  for (; i < count; ++i, src += 4, dst += 4) {
    std::uint32_t v;
    std::memcpy(&v, src, 4);
    v = rgba_of_bgra(v);
    std::memcpy(dst, &v, 4);
  }
}

void fill_texels(std::uint8_t* dst, const std::uint8_t* rgba, std::size_t count) {
  std::uint32_t v;
  std::memcpy(&v, rgba, 4);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(static_cast<int>(v));
  for (; i + 4 <= count; i += 4, dst += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), four);
#endif
  for (; i < count; ++i, dst += 4) std::memcpy(dst, &v, 4);
}

}  // namespace neckties
