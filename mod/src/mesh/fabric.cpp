#include "mod/src/mesh/fabric.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "mod/src/mesh/tie_math.h"

namespace neckties {

namespace {

// Helpers of the per-texel loops, inlined so that those loops stay free of calls.
#define NECKTIES_HOT [[gnu::always_inline]] inline

struct C3 {
  float r, g, b;
};

C3 from_rgb(Rgb c) { return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])}; }
C3 scale(C3 c, float k) { return {c.r * k, c.g * k, c.b * k}; }
C3 lerp(C3 x, C3 y, float k) { return {x.r + (y.r - x.r) * k, x.g + (y.g - x.g) * k, x.b + (y.b - x.b) * k}; }

bool floor_is_odd(float v) { return (static_cast<std::int32_t>(floor_f(v)) & 1) != 0; }

// The colours a pattern draws from, in a fixed order.
enum Colour : std::uint8_t { kP, kA, kM1, kM2, kM3, kM4, kM5, kM6, kM7, kM8, kD2, kD3, kColourCount };

struct Mix {
  C3 c[kColourCount];
};

Mix mix_colours(Rgb primary, Rgb accent) {
  Mix m;
  const C3 p = from_rgb(primary);
  const C3 a = from_rgb(accent);
  m.c[kP] = p;
  m.c[kA] = a;
  m.c[kM1] = lerp(scale(p, 0.42f), a, 0.4f);
  m.c[kM2] = lerp(p, a, 0.6f);
  m.c[kM3] = lerp(p, a, 0.34f);
  m.c[kM4] = lerp(p, a, 0.85f);
  m.c[kM5] = lerp(p, a, 0.72f);
  m.c[kM6] = lerp(p, a, 0.5f);
  m.c[kM7] = lerp(p, scale(p, 0.42f), 0.55f);
  m.c[kM8] = lerp(p, a, 0.45f);
  m.c[kD2] = scale(p, 0.65f);
  m.c[kD3] = scale(p, 0.84f);
  return m;
}

bool tartan_band(float f) { return f < 0.22f || (f >= 0.45f && f < 0.55f); }

// The sunset colour of a row; the pattern depends on y alone.
C3 vice_sunset(C3 primary, float y) {
  C3 s;
  if (y < 0.55f) {
    float q = min_f(y / 0.55f, 1.0f);
    s = {255.0f, 42.0f + 90.0f * q, 148.0f - 86.0f * q};
  } else {
    float q = (y - 0.55f) / 0.45f;
    q = max_f(0.0f, min_f(q, 1.0f));
    s = {255.0f - 207.0f * q, 132.0f + 92.0f * q, 62.0f + 183.0f * q};
  }
  C3 t = lerp(s, primary, 0.18f);
  if (y > 0.35f && y < 0.7f && fract_f(24.0f * y) < 0.12f) return lerp(t, C3{255.0f, 232.0f, 128.0f}, 0.55f);
  return t;
}

float row_y(std::uint32_t r) { return static_cast<float>(r) / 128.0f; }
float column_x(std::uint32_t c) { return static_cast<float>(c) / 128.0f; }

