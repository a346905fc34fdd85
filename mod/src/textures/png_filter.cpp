#include "mod/src/textures/png_filter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace neckties {
namespace {

// The Paeth predictor: the neighbour (left a, above b, upper left c) closest to a + b - c,
// ties going to a, then b.
inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int bc = int(b) - int(c), ac = int(a) - int(c);
  const int pa = bc < 0 ? -bc : bc;                   // |p - a|
  const int pb = ac < 0 ? -ac : ac;                   // |p - b|
  const int pc = bc + ac < 0 ? -(bc + ac) : bc + ac;  // |p - c|
  // Written as two selections rather than branches: photographs make the choice unpredictable.
  const unsigned b_or_c = pb <= pc ? b : c;
  const int least = pb <= pc ? pb : pc;
  return pa <= least ? a : b_or_c;
}

// Up: no dependency between bytes, 16 at a time. Each block is read before it is written, and
// `out` never lies after `src`, so no byte is overwritten before it is read.
void unfilter_up(const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out, std::size_t stride) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= stride; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(s, b));
  }
#endif
  for (; i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + prev[i]);
}

// The byte loops, one pixel at a time with the left pixel's bytes kept in registers (a value
// written to `out` and read back for the next pixel would put a store and a load on the chain
// from pixel to pixel). `stride` is a whole number of pixels.
template <int N>
void unfilter_bytes(std::uint8_t filter, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                    std::size_t stride) {
  unsigned a[N] = {};
  switch (filter) {
    case 0:
      if (out != src) std::memmove(out, src, stride);
      return;
    case 1:
      for (std::size_t i = 0; i < stride; i += N)
        for (int k = 0; k < N; ++k) {
          a[k] = (src[i + k] + a[k]) & 0xFFu;
          out[i + k] = static_cast<std::uint8_t>(a[k]);
        }
      return;
    case 2:
      unfilter_up(src, prev, out, stride);
      return;
    case 3:
      for (std::size_t i = 0; i < stride; i += N)
        for (int k = 0; k < N; ++k) {
          a[k] = (src[i + k] + ((a[k] + prev[i + k]) >> 1)) & 0xFFu;
          out[i + k] = static_cast<std::uint8_t>(a[k]);
        }
      return;
    case 4: {
      // With no left neighbour, a = c = 0 and the predictor is b.
      unsigned c[N] = {};
      for (std::size_t i = 0; i < stride; i += N)
        for (int k = 0; k < N; ++k) {
          const unsigned b = prev[i + k];
          a[k] = (src[i + k] + paeth(a[k], b, c[k])) & 0xFFu;
          c[k] = b;
          out[i + k] = static_cast<std::uint8_t>(a[k]);
        }
      return;
    }
    default:
      return;
  }
}

// Average or Paeth on two rows at once, the second one pixel behind the first so that its
// pixels above and above left are always done: the two chains from pixel to pixel are
// independent and run side by side.
template <int N, int F>
void pair_bytes(const std::uint8_t* src0, const std::uint8_t* prev0, std::uint8_t* out0, const std::uint8_t* src1,
                std::uint8_t* out1, std::size_t stride) {
  unsigned a0[N] = {}, c0[N] = {}, a1[N] = {}, c1[N] = {};
  auto step = [](unsigned x, unsigned& a, unsigned b, unsigned& c) {
    a = (x + (F == 3 ? (a + b) >> 1 : paeth(a, b, c))) & 0xFFu;
    c = b;
  };
  for (int k = 0; k < N; ++k) {
    step(src0[k], a0[k], prev0[k], c0[k]);
    out0[k] = static_cast<std::uint8_t>(a0[k]);
  }
  for (std::size_t i = N; i < stride; i += N) {
    unsigned up[N];  // row 0's pixel i - N, above row 1's
    for (int k = 0; k < N; ++k) {
      up[k] = a0[k];
      step(src0[i + k], a0[k], prev0[i + k], c0[k]);
      out0[i + k] = static_cast<std::uint8_t>(a0[k]);
    }
    for (int k = 0; k < N; ++k) {
      step(src1[i - N + k], a1[k], up[k], c1[k]);
      out1[i - N + k] = static_cast<std::uint8_t>(a1[k]);
    }
  }
  for (int k = 0; k < N; ++k) {
    step(src1[stride - N + k], a1[k], a0[k], c1[k]);
    out1[stride - N + k] = static_cast<std::uint8_t>(a1[k]);
  }
}

