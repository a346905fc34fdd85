#include "mod/src/mesh/fabric.h"

#include <utility>

#include "mod/src/mesh/tie_math.h"

namespace neckties {

namespace {

struct C3 {
  float r, g, b;
};

C3 from_rgb(Rgb c) { return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])}; }
C3 scale(C3 c, float k) { return {c.r * k, c.g * k, c.b * k}; }
C3 lerp(C3 x, C3 y, float k) { return {x.r + (y.r - x.r) * k, x.g + (y.g - x.g) * k, x.b + (y.b - x.b) * k}; }

bool floor_is_odd(float v) { return (static_cast<std::int32_t>(floor_f(v)) & 1) != 0; }

struct Mix {
  C3 p, a, m1, m2, m3, m4, m5, m6, m7, m8, d2, d3;
};

Mix mix_colours(Rgb primary, Rgb accent) {
  Mix m;
  m.p = from_rgb(primary);
  m.a = from_rgb(accent);
  m.m1 = lerp(scale(m.p, 0.42f), m.a, 0.4f);
  m.m2 = lerp(m.p, m.a, 0.6f);
  m.m3 = lerp(m.p, m.a, 0.34f);
  m.m4 = lerp(m.p, m.a, 0.85f);
  m.m5 = lerp(m.p, m.a, 0.72f);
  m.m6 = lerp(m.p, m.a, 0.5f);
  m.m7 = lerp(m.p, scale(m.p, 0.42f), 0.55f);
  m.m8 = lerp(m.p, m.a, 0.45f);
  m.d2 = scale(m.p, 0.65f);
  m.d3 = scale(m.p, 0.84f);
  return m;
}

bool tartan_band(float f) { return f < 0.22f || (f >= 0.45f && f < 0.55f); }

C3 vice_sunset(const Mix& m, float y) {
  C3 s;
  if (y < 0.55f) {
    float q = min_f(y / 0.55f, 1.0f);
    s = {255.0f, 42.0f + 90.0f * q, 148.0f - 86.0f * q};
  } else {
    float q = (y - 0.55f) / 0.45f;
    q = max_f(0.0f, min_f(q, 1.0f));
    s = {255.0f - 207.0f * q, 132.0f + 92.0f * q, 62.0f + 183.0f * q};
  }
  C3 t = lerp(s, m.p, 0.18f);
  if (y > 0.35f && y < 0.7f && fract_f(24.0f * y) < 0.12f) return lerp(t, C3{255.0f, 232.0f, 128.0f}, 0.55f);
  return t;
}

C3 pattern_colour(Pattern pattern, const Mix& m, std::uint32_t r, std::uint32_t c) {
  float y = static_cast<float>(r) / 128.0f;
  float x = static_cast<float>(c) / 128.0f;
  switch (pattern) {
    case Pattern::Regimental: {
      float t = fract_f(3.0f * x + 3.0f * y);
      if (t >= 0.12f && t < 0.28f) return m.a;
      if ((t >= 0.31f && t < 0.35f) || (t >= 0.06f && t < 0.09f)) return m.m5;
      return m.p;
    }
    case Pattern::Pinstripe:
      return fract_f(12.0f * x + 2.0f * y) < 0.14f ? m.m4 : m.p;
    case Pattern::Polka: {
      float s8 = floor_is_odd(8.0f * y) ? 0.5f : 0.0f;
      float dx = fract_f(8.0f * x + s8) - 0.5f;
      float dy = fract_f(8.0f * y) - 0.5f;
      float q = dx * dx + dy * dy;
      if (q < 0.045f) return m.a;
      if (q < 0.062f) return m.m8;
      return m.p;
    }
    case Pattern::Tartan: {
      float fy = fract_f(4.0f * y);
      float fx = fract_f(4.0f * x);
      if ((fy >= 0.74f && fy < 0.78f) || (fx >= 0.74f && fx < 0.78f)) return m.a;
      bool bx = tartan_band(fx);
      bool by = tartan_band(fy);
      if (bx && by) return m.m1;
      if (bx != by) return m.m7;
      return m.p;
    }
    case Pattern::Gingham: {
      auto cx = static_cast<std::uint32_t>(trunc_f(10.0f * x));
      auto ry = static_cast<std::uint32_t>(trunc_f(10.0f * y));
      if (((cx ^ ry) & 1u) != 0) return m.m6;
      if ((cx & 1u) != 0) return m.a;
      return m.p;
    }
    case Pattern::ViceSunset:
      return vice_sunset(m, y);
    case Pattern::Herringbone: {
      auto ci = static_cast<std::int32_t>(c);
      auto ri = static_cast<std::int32_t>(r);
      std::int32_t k = ci + ((ci & 8) != 0 ? -ri : ri);
      return (k & 4) != 0 ? m.d3 : m.m3;
    }
    case Pattern::Paisley: {
      float dy = fract_f(5.0f * y) - 0.5f;
      float s5 = floor_is_odd(5.0f * y) ? 0.5f : 0.0f;
      float fx = (fract_f(5.0f * x + s5) - 0.5f - 0.16f * (dy * dy)) / 0.24f;
      float dq = dy / 0.36f;
      float q = fx * fx + dq * dq;
      if (q < 0.18f) return m.a;
      if (q < 0.42f) return m.m2;
      if (q < 0.58f) return m.d2;
      return m.p;
    }
    case Pattern::Solid:
    case Pattern::CustomFile:
    default:
      return m.p;
  }
}