// Which colour the pattern shows at column c, row r (every pattern but vice_sunset), straight
// from its formula.
Colour pattern_class(Pattern pattern, std::uint32_t r, std::uint32_t c) {
  const float y = row_y(r);
  const float x = column_x(c);
  switch (pattern) {
    case Pattern::Regimental: {
      float t = fract_f(3.0f * x + 3.0f * y);
      if (t >= 0.12f && t < 0.28f) return kA;
      if ((t >= 0.31f && t < 0.35f) || (t >= 0.06f && t < 0.09f)) return kM5;
      return kP;
    }
    case Pattern::Pinstripe:
      return fract_f(12.0f * x + 2.0f * y) < 0.14f ? kM4 : kP;
    case Pattern::Polka: {
      float s8 = floor_is_odd(8.0f * y) ? 0.5f : 0.0f;
      float dx = fract_f(8.0f * x + s8) - 0.5f;
      float dy = fract_f(8.0f * y) - 0.5f;
      float q = dx * dx + dy * dy;
      if (q < 0.045f) return kA;
      if (q < 0.062f) return kM8;
      return kP;
    }
    case Pattern::Tartan: {
      float fy = fract_f(4.0f * y);
      float fx = fract_f(4.0f * x);
      if ((fy >= 0.74f && fy < 0.78f) || (fx >= 0.74f && fx < 0.78f)) return kA;
      bool bx = tartan_band(fx);
      bool by = tartan_band(fy);
      if (bx && by) return kM1;
      if (bx != by) return kM7;
      return kP;
    }
    case Pattern::Gingham: {
      auto cx = static_cast<std::uint32_t>(trunc_f(10.0f * x));
      auto ry = static_cast<std::uint32_t>(trunc_f(10.0f * y));
      if (((cx ^ ry) & 1u) != 0) return kM6;
      if ((cx & 1u) != 0) return kA;
      return kP;
    }
    case Pattern::Herringbone: {
      auto ci = static_cast<std::int32_t>(c);
      auto ri = static_cast<std::int32_t>(r);
      std::int32_t k = ci + ((ci & 8) != 0 ? -ri : ri);
      return (k & 4) != 0 ? kD3 : kM3;
    }
    case Pattern::Paisley: {
      float dy = fract_f(5.0f * y) - 0.5f;
      float s5 = floor_is_odd(5.0f * y) ? 0.5f : 0.0f;
      float fx = (fract_f(5.0f * x + s5) - 0.5f - 0.16f * (dy * dy)) / 0.24f;
      float dq = dy / 0.36f;
      float q = fx * fx + dq * dq;
      if (q < 0.18f) return kA;
      if (q < 0.42f) return kM2;
      if (q < 0.58f) return kD2;
      return kP;
    }
    case Pattern::Solid:
    case Pattern::CustomFile:
    case Pattern::ViceSunset:  // not drawn from the palette
    default:
      return kP;
  }
}

// The finish factor of a texel is one of a few values: an index, then the value.
NECKTIES_HOT std::uint32_t factor_index(Finish finish, std::uint32_t r, std::uint32_t c) {
  switch (finish) {
    case Finish::Wool:
      return ((c * 374761393u) ^ (r * 668265263u)) >> 24;
    case Finish::Satin:
      return (c + 2 * r) & 7u;
    case Finish::Knit:
      return (((r >> 1) + c) & 1u) | (r & 2u);
    case Finish::Silk:
    default:
      return (r + c) & 3u;
  }
}

std::uint32_t factor_count(Finish finish) {
  switch (finish) {
    case Finish::Wool:
      return 256;
    case Finish::Satin:
      return 8;
    default:
      return 4;
  }
}

float factor_value(Finish finish, std::uint32_t index) {
  switch (finish) {
    case Finish::Wool:
      return static_cast<float>(index) / 255.0f * 0.16f + 0.88f;
    case Finish::Satin:
      return static_cast<float>(index >= 4 ? 7 - index : index) * 0.012f + 0.99f;
    case Finish::Knit:
      return ((index & 1u) == 0 ? 1.03f : 0.94f) * ((index & 2u) == 0 ? 1.06f : 0.86f);
    case Finish::Silk:
    default:
      return static_cast<float>(index) * 0.025f + 0.96f;
  }
}

// clamp(v, 0, 255) truncated to a byte, in the min/max form the compiler keeps free of
// branches (a NaN, which no fabric colour is, would give 255).
NECKTIES_HOT std::uint8_t to_byte(float v) {
  float c = v < 255.0f ? v : 255.0f;
  c = c > 0.0f ? c : 0.0f;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(c));
}

bool usable_custom(const FabricTexture& t) {
  return t.width >= 1 && t.width <= kCustomImageMaxSide && t.height >= 1 && t.height <= kCustomImageMaxSide;
}

