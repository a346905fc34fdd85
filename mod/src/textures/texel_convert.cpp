#include "mod/src/textures/texel_convert.h"

#include <cstring>

#include "mod/src/textures/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <tmmintrin.h>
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

// One pixel: B G R A, or three bytes in B G R order (`Swap`) or already in R G B order.
template <int N, bool Swap = true>
inline void convert_one(const std::uint8_t* src, std::uint8_t* dst) {
  std::uint32_t v;
  if (N == 4) {
    std::memcpy(&v, src, 4);
    v = rgba_of_bgra(v);
  } else {
    v = std::uint32_t{src[0]} | std::uint32_t{src[1]} << 8 | std::uint32_t{src[2]} << 16;
    v = Swap ? rgba_of_bgr(v) : v | 0xFF000000u;
  }
  std::memcpy(dst, &v, 4);
}

// Streaming stores need a 16-byte aligned destination: the first pixels go one at a time until
// `dst` is (texel rows start 4-byte aligned, so that is at most three). Returns how many.
template <int N>
std::size_t align_head(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = 0;
  for (; i < count && (reinterpret_cast<std::uintptr_t>(dst) & 15u) != 0; ++i, src += N, dst += 4)
    convert_one<N>(src, dst);
  return i;
}

#if defined(__SSE2__)
template <bool Stream>
inline void store16(std::uint8_t* dst, __m128i v) {
  if (Stream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}
#endif

#if defined(KORVEX_TEXEL_SSSE3)
// Processors since 2006 have SSSE3, whose byte shuffle reorders (and widens) four pixels in
// one step; the SSE2 steps serve the others.

// Groups of sixteen pixels (48 bytes, read as three vectors and realigned into four of four
// pixels each), then of four; returns how many pixels it converted. The 16-byte load of a
// group of four reads 4 bytes past its 12, so one runs only while 3 * i + 16 <= 3 * count.
__attribute__((target("ssse3"))) inline __m128i texels_of_three(__m128i four_pixels, __m128i order, __m128i alpha) {
  return _mm_or_si128(_mm_shuffle_epi8(four_pixels, order), alpha);
}

template <bool Swap, bool Stream>
__attribute__((target("ssse3"))) std::size_t three_to_rgba_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                                 std::size_t count) {
  const __m128i order = Swap ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                             : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16, src += 48, dst += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    store16<Stream>(dst, texels_of_three(a, order, alpha));
    store16<Stream>(dst + 16, texels_of_three(_mm_alignr_epi8(b, a, 12), order, alpha));
    store16<Stream>(dst + 32, texels_of_three(_mm_alignr_epi8(c, b, 8), order, alpha));
    store16<Stream>(dst + 48, texels_of_three(_mm_srli_si128(c, 4), order, alpha));
  }
  for (; i + 6 <= count; i += 4, src += 12, dst += 16)
    store16<Stream>(dst, texels_of_three(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), order, alpha));
  return i;
}

// Groups of four whole pixels; returns how many pixels it converted.
template <bool Stream>
__attribute__((target("ssse3"))) std::size_t bgra_to_rgba_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                                std::size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4, src += 16, dst += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    store16<Stream>(dst, _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif

// Three-byte pixels, in B G R order (`Swap`) or R G B. Each group of pixels is read before its
// texels are written and the groups go in order, so the row may be widened in place when `src`
// lies at least `count` bytes after `dst` (see rgb_to_rgba).
template <bool Swap, bool Stream>
void three_byte_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = Stream ? align_head<3>(src, dst, count) : 0;
  src += 3 * i;
  dst += 4 * i;
#if defined(KORVEX_TEXEL_SSSE3)
  if (count - i >= 8 && cpu_has_ssse3()) {
    const std::size_t k = three_to_rgba_ssse3<Swap, Stream>(src, dst, count - i);
    i += k;
    src += 3 * k;
    dst += 4 * k;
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
    // One pixel per word, its three bytes in stored order, top byte clear.
    const __m128i bgr = _mm_or_si128(_mm_and_si128(pairs, low3), _mm_and_si128(_mm_slli_epi64(pairs, 8), high3));
    // R from the top down, B up to byte 2 (its G above is covered by the alpha), G in place.
    const __m128i rgba = Swap ? _mm_or_si128(_mm_or_si128(_mm_srli_epi32(bgr, 16), _mm_slli_epi32(bgr, 16)),
                                             _mm_or_si128(_mm_and_si128(bgr, green), alpha))
                              : _mm_or_si128(bgr, alpha);
    store16<Stream>(dst, rgba);
  }
#endif
  for (; i < count; ++i, src += 3, dst += 4) convert_one<3, Swap>(src, dst);
}

template <bool Stream>
void bgra_rows(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = Stream ? align_head<4>(src, dst, count) : 0;
  src += 4 * i;
  dst += 4 * i;
#if defined(KORVEX_TEXEL_SSSE3)
  if (count - i >= 4 && cpu_has_ssse3()) {
    const std::size_t k = bgra_to_rgba_ssse3<Stream>(src, dst, count - i);
    i += k;
    src += 4 * k;
    dst += 4 * k;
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
    store16<Stream>(dst, _mm_or_si128(_mm_and_si128(v, keep), swapped));
  }
#endif
  for (; i < count; ++i, src += 4, dst += 4) convert_one<4>(src, dst);
}

template <bool Stream>
void fill(std::uint8_t* dst, std::uint32_t v, std::size_t count) {
  std::size_t i = 0;
  if (Stream)
    for (; i < count && (reinterpret_cast<std::uintptr_t>(dst) & 15u) != 0; ++i, dst += 4) std::memcpy(dst, &v, 4);
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(static_cast<int>(v));
  for (; i + 4 <= count; i += 4, dst += 16) store16<Stream>(dst, four);
#endif
  for (; i < count; ++i, dst += 4) std::memcpy(dst, &v, 4);
}

}  // namespace

TexelWrites texel_writes_for(std::size_t bytes) {
#if defined(__SSE2__)
  // Larger than the second-level cache of most processors (1024 x 1024 texels and up).
  return bytes >= (std::size_t{4} << 20) ? TexelWrites::Streamed : TexelWrites::Cached;
#else
  (void)bytes;
  return TexelWrites::Cached;
#endif
}

void bgr_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count, TexelWrites writes) {
  if (writes == TexelWrites::Streamed)
    three_byte_rows<true, true>(src, dst, count);
  else
    three_byte_rows<true, false>(src, dst, count);
}

void rgb_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  three_byte_rows<false, false>(src, dst, count);
}

void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count, TexelWrites writes) {
  if (writes == TexelWrites::Streamed)
    bgra_rows<true>(src, dst, count);
  else
    bgra_rows<false>(src, dst, count);
}

void fill_texels(std::uint8_t* dst, const std::uint8_t* rgba, std::size_t count, TexelWrites writes) {
  std::uint32_t v;
  std::memcpy(&v, rgba, 4);
  if (writes == TexelWrites::Streamed)
    fill<true>(dst, v, count);
  else
    fill<false>(dst, v, count);
}

void finish_texel_writes(TexelWrites writes) {
#if defined(__SSE2__)
  if (writes == TexelWrites::Streamed) _mm_sfence();
#else
  (void)writes;
#endif
}

}  // namespace neckties
