// The tie shapes' numbers, one table each: the knot panels of every knot style, the blade pair
// of every hanging tie, the bow wings and the ascot's panels. Metres in the tie frame
// (tie_mesh.h), before the fit's tilt and offsets; a field's comment says which fit value
// scales it (knot, width, length), unscaled otherwise.
//
// The generator (tie_mesh.cpp) and the tests' literal oracle both read these tables; the
// evaluation helpers below keep the generator's exact floating-point operations (a term that
// is zero in the table is left out, not added), so the tie bytes stay the same on every build.
#pragma once

#include <array>
#include <cstdint>

#include "mod/src/config/preset.h"
#include "mod/src/mesh/tie_mesh.h"

namespace neckties {

// Colours of the parts that are not fabric.
inline constexpr Rgba kLeather{0.10f, 0.08f, 0.07f, 1.0f};
inline constexpr Rgba kMetal{0.82f, 0.85f, 0.88f, 1.0f};

// ---- Knot panels

enum class PanelColour : std::uint8_t {
  Fabric,  // sampled from the fabric
  Metal,   // the fixed metal colour
  Accent,  // the preset's accent colour, opaque
};

struct KnotPanelShape {
  float x = 0.0f;              // centre across the chest
  float x_per_knot = 0.0f;     // ... × knot (used instead of `x` when not zero)
  float rise = 0.0f;           // centre above the knot's drop
  float rise_per_knot = 0.0f;  // ... × knot (used instead of `rise` when not zero)
  float z = 0.0f;              // centre in front of the collar
  float top_width = 0.0f;      // × knot
  float bottom_width = 0.0f;   // × knot
  float height = 0.0f;         // × knot
  float depth = 0.0f;          // × knot
  float side_shear = 0.0f;     // × knot: the bottom row's shift across, against the top's
  float depth_shear = 0.0f;    // the bottom row's shift forward, against the top's
  float dimple = 0.0f;         // depth of the front face's dimple
  float tu = 0.0f, tv = 0.0f;  // texture offset
  PanelColour colour = PanelColour::Fabric;
};

struct KnotShape {
  std::uint8_t count;
  std::array<KnotPanelShape, 3> panels;
};

// By KnotStyle. The tables keep one shape to a paragraph, not one field to a line.
// clang-format off
inline constexpr std::array<KnotShape, kKnotStyleCount> kKnotShapes{{
    // four_in_hand
    {1,
     {{{.z = 0.016f, .top_width = 0.038f, .bottom_width = 0.024f, .height = 0.044f, .depth = 0.020f,
        .side_shear = 0.004f, .depth_shear = -0.004f, .dimple = 0.0035f, .tu = 0.10f, .tv = 0.10f}}}},
    // half_windsor
    {1,
     {{{.z = 0.017f, .top_width = 0.050f, .bottom_width = 0.028f, .height = 0.046f, .depth = 0.024f,
        .depth_shear = -0.005f, .dimple = 0.005f, .tu = 0.20f, .tv = 0.15f}}}},
    // full_windsor
    {1,
     {{{.rise = 0.002f, .z = 0.018f, .top_width = 0.064f, .bottom_width = 0.032f, .height = 0.050f,
        .depth = 0.028f, .depth_shear = -0.006f, .dimple = 0.0065f, .tu = 0.25f, .tv = 0.15f}}}},
    // eldredge
    {3,
     {{{.rise = 0.004f, .z = 0.015f, .top_width = 0.060f, .bottom_width = 0.034f, .height = 0.048f,
        .depth = 0.022f, .depth_shear = -0.004f, .dimple = 0.002f, .tu = 0.10f, .tv = 0.20f},
       {.x_per_knot = -0.006f, .rise_per_knot = 0.006f, .z = 0.021f, .top_width = 0.036f, .bottom_width = 0.024f,
        .height = 0.026f, .depth = 0.012f, .side_shear = 0.012f, .depth_shear = 0.002f, .tu = 0.35f, .tv = 0.30f},
       {.x_per_knot = 0.006f, .rise_per_knot = -0.008f, .z = 0.022f, .top_width = 0.032f, .bottom_width = 0.020f,
        .height = 0.024f, .depth = 0.012f, .side_shear = -0.012f, .depth_shear = 0.002f, .tu = 0.55f,
        .tv = 0.40f}}}},
    // trinity
    {3,
     {{{.x_per_knot = -0.010f, .rise_per_knot = 0.006f, .z = 0.018f, .top_width = 0.032f, .bottom_width = 0.024f,
        .height = 0.030f, .depth = 0.020f, .side_shear = 0.008f, .depth_shear = -0.003f, .tu = 0.15f, .tv = 0.15f},
       {.x_per_knot = 0.010f, .rise_per_knot = 0.006f, .z = 0.018f, .top_width = 0.032f, .bottom_width = 0.024f,
        .height = 0.030f, .depth = 0.020f, .side_shear = -0.008f, .depth_shear = -0.003f, .tu = 0.45f, .tv = 0.15f},
       {.rise_per_knot = -0.012f, .z = 0.019f, .top_width = 0.034f, .bottom_width = 0.022f, .height = 0.026f,
        .depth = 0.020f, .depth_shear = -0.004f, .dimple = 0.003f, .tu = 0.30f, .tv = 0.45f}}}},
    // loosened
    {1,
     {{{.x = 0.004f, .z = 0.018f, .top_width = 0.044f, .bottom_width = 0.030f, .height = 0.040f, .depth = 0.022f,
        .side_shear = 0.008f, .depth_shear = 0.004f, .dimple = 0.002f, .tu = 0.20f, .tv = 0.20f}}}},
    // bow
    {1,
     {{{.z = 0.018f, .top_width = 0.022f, .bottom_width = 0.022f, .height = 0.028f, .depth = 0.020f, .tu = 0.50f,
        .tv = 0.50f}}}},
    // bolo_clasp: a metal plate with a stone of the accent colour on it
    {2,
     {{{.rise = -0.010f, .z = 0.020f, .top_width = 0.042f, .bottom_width = 0.038f, .height = 0.046f,
        .depth = 0.012f, .colour = PanelColour::Metal},
       {.rise = -0.010f, .z = 0.025f, .top_width = 0.024f, .bottom_width = 0.022f, .height = 0.028f,
        .depth = 0.008f, .colour = PanelColour::Accent}}}},
}};
// clang-format on
static_assert([] {
  for (const KnotShape& k : kKnotShapes)
    if (k.count < 1 || k.count > k.panels.size()) return false;
  return true;
}());

// The colour a panel's shape asks for: none over the fabric, the metal, or the accent, opaque.
inline ColourOverride panel_colour(PanelColour colour, const Rgb& accent) {
  switch (colour) {
    case PanelColour::Metal:
      return {true, kMetal};
    case PanelColour::Accent:
      return {true,
              {static_cast<float>(accent[0]) / 255.0f, static_cast<float>(accent[1]) / 255.0f,
               static_cast<float>(accent[2]) / 255.0f, 1.0f}};
    case PanelColour::Fabric:
      break;
  }
  return {};
}

// The panel a shape gives for the knot's drop and the fit's knot.
inline KnotPanel knot_panel(const KnotPanelShape& s, float drop, float knot) {
  const auto per_knot = [knot](float v) { return v == 0.0f ? v : v * knot; };
  const float x = s.x_per_knot != 0.0f ? s.x_per_knot * knot : s.x;
  const float y = s.rise_per_knot != 0.0f ? drop + s.rise_per_knot * knot : s.rise != 0.0f ? drop + s.rise : drop;
  return KnotPanel{{x, y, s.z},
                   per_knot(s.top_width),
                   per_knot(s.bottom_width),
                   per_knot(s.height),
                   per_knot(s.depth),
                   per_knot(s.side_shear),
                   s.depth_shear,
                   s.dimple,
                   s.tu,
                   s.tv};
}

// ---- Blades: the front blade, then the shorter, narrower back blade

struct BladePair {
  float front_dy;  // × knot: the front blade's top below the knot's drop
  float z0;        // the front blade's top in front of the collar
  float len;       // × length
  float top;       // × min(width, top_cap): width at the top
  float top_cap;
  float widest;  // × width
  float thick;
  float sway;     // the tip's swing across
  float back_dy;  // × knot
  float back_z0;
  float back_len_scale;  // of the front blade's length
  float back_thick;
  float back_sway;
};
// The back blade's widths against the front blade's.
inline constexpr float kBackTopWidth = 0.65f;
inline constexpr float kBackWidestWidth = 0.55f;

// clang-format off
inline constexpr BladePair kClassicBlades{.front_dy = 0.020f, .z0 = 0.014f, .len = 0.39f, .top = 0.028f,
                                          .top_cap = 1.25f, .widest = 0.078f, .thick = 0.007f, .sway = 0.0f,
                                          .back_dy = 0.022f, .back_z0 = 0.005f, .back_len_scale = 0.78f,
                                          .back_thick = 0.004f, .back_sway = 0.003f};
inline constexpr BladePair kSkinnyBlades{.front_dy = 0.018f, .z0 = 0.014f, .len = 0.38f, .top = 0.020f,
                                         .top_cap = 1.25f, .widest = 0.048f, .thick = 0.006f, .sway = 0.0f,
                                         .back_dy = 0.020f, .back_z0 = 0.006f, .back_len_scale = 0.75f,
                                         .back_thick = 0.004f, .back_sway = 0.002f};
inline constexpr BladePair kWidePowerBlades{.front_dy = 0.022f, .z0 = 0.015f, .len = 0.41f, .top = 0.036f,
                                            .top_cap = 1.3f, .widest = 0.105f, .thick = 0.008f, .sway = 0.0f,
                                            .back_dy = 0.024f, .back_z0 = 0.006f, .back_len_scale = 0.8f,
                                            .back_thick = 0.005f, .back_sway = 0.004f};
inline constexpr BladePair kLoosenedBlades{.front_dy = 0.018f, .z0 = 0.016f, .len = 0.37f, .top = 0.028f,
                                           .top_cap = 1.25f, .widest = 0.074f, .thick = 0.007f, .sway = 0.010f,
                                           .back_dy = 0.020f, .back_z0 = 0.007f, .back_len_scale = 0.76f,
                                           .back_thick = 0.004f, .back_sway = -0.016f};

// clang-format on

// ---- Bow ties: two wings, mirrored

struct BowShape {
  float span;               // × width
  float pinch_half_height;  // × knot
  float end_half_height;    // × length
  float thickness;
};
inline constexpr BowShape kClassicBow{
    .span = 0.056f, .pinch_half_height = 0.022f, .end_half_height = 0.048f, .thickness = 0.016f};
inline constexpr BowShape kButterflyBow{
    .span = 0.064f, .pinch_half_height = 0.024f, .end_half_height = 0.068f, .thickness = 0.02f};

// ---- Ascot: two fabric panels sized by the ascot's width (× width) and height (× length)

inline constexpr float kAscotWidth = 0.11f;
inline constexpr float kAscotHeight = 0.155f;

struct AscotPanelShape {
  float x;
  float fall;  // × ascot height: the centre below the knot's drop
  float z;
  float top_width;     // × ascot width
  float bottom_width;  // × ascot width
  float height;        // × ascot height
  float depth, side_shear, depth_shear, dimple;
  float tu, tv;
};
// clang-format off
inline constexpr std::array<AscotPanelShape, 2> kAscotPanels{{
    {.x = 0.0f, .fall = 0.42f, .z = 0.014f, .top_width = 0.72f, .bottom_width = 1.0f, .height = 1.0f,
     .depth = 0.024f, .side_shear = 0.004f, .depth_shear = 0.010f, .dimple = 0.004f, .tu = 0.15f, .tv = 0.25f},
    {.x = 0.006f, .fall = 0.25f, .z = 0.022f, .top_width = 0.62f, .bottom_width = 0.78f, .height = 0.55f,
     .depth = 0.014f, .side_shear = -0.010f, .depth_shear = 0.006f, .dimple = 0.003f, .tu = 0.45f, .tv = 0.10f},
}};
// clang-format on

// The panel an ascot shape gives for the knot's drop, the ascot's width and its height.
inline KnotPanel ascot_panel(const AscotPanelShape& s, float drop, float width, float height) {
  return KnotPanel{{s.x, drop - s.fall * height, s.z},
                   s.top_width * width,
                   s.bottom_width * width,
                   s.height * height,
                   s.depth,
                   s.side_shear,
                   s.depth_shear,
                   s.dimple,
                   s.tu,
                   s.tv};
}

}  // namespace neckties