// A texel's four bytes as four floats; white when any byte lies beyond the data.
NECKTIES_HOT __m128 texel_vector(const FabricView& tex, std::uint32_t x, std::uint32_t y) {
  std::uint64_t at = 4 * (static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(tex.width) * y);
  if (at + 3 >= tex.pixels.size()) return _mm_set1_ps(255.0f);
  std::int32_t word;
  std::memcpy(&word, tex.pixels.data() + at, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(word);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// The blend of four texels. The four channels side by side: SSE arithmetic is IEEE single
// precision lane by lane, so this is the per-channel blend exactly.
NECKTIES_HOT void blend(__m128 c00, __m128 c10, __m128 c01, __m128 c11, float wu, float wv, Rgba* out) {
  const __m128 wx = _mm_set1_ps(wu);
  const __m128 top = _mm_add_ps(c00, _mm_mul_ps(_mm_sub_ps(c10, c00), wx));
  const __m128 bottom = _mm_add_ps(c01, _mm_mul_ps(_mm_sub_ps(c11, c01), wx));
  const __m128 mixed = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), _mm_set1_ps(wv)));
  static_assert(sizeof(Rgba) == sizeof(__m128));
  _mm_storeu_ps(&out->r, _mm_div_ps(mixed, _mm_set1_ps(255.0f)));
}

// A texel known to lie inside the pixel data, as four floats.
NECKTIES_HOT __m128 texel_at(const std::uint8_t* row, std::uint32_t x) {
  std::int32_t word;
  std::memcpy(&word, row + 4 * static_cast<std::size_t>(x), 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
}

}  // namespace

Rgba sample_fabric(const FabricView& tex, const SampleAxis& u, const SampleAxis& v) {
  if (tex.width == 0 || tex.height == 0 || tex.pixels.size() < 4) return {1.0f, 1.0f, 1.0f, 1.0f};
  Rgba out;
  blend(texel_vector(tex, u.i0, v.i0), texel_vector(tex, u.i1, v.i0), texel_vector(tex, u.i0, v.i1),
        texel_vector(tex, u.i1, v.i1), u.w, v.w, &out);
  return out;
}

void sample_fabric_grid(const FabricView& tex, std::span<const SampleAxis> us, std::span<const SampleAxis> vs,
                        Rgba* out) {
  const std::uint64_t texels = static_cast<std::uint64_t>(tex.width) * tex.height;
  bool inside = tex.width != 0 && tex.height != 0 && tex.pixels.size() / 4 >= texels;
  for (const SampleAxis& u : us) inside = inside && u.i0 < tex.width && u.i1 < tex.width;
  for (const SampleAxis& v : vs) inside = inside && v.i0 < tex.height && v.i1 < tex.height;
  if (!inside) {
    // Short or empty data: texel by texel, with the white stand-ins.
    for (const SampleAxis& v : vs)
      for (const SampleAxis& u : us) *out++ = sample_fabric(tex, u, v);
    return;
  }
  // Whole data, and every index the axes hold inside it.
  const std::size_t stride = 4 * static_cast<std::size_t>(tex.width);
  for (const SampleAxis& v : vs) {
    const std::uint8_t* r0 = tex.pixels.data() + stride * v.i0;
    const std::uint8_t* r1 = tex.pixels.data() + stride * v.i1;
    for (const SampleAxis& u : us)
      blend(texel_at(r0, u.i0), texel_at(r0, u.i1), texel_at(r1, u.i0), texel_at(r1, u.i1), u.w, v.w, out++);
  }
}

Rgba sample_fabric(const FabricView& tex, float u, float v) {
  if (tex.width == 0 || tex.height == 0 || tex.pixels.size() < 4) return {1.0f, 1.0f, 1.0f, 1.0f};
  return sample_fabric(tex, sample_axis(u, tex.width), sample_axis(v, tex.height));
}

std::array<std::uint8_t, 4> procedural_fabric_texel(Pattern pattern, Finish finish, Rgb primary, Rgb accent,
                                                    std::uint32_t c, std::uint32_t r) {
  const Mix m = mix_colours(primary, accent);
  const C3 col = pattern == Pattern::ViceSunset ? vice_sunset(m.c[kP], row_y(r)) : m.c[pattern_class(pattern, r, c)];
  const float f = factor_value(finish, factor_index(finish, r, c));
  return {to_byte(col.r * f), to_byte(col.g * f), to_byte(col.b * f), 255};
}

