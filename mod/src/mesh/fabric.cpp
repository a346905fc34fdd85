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
constexpr std::uint16_t bit(Colour c) { return static_cast<std::uint16_t>(1u << c); }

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

// floor(f) as an unsigned texel index (negative and NaN give 0), reduced modulo n.
std::uint32_t cell(float floored, std::uint32_t n) {
  if (!(floored > 0.0f)) return 0;
  if (floored >= 4294967296.0f) return 0;  // not reached: f lies in [0, n]
  return static_cast<std::uint32_t>(floored) % n;
}

}  // namespace

SampleAxis sample_axis(float coord, std::uint32_t size) {
  if (size == 0) return {};
  if (!is_finite(coord)) coord = 0.0f;
  const float f = static_cast<float>(size) * fract_f(coord);
  const float fl = floor_f(f);
  SampleAxis a;
  a.i0 = cell(fl, size);
  a.i1 = a.i0 + 1 == size ? 0 : a.i0 + 1;
  a.w = f - fl;
  return a;
}

Rgba sample_fabric(const FabricView& tex, const SampleAxis& u, const SampleAxis& v) {
  if (tex.width == 0 || tex.height == 0 || tex.pixels.size() < 4) return {1.0f, 1.0f, 1.0f, 1.0f};
  // The four channels side by side: SSE arithmetic is IEEE single precision lane by lane, so
  // this is the per-channel blend exactly.
  const __m128 c00 = texel_vector(tex, u.i0, v.i0);
  const __m128 c10 = texel_vector(tex, u.i1, v.i0);
  const __m128 c01 = texel_vector(tex, u.i0, v.i1);
  const __m128 c11 = texel_vector(tex, u.i1, v.i1);
  const __m128 wx = _mm_set1_ps(u.w);
  const __m128 top = _mm_add_ps(c00, _mm_mul_ps(_mm_sub_ps(c10, c00), wx));
  const __m128 bottom = _mm_add_ps(c01, _mm_mul_ps(_mm_sub_ps(c11, c01), wx));
  const __m128 mixed = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), _mm_set1_ps(v.w)));
  alignas(16) float out[4];
  _mm_store_ps(out, _mm_div_ps(mixed, _mm_set1_ps(255.0f)));
  return {out[0], out[1], out[2], out[3]};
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