float finish_factor(Finish finish, std::uint32_t r, std::uint32_t c) {
  switch (finish) {
    case Finish::Wool: {
      std::uint32_t h = ((c * 374761393u) ^ (r * 668265263u)) >> 24;
      return static_cast<float>(h) / 255.0f * 0.16f + 0.88f;
    }
    case Finish::Satin: {
      std::uint32_t q = (c + 2 * r) & 7u;
      return static_cast<float>(q >= 4 ? 7 - q : q) * 0.012f + 0.99f;
    }
    case Finish::Knit:
      return ((((r >> 1) + c) % 2 == 0) ? 1.03f : 0.94f) * ((r & 2u) == 0 ? 1.06f : 0.86f);
    case Finish::Silk:
    default:
      return static_cast<float>((r + c) & 3u) * 0.025f + 0.96f;
  }
}

std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

bool usable_custom(const FabricTexture& t) {
  return t.width >= 1 && t.width <= kCustomImageMaxSide && t.height >= 1 && t.height <= kCustomImageMaxSide;
}

// One texel of the sampler; white when any byte of it lies beyond the data.
struct Texel {
  float c[4];
};
Texel fetch(const FabricView& tex, std::uint32_t x, std::uint32_t y) {
  std::uint64_t at = 4 * (static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(tex.width) * y);
  if (at + 3 >= tex.pixels.size()) return {{255.0f, 255.0f, 255.0f, 255.0f}};
  const std::uint8_t* p = tex.pixels.data() + at;
  return {{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])}};
}

// floor(f) as an unsigned texel index (negative and NaN give 0), reduced modulo n.
std::uint32_t cell(float floored, std::uint32_t n) {
  if (!(floored > 0.0f)) return 0;
  if (floored >= 4294967296.0f) return 0;  // not reached: f lies in [0, n]
  return static_cast<std::uint32_t>(floored) % n;
}

}  // namespace

Rgba sample_fabric(const FabricView& tex, float u, float v) {
  if (tex.width == 0 || tex.height == 0 || tex.pixels.size() < 4) return {1.0f, 1.0f, 1.0f, 1.0f};
  if (!is_finite(u)) u = 0.0f;
  if (!is_finite(v)) v = 0.0f;
  float fu = static_cast<float>(tex.width) * fract_f(u);
  float fv = static_cast<float>(tex.height) * fract_f(v);
  float flu = floor_f(fu);
  float flv = floor_f(fv);
  std::uint32_t x0 = cell(flu, tex.width);
  std::uint32_t y0 = cell(flv, tex.height);
  std::uint32_t x1 = x0 + 1 == tex.width ? 0 : x0 + 1;
  std::uint32_t y1 = y0 + 1 == tex.height ? 0 : y0 + 1;
  Texel c00 = fetch(tex, x0, y0);
  Texel c10 = fetch(tex, x1, y0);
  Texel c01 = fetch(tex, x0, y1);
  Texel c11 = fetch(tex, x1, y1);
  float wx = fu - flu;
  float wy = fv - flv;
  float out[4];
  for (int k = 0; k < 4; ++k) {
    float top = c00.c[k] + (c10.c[k] - c00.c[k]) * wx;
    float bottom = c01.c[k] + (c11.c[k] - c01.c[k]) * wx;
    out[k] = (top + (bottom - top) * wy) / 255.0f;
  }
  return {out[0], out[1], out[2], out[3]};
}

void draw_procedural_fabric(std::span<std::uint8_t, kProceduralFabricSize * kProceduralFabricSize * 4> out,
                            Pattern pattern, Finish finish, Rgb primary, Rgb accent) {
  const Mix m = mix_colours(primary, accent);
  std::uint8_t* o = out.data();
  for (std::uint32_t r = 0; r < kProceduralFabricSize; ++r) {
    for (std::uint32_t c = 0; c < kProceduralFabricSize; ++c) {
      C3 col = pattern_colour(pattern, m, r, c);
      float f = finish_factor(finish, r, c);
      o[0] = to_byte(col.r * f);
      o[1] = to_byte(col.g * f);
      o[2] = to_byte(col.b * f);
      o[3] = 255;
      o += 4;
    }
  }
}

FabricTexture build_procedural_fabric(Pattern pattern, Finish finish, Rgb primary, Rgb accent) {
  FabricTexture t;
  t.width = kProceduralFabricSize;
  t.height = kProceduralFabricSize;
  t.pixels.resize(kProceduralFabricSize * kProceduralFabricSize * 4);
  draw_procedural_fabric(std::span<std::uint8_t, kProceduralFabricSize * kProceduralFabricSize * 4>(t.pixels.data(),
                                                                                                      t.pixels.size()),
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
    case Finish::Wool: return {0.00f, 0.80f};
    case Finish::Satin: return {0.24f, 0.15f};
    case Finish::Knit: return {0.03f, 0.64f};
    case Finish::Silk:
    default: return {0.12f, 0.30f};
  }
}

}  // namespace neckties