namespace {

constexpr std::uint32_t kTexels = kProceduralFabricSize * kProceduralFabricSize;

NECKTIES_HOT std::uint32_t pack(C3 col, float f) {
  return static_cast<std::uint32_t>(to_byte(col.r * f)) | static_cast<std::uint32_t>(to_byte(col.g * f)) << 8 |
         static_cast<std::uint32_t>(to_byte(col.b * f)) << 16 | 0xFF000000u;
}

// A colour with each channel in all four lanes.
struct C3x4 {
  __m128 r, g, b;
  explicit C3x4(C3 c) : r(_mm_set1_ps(c.r)), g(_mm_set1_ps(c.g)), b(_mm_set1_ps(c.b)) {}
};

// `pack` for four factors at once: the same products, clamp and truncation lane by lane (SSE
// arithmetic is IEEE single precision; min and the truncating conversion are exact). Fabric
// colours are mixes of byte values with weights in [0, 1] and factors are positive, so no
// product is below 0 and the lower clamp has nothing to do.
NECKTIES_HOT __m128i pack4(const C3x4& col, __m128 f) {
  const __m128 hi = _mm_set1_ps(255.0f);
  auto channel = [&](__m128 colour) { return _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(colour, f), hi)); };
  __m128i px = _mm_or_si128(channel(col.r), _mm_slli_epi32(channel(col.g), 8));
  px = _mm_or_si128(px, _mm_slli_epi32(channel(col.b), 16));
  return _mm_or_si128(px, _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u)));
}

// ---- The bulk builder ----
// Every pattern but vice_sunset shows at most four colours. Each texel gets a palette slot
// (the pattern) and a factor index (the finish); its bytes are then read from a table of every
// slot and factor, packed once. The slots come from formulas evaluated once per period, row
// or column: every coordinate product the patterns use is an exact multiple of 1/128 in f32,
// so a class found at one texel holds at every texel with the same period position, sum or
// mirror row, bit for bit (the tests compare every texel with the formula).

constexpr std::uint32_t kMaxSlots = 4;

struct Palette {
  std::uint32_t count;
  Colour colours[kMaxSlots];
};

// The colours each pattern's classes take, in slot order (checked against the formulas by the
// tests). Paisley's order is that of its nested thresholds: slot = thresholds passed.
Palette palette(Pattern pattern) {
  switch (pattern) {
    case Pattern::Regimental:
      return {3, {kP, kA, kM5}};
    case Pattern::Pinstripe:
      return {2, {kP, kM4}};
    case Pattern::Polka:
      return {3, {kP, kA, kM8}};
    case Pattern::Tartan:
      return {4, {kP, kA, kM1, kM7}};
    case Pattern::Gingham:
      return {3, {kP, kA, kM6}};
    case Pattern::Herringbone:
      return {2, {kM3, kD3}};
    case Pattern::Paisley:
      return {4, {kP, kD2, kM2, kA}};
    default:
      return {1, {kP}};
  }
}

struct SlotOf {
  std::uint8_t of[kColourCount] = {};
  explicit SlotOf(const Palette& p) {
    for (std::uint32_t s = 0; s < p.count; ++s) of[p.colours[s]] = static_cast<std::uint8_t>(s);
  }
  std::uint8_t operator()(Colour c) const { return of[c]; }
};

// Rows [from, n) as copies of rows [0, n - from), one block.
void repeat_rows(std::uint8_t* out, std::uint32_t period) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  for (std::uint32_t r = period; r < n; r += period) {
    const std::uint32_t rows = r + period <= n ? period : n - r;
    std::memcpy(out + r * n, out, rows * n);
  }
}

// One row made of a repeating run of `period` bytes.
void repeat_across(std::uint8_t* row, std::uint32_t period) {
  for (std::uint32_t c = period; c < kProceduralFabricSize; c += period) std::memcpy(row + c, row, period);
}