#if defined(__SSE2__)
// Sub and Average for 3 and 4 bytes per pixel, one pixel per step in byte lanes (modulo 256, as
// the bytes wrap), with nothing but the filter's own arithmetic on the chain from pixel to
// pixel.
//
// Average keeps the complement of the left pixel: pavgb rounds up, and the complement of the
// rounded-up average of two complements is the floored average, so ~a' = pavgb(~a, ~b) - x for
// a' = x + floor((a + b) / 2): two steps per pixel.
inline __m128i load4(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void store4(std::uint8_t* p, __m128i v) {
  const std::int32_t packed = _mm_cvtsi128_si32(v);
  std::memcpy(p, &packed, 4);
}
inline __m128i load3(const std::uint8_t* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, 3);
  return _mm_cvtsi32_si128(v);
}
inline void store3(std::uint8_t* p, __m128i v) {
  const std::int32_t packed = _mm_cvtsi128_si32(v);
  std::memcpy(p, &packed, 3);
}

// 4 bytes per pixel.
bool unfilter_simd4(std::uint8_t filter, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                    std::size_t stride) {
  switch (filter) {
    case 1: {
      __m128i a = _mm_setzero_si128();
      for (std::size_t i = 0; i < stride; i += 4) {
        a = _mm_add_epi8(load4(src + i), a);
        store4(out + i, a);
      }
      return true;
    }
    case 3: {
      const __m128i ones = _mm_set1_epi8(-1);
      __m128i na = ones;  // ~a, with a = 0 left of the first pixel
      for (std::size_t i = 0; i < stride; i += 4) {
        const __m128i nb = _mm_xor_si128(load4(prev + i), ones);
        na = _mm_sub_epi8(_mm_avg_epu8(na, nb), load4(src + i));
        store4(out + i, _mm_xor_si128(na, ones));
      }
      return true;
    }
    default:
      return false;
  }
}

// 3 bytes per pixel, moved as 4: the next pixel is loaded before this one is stored (the
// store's fourth byte, the next pixel's first, holds nothing yet and is written again by the
// next store), and the last pixel of the row moves as 3 bytes, so nothing past the row is read
// or written.
bool unfilter_simd3(std::uint8_t filter, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                    std::size_t stride) {
  if (filter != 1 && filter != 3) return false;
  auto load = [stride](const std::uint8_t* row, std::size_t i) {
    return i + 4 <= stride ? load4(row + i) : load3(row + i);
  };
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i a = filter == 1 ? _mm_setzero_si128() : ones;  // Average keeps ~a
  __m128i x = load(src, 0);
  for (std::size_t i = 0;; i += 3) {
    if (filter == 1)
      a = _mm_add_epi8(x, a);
    else
      a = _mm_sub_epi8(_mm_avg_epu8(a, _mm_xor_si128(load(prev, i), ones)), x);
    const __m128i value = filter == 1 ? a : _mm_xor_si128(a, ones);
    if (i + 3 == stride) {
      store3(out + i, value);
      return true;
    }
    x = load(src, i + 3);
    store4(out + i, value);
  }
}

// Average on two rows at once at 4 bytes per pixel (see pair_bytes), each row's chain
// as in unfilter_simd4; the complement of row 0's pixel is the ~b of row 1's pixel below it.
void average_pair_simd4(const std::uint8_t* src0, const std::uint8_t* prev0, std::uint8_t* out0,
                        const std::uint8_t* src1, std::uint8_t* out1, std::size_t stride) {
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i na0 = _mm_sub_epi8(_mm_avg_epu8(ones, _mm_xor_si128(load4(prev0), ones)), load4(src0));
  __m128i na1 = ones;
  store4(out0, _mm_xor_si128(na0, ones));
  for (std::size_t i = 4; i < stride; i += 4) {
    na1 = _mm_sub_epi8(_mm_avg_epu8(na1, na0), load4(src1 + i - 4));
    na0 = _mm_sub_epi8(_mm_avg_epu8(na0, _mm_xor_si128(load4(prev0 + i), ones)), load4(src0 + i));
    store4(out1 + i - 4, _mm_xor_si128(na1, ones));
    store4(out0 + i, _mm_xor_si128(na0, ones));
  }
  na1 = _mm_sub_epi8(_mm_avg_epu8(na1, na0), load4(src1 + stride - 4));
  store4(out1 + stride - 4, _mm_xor_si128(na1, ones));
}

