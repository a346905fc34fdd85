// The fabric texture a tie is coloured from, its sampler, and the finish factors.
//
// Contract:
// - `FabricTexture` is RGBA, 8 bits per channel, rows one after another, row 0 first; texel
//   (x, y) starts at byte 4 * (x + width * y). A procedural fabric is 128 x 128; a custom image
//   is 1..2048 texels per side.
// - `build_procedural_fabric` draws one of the patterns in the preset's two colours, modulated
//   by the finish; the bytes are the same in every build. Pattern custom_file (and any value
//   outside the pattern table) draws the solid primary colour; a finish outside its table
//   modulates as silk.
// - `fabric_for_preset` uses the caller's decoded image for pattern custom_file when it is
//   1..2048 texels per side, unmodulated; otherwise the procedural fabric.
// - `sample_fabric` is bilinear and repeats in both directions; it never reads outside the
//   pixel data: an empty texture samples white, texels beyond short pixel data read as white,
//   and a non-finite coordinate counts as 0.
// Pure code; the builders allocate the pixel buffer once and use about 24 KB of stack.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "framework-rt/src/host/memory.h"
#include "mod/src/config/preset.h"
#include "mod/src/mesh/tie_math.h"

namespace neckties {

inline constexpr std::uint32_t kProceduralFabricSize = 128;
inline constexpr std::uint32_t kCustomImageMaxSide = 2048;

struct FabricTexture {
  korvex::UninitVec<std::uint8_t> pixels;  // every byte written by whoever fills it
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A borrowed texture: what the sampler and the mesh builder read.
struct FabricView {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
inline FabricView view_of(const FabricTexture& t) { return {t.pixels, t.width, t.height}; }

// Linear RGBA, each channel 0..1.
struct Rgba {
  float r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
static_assert(sizeof(Rgba) == 16);

Rgba sample_fabric(const FabricView& tex, float u, float v);

// The sampler in two steps, for callers that sample a grid of coordinates: the texel pair and
// weight along one axis (`size` is the texture's width for u, height for v), then the blend.
// sample_fabric(t, u, v) == sample_fabric(t, sample_axis(u, t.width), sample_axis(v, t.height)).
struct SampleAxis {
  std::uint32_t i0 = 0, i1 = 0;
  float w = 0.0f;
};
inline SampleAxis sample_axis(float coord, std::uint32_t size);
Rgba sample_fabric(const FabricView& tex, const SampleAxis& u, const SampleAxis& v);
// Every pair of a grid at once: out[i * us.size() + j] = sample_fabric(tex, us[j], vs[i]),
// the same bits; `out` holds us.size() * vs.size() colours.
void sample_fabric_grid(const FabricView& tex, std::span<const SampleAxis> us, std::span<const SampleAxis> vs,
                        Rgba* out);

FabricTexture build_procedural_fabric(Pattern pattern, Finish finish, Rgb primary, Rgb accent);
// The same into caller memory of exactly 128 * 128 * 4 bytes (no allocation).
// Uses period, row and column tables and a table of packed texels; the bytes equal
// `procedural_fabric_texel` everywhere.
void draw_procedural_fabric(std::span<std::uint8_t, kProceduralFabricSize * kProceduralFabricSize * 4> out,
                            Pattern pattern, Finish finish, Rgb primary, Rgb accent);

// One texel (column c, row r) straight from the pattern and finish formulas: the definition
// the bulk builder is checked against. Alpha is always 255.
std::array<std::uint8_t, 4> procedural_fabric_texel(Pattern pattern, Finish finish, Rgb primary, Rgb accent,
                                                    std::uint32_t c, std::uint32_t r);

// The fabric the preset's tie is drawn with. `custom_image` is the decoded picture named by
// `custom_tex`, if any; it is used only for pattern custom_file.
FabricTexture fabric_for_preset(const TiePreset& preset, std::optional<FabricTexture> custom_image = std::nullopt);

struct FinishFactors {
  float metallic;
  float roughness;
};
// silk 0.12/0.30, wool 0.00/0.80, satin 0.24/0.15, knit 0.03/0.64; silk outside the table.
FinishFactors finish_factors(Finish finish);

// Defined here so that callers building a grid of axes keep them in registers.
namespace fabric_detail {
// floor(f) as an unsigned texel index (negative and NaN give 0), reduced modulo n.
inline std::uint32_t cell(float floored, std::uint32_t n) {
  if (!(floored > 0.0f)) return 0;
  if (floored >= 4294967296.0f) return 0;  // not reached: f lies in [0, n]
  const auto i = static_cast<std::uint32_t>(floored);
  return i < n ? i : i % n;  // i is n only when the fraction rounded up to 1
}
}  // namespace fabric_detail

inline SampleAxis sample_axis(float coord, std::uint32_t size) {
  if (size == 0) return {};
  if (!is_finite(coord)) coord = 0.0f;
  const float f = static_cast<float>(size) * fract_f(coord);
  const float fl = floor_f(f);
  SampleAxis a;
  a.i0 = fabric_detail::cell(fl, size);
  a.i1 = a.i0 + 1 == size ? 0 : a.i0 + 1;
  a.w = f - fl;
  return a;
}

}  // namespace neckties