// The palette slot of every texel, row by row.
void classify(Pattern pattern, std::uint8_t* out) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  const SlotOf slot(palette(pattern));
  switch (pattern) {
    case Pattern::Regimental: {  // depends on r + c
      std::uint8_t by_sum[2 * n - 1];
      for (std::uint32_t s = 0; s < 2 * n - 1; ++s) {
        std::uint32_t c = s < n ? s : n - 1;
        by_sum[s] = slot(pattern_class(pattern, s - c, c));
      }
      for (std::uint32_t r = 0; r < n; ++r) std::memcpy(out + r * n, by_sum + r, n);
      return;
    }
    case Pattern::Pinstripe: {
      // fract(12x + 2y) = ((6c + r) mod 64) / 64: rows repeat after 64, columns after 32.
      std::uint8_t by_sum[64];
      for (std::uint32_t k = 0; k < 64; ++k) by_sum[k] = slot(pattern_class(pattern, k, 0));
      for (std::uint32_t r = 0; r < 64; ++r) {
        std::uint8_t* row = out + r * n;
        for (std::uint32_t c = 0; c < 32; ++c) row[c] = by_sum[(6 * c + r) & 63];
        repeat_across(row, 32);
      }
      repeat_rows(out, 64);
      return;
    }
    case Pattern::Polka: {
      // Period 16 across, 32 down (dot rows alternate); q = dx^2 + dy^2 from its two squares.
      float dxx[2][16];
      for (std::uint32_t c = 0; c < 16; ++c) {
        for (std::uint32_t odd = 0; odd < 2; ++odd) {
          const float dx = fract_f(8.0f * column_x(c) + (odd != 0 ? 0.5f : 0.0f)) - 0.5f;
          dxx[odd][c] = dx * dx;
        }
      }
      for (std::uint32_t r = 0; r < 32; ++r) {
        const float y = row_y(r);
        const float dy = fract_f(8.0f * y) - 0.5f;
        const float dyy = dy * dy;
        const float* d = dxx[floor_is_odd(8.0f * y) ? 1 : 0];
        std::uint8_t* row = out + r * n;
        for (std::uint32_t c = 0; c < 16; ++c) {
          const float q = d[c] + dyy;
          row[c] = q < 0.045f ? slot(kA) : (q < 0.062f ? slot(kM8) : slot(kP));
        }
        repeat_across(row, 16);
      }
      repeat_rows(out, 32);
      return;
    }
    case Pattern::Tartan: {
      // Period 32 both ways; the tests on fx and fy are separate.
      bool thin[32], band[32];
      for (std::uint32_t i = 0; i < 32; ++i) {
        const float f = fract_f(4.0f * column_x(i));  // column_x(i) == row_y(i)
        thin[i] = f >= 0.74f && f < 0.78f;
        band[i] = tartan_band(f);
      }
      for (std::uint32_t r = 0; r < 32; ++r) {
        std::uint8_t* row = out + r * n;
        for (std::uint32_t c = 0; c < 32; ++c) {
          Colour k = kP;
          if (thin[r] || thin[c]) {
            k = kA;
          } else if (band[c] && band[r]) {
            k = kM1;
          } else if (band[c] != band[r]) {
            k = kM7;
          }
          row[c] = slot(k);
        }
        repeat_across(row, 32);
      }
      repeat_rows(out, 32);
      return;
    }
    case Pattern::Gingham: {
      // Two kinds of row, by the parity of the row band.
      std::uint8_t band[n];
      for (std::uint32_t i = 0; i < n; ++i) band[i] = static_cast<std::uint8_t>(trunc_f(10.0f * column_x(i)));
      std::uint8_t rows[2][n];
      for (std::uint32_t ry = 0; ry < 2; ++ry)
        for (std::uint32_t c = 0; c < n; ++c) {
          const std::uint32_t cx = band[c];
          rows[ry][c] = ((cx ^ ry) & 1u) != 0 ? slot(kM6) : ((cx & 1u) != 0 ? slot(kA) : slot(kP));
        }
      for (std::uint32_t r = 0; r < n; ++r) std::memcpy(out + r * n, rows[band[r] & 1u], n);
      return;
    }
    case Pattern::Herringbone:
      // (k & 4) with k = c +- r: period 8 down, 16 across.
      for (std::uint32_t r = 0; r < 8; ++r) {
        std::uint8_t* row = out + r * n;
        for (std::uint32_t c = 0; c < 16; ++c) row[c] = slot(pattern_class(pattern, r, c));
        repeat_across(row, 16);
      }
      repeat_rows(out, 8);
      return;
    case Pattern::Paisley: {
      // The same operations as the formula, with the row and column parts taken out. Row
      // 128 - r has dy negated exactly and the same row shift, so it equals row r.
      float col_part[2][n];
      for (std::uint32_t c = 0; c < n; ++c) {
        col_part[0][c] = fract_f(5.0f * column_x(c) + 0.0f) - 0.5f;
        col_part[1][c] = fract_f(5.0f * column_x(c) + 0.5f) - 0.5f;
      }
      const __m128 scale = _mm_set1_ps(0.24f);
      const __m128 t0 = _mm_set1_ps(0.58f), t1 = _mm_set1_ps(0.42f), t2 = _mm_set1_ps(0.18f);
      for (std::uint32_t r = 0; r <= n / 2; ++r) {
        const float y = row_y(r);
        const float dy = fract_f(5.0f * y) - 0.5f;
        const float* g = col_part[floor_is_odd(5.0f * y) ? 1 : 0];
        const float dq = dy / 0.36f;
        const float dq2 = dq * dq;
        std::uint8_t* o = out + r * n;
        // q = fx^2 + dq^2 is never below dq^2: a row that far from the motif's middle is all P.
        if (!(dq2 < 0.58f)) {
          std::memset(o, 0, n);
          continue;
        }
        const __m128 ve = _mm_set1_ps(0.16f * (dy * dy)), vdq2 = _mm_set1_ps(dq2);
        // Eight texels at a time; SSE arithmetic is IEEE single precision lane by lane. The
        // thresholds nest, so the slot is the number passed (each passed test adds -1 to -0).
        for (std::uint32_t c = 0; c < n; c += 8) {
          __m128i s[2];
          for (int h = 0; h < 2; ++h) {
            const __m128 fx = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(g + c + 4 * h), ve), scale);
            const __m128 q = _mm_add_ps(_mm_mul_ps(fx, fx), vdq2);
            __m128i k = _mm_castps_si128(_mm_cmplt_ps(q, t0));
            k = _mm_add_epi32(k, _mm_castps_si128(_mm_cmplt_ps(q, t1)));
            k = _mm_add_epi32(k, _mm_castps_si128(_mm_cmplt_ps(q, t2)));
            s[h] = _mm_sub_epi32(_mm_setzero_si128(), k);
          }
          const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(s[0], s[1]), _mm_setzero_si128());
          _mm_storel_epi64(reinterpret_cast<__m128i*>(o + c), bytes);
        }
      }
      for (std::uint32_t r = n / 2 + 1; r < n; ++r) std::memcpy(out + r * n, out + (n - r) * n, n);
      return;
    }
    default:  // one colour
      std::memset(out, 0, kTexels);
      return;
  }
}