// The same at 3 bytes per pixel, each row moved as in unfilter_simd3: a row's next pixel is
// loaded before its pixel is stored as 4 bytes, the last pixel of each row as 3.
void average_pair_simd3(const std::uint8_t* src0, const std::uint8_t* prev0, std::uint8_t* out0,
                        const std::uint8_t* src1, std::uint8_t* out1, std::size_t stride) {
  auto load = [stride](const std::uint8_t* row, std::size_t i) {
    return i + 4 <= stride ? load4(row + i) : load3(row + i);
  };
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i x0 = load(src0, 0);
  __m128i x1 = load(src1, 0);
  __m128i na0 = _mm_sub_epi8(_mm_avg_epu8(ones, _mm_xor_si128(load(prev0, 0), ones)), x0);
  __m128i na1 = ones;
  x0 = load(src0, 3);
  store4(out0, _mm_xor_si128(na0, ones));
  for (std::size_t i = 3; i < stride; i += 3) {
    na1 = _mm_sub_epi8(_mm_avg_epu8(na1, na0), x1);
    na0 = _mm_sub_epi8(_mm_avg_epu8(na0, _mm_xor_si128(load(prev0, i), ones)), x0);
    x1 = load(src1, i);
    store4(out1 + i - 3, _mm_xor_si128(na1, ones));
    if (i + 3 == stride) {
      store3(out0 + i, _mm_xor_si128(na0, ones));
      break;
    }
    x0 = load(src0, i + 3);
    store4(out0 + i, _mm_xor_si128(na0, ones));
  }
  na1 = _mm_sub_epi8(_mm_avg_epu8(na1, na0), x1);
  store3(out1 + stride - 3, _mm_xor_si128(na1, ones));
}

// Paeth for 3 and 4 bytes per pixel, one pixel at a time in 16-bit lanes: each pixel depends on
// the one to its left, but its channels are independent. Three-byte pixels move as in
// unfilter_simd3 (4 bytes, the next pixel loaded before this one is stored, the last as 3).
inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }
inline __m128i narrow(__m128i words) { return _mm_packus_epi16(words, words); }
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// One Paeth step: the pixel whose filtered bytes are `x`, from its neighbours left `a`, above `b`
// and above left `c` (16-bit lanes).
inline __m128i paeth_step(__m128i a, __m128i b, __m128i c, __m128i x) {
  const __m128i bc = _mm_sub_epi16(b, c);
  const __m128i ac = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(bc);
  const __m128i pb = abs16(ac);
  const __m128i pc = abs16(_mm_add_epi16(bc, ac));
  const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
  const __m128i pred = select(_mm_cmpeq_epi16(least, pa), a, select(_mm_cmpeq_epi16(least, pb), b, c));
  return _mm_and_si128(_mm_add_epi16(widen(x), pred), _mm_set1_epi16(0xFF));
}

template <int N>
inline __m128i load_in_row(const std::uint8_t* row, std::size_t i, std::size_t stride) {
  return N == 4 || i + 4 <= stride ? load4(row + i) : load3(row + i);
}
template <int N>
inline void store_last(std::uint8_t* p, __m128i v) {
  if (N == 4)
    store4(p, v);
  else
    store3(p, v);
}

template <int N>
void unfilter_paeth_simd(const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out, std::size_t stride) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  __m128i x = load_in_row<N>(src, 0, stride);
  for (std::size_t i = 0;; i += N) {
    const __m128i b = widen(load_in_row<N>(prev, i, stride));
    a = paeth_step(a, b, c, x);
    c = b;
    if (i + N == stride) {
      store_last<N>(out + i, narrow(a));
      return;
    }
    x = load_in_row<N>(src, i + N, stride);
    store4(out + i, narrow(a));
  }
}