// The colour class of every texel. The patterns repeat or depend on sums of the texel's
// coordinates, and every coordinate product they use is an exact multiple of 1/128, so a class
// found once at a representative texel holds for every texel of the same period position or sum.
void classify(Pattern pattern, std::uint8_t* out) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  switch (pattern) {
    case Pattern::Regimental: {  // depends on r + c
      std::uint8_t by_sum[2 * n - 1];
      for (std::uint32_t s = 0; s < 2 * n - 1; ++s) {
        std::uint32_t c = s < n ? s : n - 1;
        by_sum[s] = pattern_class(pattern, s - c, c);
      }
      for (std::uint32_t r = 0; r < n; ++r) std::memcpy(out + r * n, by_sum + r, n);
      return;
    }
    case Pattern::Pinstripe: {  // depends on 6c + r
      std::uint8_t by_sum[7 * n];
      for (std::uint32_t j = 0; j < 7 * (n - 1) + 1; ++j) {
        std::uint32_t c = j / 6 < n ? j / 6 : n - 1;
        by_sum[j] = pattern_class(pattern, j - 6 * c, c);
      }
      for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = 0; c < n; ++c) out[r * n + c] = by_sum[6 * c + r];
      return;
    }
    case Pattern::Polka:     // period 16 across, 32 down (dot rows alternate)
    case Pattern::Tartan: {  // period 32 both ways
      const std::uint32_t pc = pattern == Pattern::Polka ? 16 : 32;
      std::uint8_t tile[32][32];
      for (std::uint32_t r = 0; r < 32; ++r)
        for (std::uint32_t c = 0; c < pc; ++c) tile[r][c] = pattern_class(pattern, r, c);
      for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = 0; c < n; c += pc) std::memcpy(out + r * n + c, tile[r & 31], pc);
      return;
    }
    case Pattern::Gingham: {
      std::uint8_t band[n];
      for (std::uint32_t i = 0; i < n; ++i) band[i] = static_cast<std::uint8_t>(trunc_f(10.0f * column_x(i)));
      for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = 0; c < n; ++c) {
          const std::uint32_t cx = band[c], ry = band[r];
          out[r * n + c] = ((cx ^ ry) & 1u) != 0 ? kM6 : ((cx & 1u) != 0 ? kA : kP);
        }
      return;
    }
    case Pattern::Herringbone:
      for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = 0; c < n; ++c) out[r * n + c] = pattern_class(pattern, r, c);
      return;
    case Pattern::Paisley: {
      // The same operations as the formula, with the row and column parts taken out.
      float col_part[2][n];
      for (std::uint32_t c = 0; c < n; ++c) {
        col_part[0][c] = fract_f(5.0f * column_x(c) + 0.0f) - 0.5f;
        col_part[1][c] = fract_f(5.0f * column_x(c) + 0.5f) - 0.5f;
      }
      for (std::uint32_t r = 0; r < n; ++r) {
        const float y = row_y(r);
        const float dy = fract_f(5.0f * y) - 0.5f;
        const float* g = col_part[floor_is_odd(5.0f * y) ? 1 : 0];
        const float e = 0.16f * (dy * dy);
        const float dq = dy / 0.36f;
        const float dq2 = dq * dq;
        std::uint8_t* o = out + r * n;
        // Four texels at a time; SSE arithmetic is IEEE single precision lane by lane.
        const __m128 ve = _mm_set1_ps(e), vdq2 = _mm_set1_ps(dq2), scale = _mm_set1_ps(0.24f);
        for (std::uint32_t c = 0; c < n; c += 4) {
          const __m128 fx = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(g + c), ve), scale);
          const __m128 q = _mm_add_ps(_mm_mul_ps(fx, fx), vdq2);
          // q < 0.18 gives A, else q < 0.42 M2, else q < 0.58 D2, else P: each test narrows the
          // last, so the classes are laid over one another in that order, without branches.
          auto pick = [](__m128i current, Colour colour, __m128 mask) {
            const __m128i m = _mm_castps_si128(mask);
            return _mm_or_si128(_mm_andnot_si128(m, current), _mm_and_si128(m, _mm_set1_epi32(colour)));
          };
          __m128i cls = _mm_set1_epi32(kP);
          cls = pick(cls, kD2, _mm_cmplt_ps(q, _mm_set1_ps(0.58f)));
          cls = pick(cls, kM2, _mm_cmplt_ps(q, _mm_set1_ps(0.42f)));
          cls = pick(cls, kA, _mm_cmplt_ps(q, _mm_set1_ps(0.18f)));
          const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(cls, cls), _mm_setzero_si128());
          const std::int32_t four = _mm_cvtsi128_si32(bytes);
          std::memcpy(o + c, &four, 4);
        }
      }
      return;
    }
    default:
      for (std::uint32_t i = 0; i < kTexels; ++i) out[i] = kP;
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
struct WoolIndex {
  NECKTIES_HOT std::uint32_t operator()(std::uint32_t r, std::uint32_t c) const {
    return factor_index(Finish::Wool, r, c);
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

// The colours each pattern's classes take (checked against the formulas by the tests).
std::uint16_t colours_used(Pattern pattern) {
  switch (pattern) {
    case Pattern::Regimental:
      return bit(kP) | bit(kA) | bit(kM5);
    case Pattern::Pinstripe:
      return bit(kP) | bit(kM4);
    case Pattern::Polka:
      return bit(kP) | bit(kA) | bit(kM8);
    case Pattern::Tartan:
      return bit(kP) | bit(kA) | bit(kM1) | bit(kM7);
    case Pattern::Gingham:
      return bit(kP) | bit(kA) | bit(kM6);
    case Pattern::Herringbone:
      return bit(kM3) | bit(kD3);
    case Pattern::Paisley:
      return bit(kP) | bit(kA) | bit(kM2) | bit(kD2);
    default:
      return bit(kP);
  }
}

template <class Index>
void modulate(std::uint8_t* out, const std::uint8_t* classes, const std::uint32_t* lut, std::uint32_t nfac,
              Index index) {
  constexpr std::uint32_t n = kProceduralFabricSize;
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t c = 0; c < n; ++c) put(out, r * n + c, lut[classes[r * n + c] * nfac + index(r, c)]);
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
    auto each_finish = [&](auto index) {
      if (nfac <= 8) {
        for (std::uint32_t r = 0; r < n; ++r) {
          std::uint32_t row_lut[8];
          for (std::uint32_t i = 0; i < nfac; ++i) row_lut[i] = pack(rows[r], fac[i]);
          for (std::uint32_t c = 0; c < n; ++c) put(texels, r * n + c, row_lut[index(r, c)]);
        }
      } else {
        // More factors than texels in a row: four texels at a time, with the same clamp and
        // truncation as `pack` (min, max and truncating conversion are exact per lane).
        const __m128 hi = _mm_set1_ps(255.0f), lo = _mm_setzero_ps();
        auto channel = [&](float colour, __m128 f) {
          return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_set1_ps(colour), f), hi), lo));
        };
        for (std::uint32_t r = 0; r < n; ++r) {
          for (std::uint32_t c = 0; c < n; c += 4) {
            const __m128 f =
                _mm_setr_ps(fac[index(r, c)], fac[index(r, c + 1)], fac[index(r, c + 2)], fac[index(r, c + 3)]);
            __m128i px = _mm_or_si128(channel(rows[r].r, f), _mm_slli_epi32(channel(rows[r].g, f), 8));
            px = _mm_or_si128(px, _mm_slli_epi32(channel(rows[r].b, f), 16));
            px = _mm_or_si128(px, _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + 4 * (r * n + c)), px);
          }
        }
      }
    };
    switch (finish) {
      case Finish::Wool:
        each_finish(WoolIndex{});
        break;
      case Finish::Satin:
        each_finish(SatinIndex{});
        break;
      case Finish::Knit:
        each_finish(KnitIndex{});
        break;
      case Finish::Silk:
      default:
        each_finish(SilkIndex{});
        break;
    }
  } else {
    alignas(16) std::uint8_t classes[kTexels];
    classify(pattern, classes);
    const std::uint16_t used = colours_used(pattern);
    std::uint32_t lut[kColourCount * 256];
    for (std::uint32_t k = 0; k < kColourCount; ++k) {
      if ((used & (1u << k)) == 0) continue;
      for (std::uint32_t i = 0; i < nfac; ++i) lut[k * nfac + i] = pack(m.c[k], fac[i]);
    }
    switch (finish) {
      case Finish::Wool:
        modulate(texels, classes, lut, nfac, WoolIndex{});
        break;
      case Finish::Satin:
        modulate(texels, classes, lut, nfac, SatinIndex{});
        break;
      case Finish::Knit:
        modulate(texels, classes, lut, nfac, KnitIndex{});
        break;
      case Finish::Silk:
      default:
        modulate(texels, classes, lut, nfac, SilkIndex{});
        break;
    }
  }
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