NECKTIES_HOT void put(std::uint8_t* out, std::uint32_t i, std::uint32_t texel) { std::memcpy(out + 4 * i, &texel, 4); }

// factor_index for one finish, as a type, so that the texel loops hold no switch.
struct SilkIndex {
  NECKTIES_HOT std::uint32_t operator()(std::uint32_t r, std::uint32_t c) const {
    return factor_index(Finish::Silk, r, c);
  }
};
struct SatinIndex {
  NECKTIES_HOT std::uint32_t operator()(std::uint32_t r, std::uint32_t c) const {
    return factor_index(Finish::Satin, r, c);
  }
};
struct KnitIndex {
  NECKTIES_HOT std::uint32_t operator()(std::uint32_t r, std::uint32_t c) const {
    return factor_index(Finish::Knit, r, c);
  }
};

// Wool's index ((c * K1) xor (r * K2)) >> 24 is the xor of the two products' top bytes.
std::uint8_t wool_column(std::uint32_t c) { return static_cast<std::uint8_t>((c * 374761393u) >> 24); }
std::uint8_t wool_row(std::uint32_t r) { return static_cast<std::uint8_t>((r * 668265263u) >> 24); }

struct WoolColumns {
  alignas(16) std::uint8_t h[kProceduralFabricSize];
  WoolColumns() {
    for (std::uint32_t c = 0; c < kProceduralFabricSize; ++c) h[c] = wool_column(c);
  }
  // The factor indices of row r, 16 at a time.
  NECKTIES_HOT __m128i at(std::uint32_t c, __m128i row) const {
    return _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(h + c)), row);
  }
};