// Paeth on two rows at once (see pair_bytes), each row moved as in unfilter_paeth_simd.
template <int N>
void paeth_pair_simd(const std::uint8_t* src0, const std::uint8_t* prev0, std::uint8_t* out0, const std::uint8_t* src1,
                     std::uint8_t* out1, std::size_t stride) {
  __m128i a0 = _mm_setzero_si128(), c0 = _mm_setzero_si128();
  __m128i a1 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
  __m128i x0 = load_in_row<N>(src0, 0, stride);
  __m128i x1 = load_in_row<N>(src1, 0, stride);
  for (std::size_t i = 0;; i += N) {
    const __m128i up = a0;  // row 0's pixel i - N, above row 1's
    const __m128i b = widen(load_in_row<N>(prev0, i, stride));
    a0 = paeth_step(a0, b, c0, x0);
    c0 = b;
    if (i > 0) {
      a1 = paeth_step(a1, up, c1, x1);
      c1 = up;
      x1 = load_in_row<N>(src1, i, stride);
      store4(out1 + i - N, narrow(a1));
    }
    if (i + N == stride) {
      store_last<N>(out0 + i, narrow(a0));
      break;
    }
    x0 = load_in_row<N>(src0, i + N, stride);
    store4(out0 + i, narrow(a0));
  }
  a1 = paeth_step(a1, a0, c1, x1);
  store_last<N>(out1 + stride - N, narrow(a1));
}
#endif

}  // namespace

void unfilter_row(std::uint8_t filter, int bpp, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                  std::size_t stride) {
  switch (bpp) {
    case 1:
      unfilter_bytes<1>(filter, src, prev, out, stride);
      return;
    case 2:
      unfilter_bytes<2>(filter, src, prev, out, stride);
      return;
#if defined(__SSE2__)
    case 3:
      if (filter == 4)
        unfilter_paeth_simd<3>(src, prev, out, stride);
      else if (!unfilter_simd3(filter, src, prev, out, stride))
        unfilter_bytes<3>(filter, src, prev, out, stride);
      return;
    default:
      if (filter == 4)
        unfilter_paeth_simd<4>(src, prev, out, stride);
      else if (!unfilter_simd4(filter, src, prev, out, stride))
        unfilter_bytes<4>(filter, src, prev, out, stride);
      return;
#else
    case 3:
      unfilter_bytes<3>(filter, src, prev, out, stride);
      return;
    default:
      unfilter_bytes<4>(filter, src, prev, out, stride);
      return;
#endif
  }
}

void unfilter_pair(std::uint8_t filter, int bpp, const std::uint8_t* src0, const std::uint8_t* prev0,
                   std::uint8_t* out0, const std::uint8_t* src1, std::uint8_t* out1, std::size_t stride) {
  const bool paeth_rows = filter == 4;
  switch (bpp) {
    case 1:
      if (paeth_rows)
        pair_bytes<1, 4>(src0, prev0, out0, src1, out1, stride);
      else
        pair_bytes<1, 3>(src0, prev0, out0, src1, out1, stride);
      return;
    case 2:
      if (paeth_rows)
        pair_bytes<2, 4>(src0, prev0, out0, src1, out1, stride);
      else
        pair_bytes<2, 3>(src0, prev0, out0, src1, out1, stride);
      return;
#if defined(__SSE2__)
    case 3:
      if (paeth_rows)
        paeth_pair_simd<3>(src0, prev0, out0, src1, out1, stride);
      else if (stride == 3)
        pair_bytes<3, 3>(src0, prev0, out0, src1, out1, stride);
      else
        average_pair_simd3(src0, prev0, out0, src1, out1, stride);
      return;
    default:
      if (paeth_rows)
        paeth_pair_simd<4>(src0, prev0, out0, src1, out1, stride);
      else
        average_pair_simd4(src0, prev0, out0, src1, out1, stride);
      return;
#else
    case 3:
      if (paeth_rows)
        pair_bytes<3, 4>(src0, prev0, out0, src1, out1, stride);
      else
        pair_bytes<3, 3>(src0, prev0, out0, src1, out1, stride);
      return;
    default:
      if (paeth_rows)
        pair_bytes<4, 4>(src0, prev0, out0, src1, out1, stride);
      else
        pair_bytes<4, 3>(src0, prev0, out0, src1, out1, stride);
      return;
#endif
  }
}

}  // namespace neckties
