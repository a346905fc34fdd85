#include "mod/src/textures/png_filter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace neckties {
namespace {

// The Paeth predictor: the neighbour (left a, above b, upper left c) closest to a + b - c,
// ties going to a, then b.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;  // |p - a|
  const int pb = a > c ? a - c : c - a;  // |p - b|
  const int pc2 = a + b - 2 * c;
  const int pc = pc2 < 0 ? -pc2 : pc2;  // |p - c|
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

template <int N>
void unfilter(std::uint8_t filter, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
              std::size_t stride) {
  switch (filter) {
    case 0:
      if (out != src) std::memmove(out, src, stride);
      return;
    case 1:
      for (std::size_t i = 0; i < N && i < stride; ++i) out[i] = src[i];
      for (std::size_t i = N; i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + out[i - N]);
      return;
    case 2:
      for (std::size_t i = 0; i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + prev[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < N && i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + (prev[i] >> 1));
      for (std::size_t i = N; i < stride; ++i)
        out[i] = static_cast<std::uint8_t>(src[i] + ((unsigned(out[i - N]) + prev[i]) >> 1));
      return;
    case 4:
      // With no left neighbour, a = c = 0 and the predictor is b.
      for (std::size_t i = 0; i < N && i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + prev[i]);
      for (std::size_t i = N; i < stride; ++i)
        out[i] = static_cast<std::uint8_t>(src[i] + paeth(out[i - N], prev[i], prev[i - N]));
      return;
    default:
      return;
  }
}

#if defined(__SSE2__)
// Sub, Average and Paeth for 3 and 4 bytes per pixel, one pixel at a time in 16-bit lanes: each
// pixel depends on the one to its left, but its channels are independent.
template <int N>
inline __m128i load_pixel(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, N);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}
template <int N>
inline void store_pixel(std::uint8_t* p, __m128i v) {
  const std::uint32_t packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
  std::memcpy(p, &packed, N);
}
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Sub and Average for 4 bytes per pixel in byte lanes, modulo 256 as the bytes wrap: one pixel
// per step, with nothing but the filter's own arithmetic on the chain from pixel to pixel. The
// floored average is the rounded-up one (pavgb) less the bit it rounded up by.
inline __m128i load4(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store4(std::uint8_t* p, __m128i v) {
  const std::int32_t packed = _mm_cvtsi128_si32(v);
  std::memcpy(p, &packed, 4);
}

bool unfilter_bytes4(std::uint8_t filter, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                     std::size_t stride) {
  __m128i a = _mm_setzero_si128();
  switch (filter) {
    case 1:
      for (std::size_t i = 0; i < stride; i += 4) {
        a = _mm_add_epi8(load4(src + i), a);
        store4(out + i, a);
      }
      return true;
    case 3: {
      const __m128i one = _mm_set1_epi8(1);
      for (std::size_t i = 0; i < stride; i += 4) {
        const __m128i b = load4(prev + i);
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load4(src + i), avg);
        store4(out + i, a);
      }
      return true;
    }
    default:
      return false;
  }
}

template <int N>
bool unfilter_simd(std::uint8_t filter, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                   std::size_t stride) {
  if (N == 4 && unfilter_bytes4(filter, src, prev, out, stride)) return true;
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128();
  switch (filter) {
    case 1:
      for (std::size_t i = 0; i < stride; i += N) {
        a = _mm_and_si128(_mm_add_epi16(load_pixel<N>(src + i), a), low_byte);
        store_pixel<N>(out + i, a);
      }
      return true;
    case 3:
      for (std::size_t i = 0; i < stride; i += N) {
        const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, load_pixel<N>(prev + i)), 1);
        a = _mm_and_si128(_mm_add_epi16(load_pixel<N>(src + i), avg), low_byte);
        store_pixel<N>(out + i, a);
      }
      return true;
    case 4: {
      __m128i c = _mm_setzero_si128();
      for (std::size_t i = 0; i < stride; i += N) {
        const __m128i b = load_pixel<N>(prev + i);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc);
        const __m128i pb = abs16(ac);
        const __m128i pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i pred = select(_mm_cmpeq_epi16(least, pa), a, select(_mm_cmpeq_epi16(least, pb), b, c));
        a = _mm_and_si128(_mm_add_epi16(load_pixel<N>(src + i), pred), low_byte);
        store_pixel<N>(out + i, a);
        c = b;
      }
      return true;
    }
    default:
      return false;
  }
}
#endif

}  // namespace

void unfilter_row(std::uint8_t filter, int bpp, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                  std::size_t stride) {
  switch (bpp) {
    case 1:
      unfilter<1>(filter, src, prev, out, stride);
      return;
    case 2:
      unfilter<2>(filter, src, prev, out, stride);
      return;
#if defined(__SSE2__)
    // At 3 bytes per pixel only Paeth gains from the vector form; the byte loops of Sub and
    // Average are faster there.
    case 3:
      if (filter != 4 || !unfilter_simd<3>(filter, src, prev, out, stride)) unfilter<3>(filter, src, prev, out, stride);
      return;
    default:
      if (!unfilter_simd<4>(filter, src, prev, out, stride)) unfilter<4>(filter, src, prev, out, stride);
      return;
#else
    case 3:
      unfilter<3>(filter, src, prev, out, stride);
      return;
    default:
      unfilter<4>(filter, src, prev, out, stride);
      return;
#endif
  }
}

}  // namespace neckties