// A value the compiler must take as it is: keeps it from turning a table lookup into an
// emulated vector gather, which costs more instructions than the plain loads.
NECKTIES_HOT std::uint32_t opaque(std::uint32_t v) {
  asm("" : "+r"(v));
  return v;
}

// One row of texels from the packed table.
template <class I>
NECKTIES_HOT void gather_row(std::uint8_t* out, const std::uint32_t* lut, const I* idx) {
  for (std::uint32_t c = 0; c < kProceduralFabricSize; c += 8) {
    for (std::uint32_t k = 0; k < 8; ++k) put(out, c + k, opaque(lut[idx[c + k]]));
  }
}

// The texels of a slotted pattern: lut holds slot * nfac + factor index.
// `slots` holds one row per texel row, or a single row for every row when `stride` is 0.
void modulate(std::uint8_t* out, const std::uint8_t* slots, std::uint32_t stride, const std::uint32_t* lut,
              Finish finish) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  if (finish == Finish::Wool) {
    const WoolColumns wool;
    for (std::uint32_t r = 0; r < n; ++r) {
      alignas(16) std::uint16_t idx[n];  // slot << 8 | factor index
      const __m128i row = _mm_set1_epi8(static_cast<char>(wool_row(r)));
      for (std::uint32_t c = 0; c < n; c += 16) {
        const __m128i h = wool.at(c, row);
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(slots + r * stride + c));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx + c), _mm_unpacklo_epi8(h, s));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx + c + 8), _mm_unpackhi_epi8(h, s));
      }
      gather_row(out + 4 * r * n, lut, idx);
    }
    return;
  }
  // Silk, satin and knit index by r & 3 and c alone, with 4 or 8 factors (slot * 8 + 7 fits a
  // byte): four rows of indices, built once.
  const int shift = factor_count(finish) == 8 ? 3 : 2;
  alignas(16) std::uint8_t by_row[4][n];
  for (std::uint32_t r = 0; r < 4; ++r)
    for (std::uint32_t c = 0; c < n; ++c) {
      std::uint32_t i = 0;
      switch (finish) {
        case Finish::Satin:
          i = SatinIndex{}(r, c);
          break;
        case Finish::Knit:
          i = KnitIndex{}(r, c);
          break;
        default:
          i = SilkIndex{}(r, c);
          break;
      }
      by_row[r][c] = static_cast<std::uint8_t>(i);
    }
  for (std::uint32_t r = 0; r < n; ++r) {
    alignas(16) std::uint8_t idx[n];
    for (std::uint32_t c = 0; c < n; c += 16) {
      // Slots are at most 3, so shifting 16-bit lanes moves no bit across a byte.
      const __m128i s = _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(slots + r * stride + c)), shift);
      const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(by_row[r & 3] + c));
      _mm_store_si128(reinterpret_cast<__m128i*>(idx + c), _mm_add_epi8(s, f));
    }
    gather_row(out + 4 * r * n, lut, idx);
  }
}

// Vice sunset: the colour changes with the row, the factor with the texel.
template <class Index>
void draw_sunset(std::uint8_t* texels, const C3* rows, const float* fac, Index index) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  for (std::uint32_t r = 0; r < n; ++r) {
    std::uint32_t row_lut[8];
    for (std::uint32_t i = 0; i < 8; ++i) row_lut[i] = pack(rows[r], fac[i]);
    for (std::uint32_t c = 0; c < n; ++c) put(texels, r * n + c, row_lut[index(r, c)]);
  }
}

// Vice sunset in wool: more factors than texels in a row, so each texel is packed on its own,
// four at a time, its factor read from the finish's table (working it out here would put a
// division into every four texels, and the divider would set the pace).
void draw_sunset_wool(std::uint8_t* texels, const C3* rows, const float* fac) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  const WoolColumns wool;
  for (std::uint32_t r = 0; r < n; ++r) {
    alignas(16) std::uint8_t h[n];
    const __m128i row = _mm_set1_epi8(static_cast<char>(wool_row(r)));
    const C3x4 colour(rows[r]);
    for (std::uint32_t c = 0; c < n; c += 16) _mm_store_si128(reinterpret_cast<__m128i*>(h + c), wool.at(c, row));
    for (std::uint32_t c = 0; c < n; c += 4) {
      const __m128 f = _mm_setr_ps(fac[h[c]], fac[h[c + 1]], fac[h[c + 2]], fac[h[c + 3]]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + 4 * (r * n + c)), pack4(colour, f));
    }
  }
}

}  // namespace

void draw_procedural_fabric(std::span<std::uint8_t, kProceduralFabricSize * kProceduralFabricSize * 4> out,
                            Pattern pattern, Finish finish, Rgb primary, Rgb accent) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  const Mix m = mix_colours(primary, accent);
  const std::uint32_t nfac = factor_count(finish);
  float fac[256];
  for (std::uint32_t i = 0; i < nfac; ++i) fac[i] = factor_value(finish, i);
  std::uint8_t* texels = out.data();

  if (pattern == Pattern::ViceSunset) {
    C3 rows[n];
    for (std::uint32_t r = 0; r < n; ++r) rows[r] = vice_sunset(m.c[kP], row_y(r));
    switch (finish) {
      case Finish::Wool:
        draw_sunset_wool(texels, rows, fac);
        break;
      case Finish::Satin:
        draw_sunset(texels, rows, fac, SatinIndex{});
        break;
      case Finish::Knit:
        draw_sunset(texels, rows, fac, KnitIndex{});
        break;
      case Finish::Silk:
      default:
        draw_sunset(texels, rows, fac, SilkIndex{});
        break;
    }
    return;
  }
  const Palette pal = palette(pattern);
  // Wool's table is laid out slot << 8 | index (nfac 256), the others slot << shift | index.
  alignas(16) std::uint32_t lut[kMaxSlots * 256];
  for (std::uint32_t s = 0; s < pal.count; ++s) {
    const C3x4 colour(m.c[pal.colours[s]]);
    for (std::uint32_t i = 0; i < nfac; i += 4)  // nfac is 4, 8 or 256
      _mm_store_si128(reinterpret_cast<__m128i*>(lut + s * nfac + i), pack4(colour, _mm_loadu_ps(fac + i)));
  }
  if (pal.count == 1) {  // one colour: every texel in slot 0
    alignas(16) const std::uint8_t zero_row[n] = {};
    modulate(texels, zero_row, 0, lut, finish);
    return;
  }
  alignas(16) std::uint8_t slots[kTexels];
  classify(pattern, slots);
  modulate(texels, slots, n, lut, finish);
}

FabricTexture build_procedural_fabric(Pattern pattern, Finish finish, Rgb primary, Rgb accent) {
  FabricTexture t;
  t.width = kProceduralFabricSize;
  t.height = kProceduralFabricSize;
  t.pixels.resize(kProceduralFabricSize * kProceduralFabricSize * 4);
  draw_procedural_fabric(
      std::span<std::uint8_t, kProceduralFabricSize * kProceduralFabricSize * 4>(t.pixels.data(), t.pixels.size()),
      pattern, finish, primary, accent);
  return t;
}

FabricTexture fabric_for_preset(const TiePreset& preset, std::optional<FabricTexture> custom_image) {
  if (preset.pattern == Pattern::CustomFile && custom_image && usable_custom(*custom_image))
    return std::move(*custom_image);
  return build_procedural_fabric(preset.pattern, preset.finish, preset.primary_rgb, preset.accent_rgb);
}

FinishFactors finish_factors(Finish finish) {
  switch (finish) {
    case Finish::Wool:
      return {0.00f, 0.80f};
    case Finish::Satin:
      return {0.24f, 0.15f};
    case Finish::Knit:
      return {0.03f, 0.64f};
    case Finish::Silk:
    default:
      return {0.12f, 0.30f};
  }
}

}  // namespace neckties
