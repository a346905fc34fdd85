// The tie mesh: counts per type and knot, generator order, the fit transform, normals, and
// what happens to fits outside their ranges.
#include "mod/src/mesh/tie_mesh.h"
#include "mod/src/mesh/tie_shapes.h"

#include "tests/mod/mesh/literal_mesh.h"
#include "tests/support/fit_corners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace neckties {
namespace {

// Checks the tie generator in three ways: against the count tables, bit for bit against the
// literal formulas, and by properties such as unit normals, finite positions and exact colours.
// Whole-tie tests take a default preset, swap its type and knot, make a fabric for it and build;
// others call a single generator on an empty mesh. Many tests address vertices by the fixed
// layout, with 42 for the band, 98 for each knot panel and then the hanging parts, so a change of
// part order or grid size moves those indices. The tests share helpers but no state.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The other fields stay as default_jason_preset set them, so a test that needs no tilt or offset
// clears those itself.
TiePreset preset(TieType type, KnotStyle knot) {
  TiePreset p = default_jason_preset();
  p.type = type;
  p.knot_style = knot;
  return p;
}

TieMesh build(const TiePreset& p) {
  FabricTexture f = fabric_for_preset(p);
  return build_tie_mesh(p, view_of(f));
}

// Every normal unit length, every index inside the vertex range, every colour in 0..1.
void expect_well_formed(const TieMesh& m, const char* what) {
  // A failed ASSERT leaves only this helper; the calling test goes on, with what naming the
  // source.
  ASSERT_EQ(m.normals.size(), m.positions.size()) << what;
  ASSERT_EQ(m.colours.size(), m.positions.size()) << what;
  ASSERT_EQ(m.indices.size() % 3, 0u) << what;
  for (const Vec3& n : m.normals) {
    float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    ASSERT_NEAR(len2, 1.0f, 2e-6f) << what;
  }
  for (const Vec3& p : m.positions) {
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << what;
    ASSERT_LT(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 1.0f) << what;  // a tie, not a tent
  }
  for (const Rgba& c : m.colours) {
    // Written as two comparisons that must hold, so a NaN channel fails too.
    for (float ch : {c.r, c.g, c.b, c.a}) ASSERT_TRUE(ch >= 0.0f && ch <= 1.0f) << what;
  }
  for (std::uint16_t i : m.indices) ASSERT_LT(i, m.positions.size()) << what;
}

TEST(TieMesh, CountsOfTheNamedTies) {
  // 42 for the band, 98 for the knot panel and 4 blade faces of 29 x 11 make 1416 vertices; 240 +
  // 432 + 4 x 1680 = 7392 indices.
  EXPECT_EQ(tie_mesh_counts(TieType::Classic, KnotStyle::FourInHand), (MeshCounts{1416, 7392}));
  // Two more panels than the four-in-hand: 2 x 98 = 196 vertices and 2 x 432 = 864 indices on top.
  EXPECT_EQ(tie_mesh_counts(TieType::WidePower, KnotStyle::Eldredge), (MeshCounts{1612, 8256}));
  EXPECT_EQ(tie_mesh_counts(TieType::Skinny, KnotStyle::Trinity), (MeshCounts{1612, 8256}));
  EXPECT_EQ(tie_mesh_counts(TieType::Bolo, KnotStyle::HalfWindsor).vertices, 248u);
  // Two clasp panels, then six cords of 18 vertices and 48 indices.
  EXPECT_EQ(tie_mesh_counts(TieType::Bolo, KnotStyle::BoloClasp), (MeshCounts{42 + 196 + 108, 240 + 864 + 288}));
  // Four wing faces of 11 x 11 = 121 vertices and 200 triangles.
  EXPECT_EQ(tie_mesh_counts(TieType::BowButterfly, KnotStyle::Bow), (MeshCounts{42 + 98 + 484, 240 + 432 + 2400}));
  EXPECT_EQ(tie_mesh_counts(TieType::Ascot, KnotStyle::HalfWindsor), (MeshCounts{42 + 98 + 196, 240 + 432 + 864}));

  TieMesh m = build(preset(TieType::Classic, KnotStyle::FourInHand));
  EXPECT_EQ(m.vertex_count(), 1416u);
  EXPECT_EQ(m.index_count(), 7392u);
}

TEST(TieMesh, EveryTypeAndKnotIsWellFormedAndWithinTheLimits) {
  std::uint32_t largest = 0, smallest = 1u << 30;
  for (int t = 0; t < kTieTypeCount; ++t) {
    for (int k = 0; k < kKnotStyleCount; ++k) {
      TiePreset p = preset(static_cast<TieType>(t), static_cast<KnotStyle>(k));
      TieMesh m = build(p);
      MeshCounts c = tie_mesh_counts(p.type, p.knot_style);
      EXPECT_EQ(m.vertex_count(), c.vertices) << t << "/" << k;
      EXPECT_EQ(m.index_count(), c.indices) << t << "/" << k;
      largest = std::max(largest, m.vertex_count());
      smallest = std::min(smallest, m.vertex_count());
      expect_well_formed(m, "type/knot grid");
    }
  }
  // Equality, not an upper bound: if the largest tie grows or shrinks, kMaxTieVertices has to be
  // changed with it.
  EXPECT_EQ(largest, kMaxTieVertices);
  EXPECT_EQ(smallest, 248u);
}

// memcmp is stricter than ==, as it tells -0 from +0. The position counts are compared first so
// that b is not read past its end; normals and colours are taken to be as long as positions.
bool same_bits(const TieMesh& a, const TieMesh& b) {
  return a.positions.size() == b.positions.size() && a.indices == b.indices &&
         std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(Vec3)) == 0 &&
         std::memcmp(a.normals.data(), b.normals.data(), a.normals.size() * sizeof(Vec3)) == 0 &&
         std::memcmp(a.colours.data(), b.colours.data(), a.colours.size() * sizeof(Rgba)) == 0 &&
         a.metallic == b.metallic && a.roughness == b.roughness;
}

// The generator shares work between rows, columns and faces; the formulas taken vertex by
// vertex must give the very same bits, for every type and knot, on several fits and fabrics.
TEST(TieMesh, EqualsTheFormulasVertexByVertex) {
  struct Fit {
    float width, length, knot, fwd, up, tilt;
  };
  // An ordinary fit, then all fields at their top, all at their bottom, and a mix of uneven
  // values.
  const Fit fits[] = {{1.0f, 1.0f, 1.0f, 0.25f, 0.0f, 2.0f},
                      {kWidthMax, kLengthMax, kKnotMax, kOffsetFwdMax, kOffsetUpMax, kTiltMax},
                      {kWidthMin, kLengthMin, kKnotMin, kOffsetFwdMin, kOffsetUpMin, kTiltMin},
                      {1.27f, 0.93f, 1.11f, -1.5f, 2.5f, 0.0f}};
  FabricTexture odd;  // a 3 x 2 custom picture
  odd.width = 3;
  odd.height = 2;
  odd.pixels.assign({10, 20, 30, 255, 200, 0, 0, 128, 0, 90, 255, 255, 1, 2, 3, 4, 250, 250, 0, 255, 9, 9, 9, 9});
  int checked = 0;
  for (int t = 0; t < kTieTypeCount; ++t) {
    for (int k = 0; k < kKnotStyleCount; ++k) {
      for (int f = 0; f < 4; ++f) {
        TiePreset p = preset(static_cast<TieType>(t), static_cast<KnotStyle>(k));
        p.width = fits[f].width;
        p.length = fits[f].length;
        p.knot = fits[f].knot;
        p.offset_fwd = fits[f].fwd;
        p.offset_up = fits[f].up;
        p.tilt = fits[f].tilt;
        // Patterns and finishes rotate with the loop counters instead of adding two more loops.
        p.pattern = static_cast<Pattern>((t + k + f) % kPatternCount);
        p.finish = static_cast<Finish>((t + f) % kFinishCount);
        // Whenever t + k + f is a multiple of 5, the small picture replaces the preset's own
        // fabric.
        FabricTexture fab = (t + k + f) % 5 == 0 ? odd : fabric_for_preset(p);
        TieMesh fast = build_tie_mesh(p, view_of(fab));
        TieMesh slow = literal::build_literal_tie_mesh(p, view_of(fab));
        EXPECT_TRUE(same_bits(fast, slow)) << "type " << t << " knot " << k << " fit " << f;
        ++checked;
      }
    }
  }
  // 8 types x 8 knots x 4 fits; an emptied or shortened loop would otherwise pass.
  EXPECT_EQ(checked, 256);
  // Generators on their own, without a fit, and on an empty fabric.
  // The four-in-hand's panel at knot 1 and no drop.
  const KnotPanel four_in_hand = knot_panel(kKnotShapes[0].panels[0], 0.0f, 1.0f);
  for (const FabricView& fv : {FabricView{}, view_of(odd)}) {
    // Parts are appended to one mesh in the same order on both sides, so the index bases of later
    // parts are compared as well.
    TieMesh a, b;
    add_blade(a, Blade{-0.02f, 0.014f, 0.39f, 0.028f, 0.078f, 0.007f, 0.01f}, fv);
    add_bow_wing(a, BowWing{-1.0f, 0.064f, 0.024f, 0.068f, 0.02f, true}, fv);
    // Half a side: the factor also scales x, u and the normal, so a generator that assumed 1 or -1
    // would differ here.
    add_bow_wing(a, BowWing{0.5f, 0.056f, 0.022f, 0.048f, 0.016f, false}, fv);  // no tie's side
    add_knot_panel(a, four_in_hand, fv, ColourOverride{});
    add_collar_band(a, 0.006f, 0.017f, fv, ColourOverride{});
    add_cord(a, {0.024f, 0.006f, 0.005f}, {0.009f, -0.018f, 0.016f}, 0.0032f, 0.0032f, {0.1f, 0.08f, 0.07f, 1});
    literal::lit_add_blade(b, Blade{-0.02f, 0.014f, 0.39f, 0.028f, 0.078f, 0.007f, 0.01f}, fv);
    literal::lit_add_bow_wing(b, BowWing{-1.0f, 0.064f, 0.024f, 0.068f, 0.02f, true}, fv);
    literal::lit_add_bow_wing(b, BowWing{0.5f, 0.056f, 0.022f, 0.048f, 0.016f, false}, fv);
    literal::lit_add_knot_panel(b, four_in_hand, fv, ColourOverride{});
    literal::lit_add_collar_band(b, 0.006f, 0.017f, fv, ColourOverride{});
    literal::lit_add_cord(b, {0.024f, 0.006f, 0.005f}, {0.009f, -0.018f, 0.016f}, 0.0032f, 0.0032f,
                          {0.1f, 0.08f, 0.07f, 1});
    EXPECT_TRUE(same_bits(a, b));
  }
}

TEST(TieMesh, FitsAtBothEndsOfEveryRangeKeepNormalsUnit) {
  for (int t = 0; t < kTieTypeCount; ++t) {
    for (int corner = 0; corner < testing::kFitCorners; ++corner) {
      TiePreset p = preset(static_cast<TieType>(t), installed_knot(static_cast<TieType>(t)));
      testing::set_fit_corner(p, corner);
      expect_well_formed(build(p), "fit corners");
    }
  }
}

TEST(TieMesh, OutOfRangeFitsBuildLikeTheirSanitisedPreset) {
  // A pointer to member lets each row spoil a single field and leave the others at their defaults.
  struct Case {
    float TiePreset::*field;
    float value;
  };
  const Case cases[] = {
      {&TiePreset::width, kNaN},      {&TiePreset::width, 50.0f},     {&TiePreset::length, kInf},
      {&TiePreset::length, -3.0f},    {&TiePreset::knot, -kInf},      {&TiePreset::knot, 1e30f},
      {&TiePreset::offset_fwd, kNaN}, {&TiePreset::offset_up, -kInf}, {&TiePreset::tilt, kNaN},
      {&TiePreset::tilt, 1e9f},       {&TiePreset::tilt, -kInf},
  };
  for (int t : {0, 3, 5, 7}) {
    for (const Case& c : cases) {
      TiePreset raw = preset(static_cast<TieType>(t), KnotStyle::Trinity);
      raw.*c.field = c.value;
      // Copied after the bad value is set, so sanitise works on the same input that build receives
      // raw.
      TiePreset clean = raw;
      sanitise(clean);
      TieMesh a = build(raw);
      TieMesh b = build(clean);
      expect_well_formed(a, "out of range fit");
      ASSERT_EQ(a.positions.size(), b.positions.size());
      EXPECT_EQ(std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(Vec3)), 0);
      EXPECT_EQ(std::memcmp(a.normals.data(), b.normals.data(), a.normals.size() * sizeof(Vec3)), 0);
    }
  }
}

TEST(TieMesh, EnumeratedValuesOutsideTheirTablesBuildAsClassicFourInHand) {
  // Neither value has a table entry; the result must be Classic with a four-in-hand, not an error.
  TiePreset odd = preset(static_cast<TieType>(200), static_cast<KnotStyle>(99));
  TiePreset classic = preset(TieType::Classic, KnotStyle::FourInHand);
  TieMesh a = build(odd), b = build(classic);
  ASSERT_EQ(a.vertex_count(), 1416u);
  EXPECT_EQ(std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(Vec3)), 0);
}

TEST(TieMesh, SameInputsGiveTheSameBits) {
  TiePreset p = preset(TieType::Loosened, KnotStyle::Eldredge);
  p.tilt = 0.0f;
  p.offset_fwd = 0.0f;
  p.offset_up = 0.0f;
  // Each build makes its own fabric too, so state left over from one call would show as a
  // difference.
  TieMesh a = build(p), b = build(p);
  EXPECT_EQ(std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(Vec3)), 0);
  EXPECT_EQ(std::memcmp(a.colours.data(), b.colours.data(), a.colours.size() * sizeof(Rgba)), 0);
  EXPECT_EQ(a.indices, b.indices);
}

// With no tilt and no offsets the fit transform multiplies y and z by cos(0) = 0.99984318:
// the band of a full tie equals a band built alone, scaled by that factor.
TEST(TieMesh, ZeroTiltStillScalesByTheApproximateCosine) {
  TiePreset p = preset(TieType::Classic, KnotStyle::FourInHand);
  p.tilt = 0.0f;
  p.offset_fwd = 0.0f;
  p.offset_up = 0.0f;
  FabricTexture f = fabric_for_preset(p);
  TieMesh full = build_tie_mesh(p, view_of(f));
  TieMesh band;
  add_collar_band(band, 0.006f, 0.017f, view_of(f), ColourOverride{});
  ASSERT_EQ(band.vertex_count(), 42u);
  ASSERT_EQ(band.index_count(), 240u);
  const float ct = 0.99984318f;
  for (std::size_t i = 0; i < 42; ++i) {
    EXPECT_EQ(full.positions[i].x, band.positions[i].x);
    // Exact equality holds because sin_f(0) is exactly 0: the cross term and the offsets add
    // nothing, leaving one product.
    EXPECT_EQ(full.positions[i].y, ct * band.positions[i].y);
    EXPECT_EQ(full.positions[i].z, ct * band.positions[i].z);
    EXPECT_EQ(full.colours[i], band.colours[i]);
  }
  // The band comes first in the full tie, so both index lists start from base 0.
  EXPECT_EQ(std::vector<std::uint16_t>(full.indices.begin(), full.indices.begin() + 240),
            std::vector<std::uint16_t>(band.indices.begin(), band.indices.end()));
  // The band's front sits 0.004 m behind the origin (less the cosine's own error) and its back
  // rises 0.028 m.
  EXPECT_NEAR(band.positions[20].z, -0.004f, 2e-5f);  // column 10, top vertex, th = 0
  EXPECT_NEAR(band.positions[0].y - band.positions[20].y, 0.028f, 2e-3f);
}

TEST(TieMesh, LoosenedKnotLowersKnotAndBladesButNotTheBand) {
  TiePreset a = preset(TieType::Classic, KnotStyle::FourInHand);
  TiePreset b = preset(TieType::Classic, KnotStyle::Loosened);
  // With tilt and offsets cleared, the drop of 0.022 times cos_f(0) is the sole difference in y.
  for (TiePreset* p : {&a, &b}) p->tilt = p->offset_fwd = p->offset_up = 0.0f;
  TieMesh ma = build(a), mb = build(b);
  ASSERT_EQ(ma.vertex_count(), mb.vertex_count());
  for (std::size_t i = 0; i < 42; ++i) EXPECT_EQ(ma.positions[i], mb.positions[i]);
  // Blades start after the band and the one knot panel.
  for (std::size_t i = 42 + 98; i < ma.positions.size(); ++i)
    ASSERT_NEAR(ma.positions[i].y - mb.positions[i].y, 0.022f * 0.99984318f, 1e-6f) << i;
}

// Half the x-extent of a blade's first row (the top of the front face).
float blade_top_half_width(const TieMesh& m, std::size_t first) {
  // Column 0 to column 10 of the row that starts at first. The fit transform leaves x alone, so
  // tilt does not affect this.
  return m.positions[first + 10].x - m.positions[first].x;
}
float blade_body_width(const TieMesh& m, std::size_t first) {
  // Row 20 of 28 is mm = 0.714, still above the tip at 0.84, where the width is about three
  // quarters of the way from top to widest. Sway shifts both ends alike and cancels out.
  std::size_t row = first + 11 * 20;
  return m.positions[row + 10].x - m.positions[row].x;
}

TEST(TieMesh, WideFitsWidenTheBodyButNotTheTopBeyondTheCap) {
  auto mesh = [](TieType t, float w) {
    TiePreset p = preset(t, KnotStyle::FourInHand);
    p.width = w;
    return build(p);
  };
  const std::size_t front = 42 + 98;
  for (TieType t : {TieType::Classic, TieType::Skinny, TieType::Loosened}) {
    // The cap lies above 1.0 and at or below 1.25, so 1.25 and 1.6 share a top width while the
    // body still grows.
    TieMesh at_cap = mesh(t, 1.25f), wider = mesh(t, 1.6f), narrow = mesh(t, 1.0f);
    EXPECT_EQ(blade_top_half_width(at_cap, front), blade_top_half_width(wider, front));
    EXPECT_LT(blade_top_half_width(narrow, front), blade_top_half_width(at_cap, front));
    EXPECT_LT(blade_body_width(at_cap, front), blade_body_width(wider, front));
  }
  // WidePower's cap is higher: 1.25 is still below it, 1.3 has reached it.
  TieMesh power_cap = mesh(TieType::WidePower, 1.3f), power_wider = mesh(TieType::WidePower, 1.6f),
          power_125 = mesh(TieType::WidePower, 1.25f);
  EXPECT_EQ(blade_top_half_width(power_cap, front), blade_top_half_width(power_wider, front));
  EXPECT_LT(blade_top_half_width(power_125, front), blade_top_half_width(power_cap, front));
}

TEST(TieMesh, BoloColoursComeFromLeatherMetalAndAccent) {
  TiePreset p = preset(TieType::Bolo, KnotStyle::BoloClasp);
  p.accent_rgb = {51, 102, 255};
  TieMesh m = build(p);
  const Rgba leather{0.10f, 0.08f, 0.07f, 1.0f}, metal{0.82f, 0.85f, 0.88f, 1.0f};
  // The accent bytes become channels in 0..1: 51 / 255 = 0.2 and 102 / 255 = 0.4.
  const Rgba stone{51.0f / 255.0f, 102.0f / 255.0f, 1.0f, 1.0f};
  for (std::size_t i = 0; i < 42; ++i) EXPECT_EQ(m.colours[i], leather);
  for (std::size_t i = 42; i < 42 + 98; ++i) EXPECT_EQ(m.colours[i], metal);
  for (std::size_t i = 42 + 98; i < 42 + 196; ++i) EXPECT_EQ(m.colours[i], stone);
  // Per side: two leather cords, then a metal tip.
  for (int side = 0; side < 2; ++side) {
    // Three cords of 18 vertices make 54 per side, the last 18 being the tip.
    std::size_t at = 42 + 196 + 54 * side;
    for (std::size_t i = at; i < at + 36; ++i) EXPECT_EQ(m.colours[i], leather);
    for (std::size_t i = at + 36; i < at + 54; ++i) EXPECT_EQ(m.colours[i], metal);
  }
}

TEST(TieMesh, KnotPanelDimpleDarkensTheFrontOnly) {
  FabricTexture f = build_procedural_fabric(Pattern::Solid, Finish::Wool, {200, 200, 200}, {0, 0, 0});
  TieMesh m;
  KnotPanel panel = knot_panel(kKnotShapes[0].panels[0], 0.0f, 1.0f);
  panel.side_shear = 0.0f;
  add_knot_panel(m, panel, view_of(f), ColourOverride{});
  ASSERT_EQ(m.vertex_count(), 98u);
  ASSERT_EQ(m.index_count(), 432u);
  int dark_front = 0, dark_back = 0;
  for (std::size_t i = 0; i < 98; ++i) {
    // Rebuilds the panel's own sample point: i % 7 is the column, (i % 49) / 7 the row in either
    // face, and 0.1 the panel's tu and tv. Vertex 45 gives column 3, row 6.
    Rgba plain = sample_fabric(view_of(f), static_cast<float>(i % 7) / 6.0f * 0.35f + 0.1f,
                               static_cast<float>((i % 49) / 7) / 6.0f * 0.35f + 0.1f);
    if (m.colours[i] != plain) (i < 49 ? dark_front : dark_back)++;
  }
  EXPECT_GT(dark_front, 0);
  EXPECT_EQ(dark_back, 0);
  // The middle column of the last front row is dimpled: darkened to 0.82 and pressed in.
  std::size_t centre = 7 * 6 + 3;
  Rgba plain = sample_fabric(view_of(f), 0.5f * 0.35f + 0.1f, 0.35f + 0.1f);
  EXPECT_FLOAT_EQ(m.colours[centre].r, plain.r * 0.82f);
  EXPECT_EQ(m.colours[centre].a, plain.a);
}

TEST(TieMesh, DegenerateCordStillEmitsAUnitTube) {
  TieMesh m;
  // p equals q, so the tube is flat: two rings of radius 0.003 and 0.002 in one plane.
  add_cord(m, {0.01f, 0.02f, 0.03f}, {0.01f, 0.02f, 0.03f}, 0.003f, 0.002f, {0.1f, 0.2f, 0.3f, 1.0f});
  ASSERT_EQ(m.vertex_count(), 18u);
  ASSERT_EQ(m.index_count(), 48u);
  expect_well_formed(m, "degenerate cord");
  // Direction fell back to +z, so the ring lies in the x-y plane.
  for (const Vec3& n : m.normals) EXPECT_NEAR(n.z, 0.0f, 1e-6f);
  // The ninth pair closes the tube on the first.
  EXPECT_NEAR(m.positions[16].x, m.positions[0].x, 1e-5f);
  EXPECT_NEAR(m.positions[16].y, m.positions[0].y, 1e-5f);

  // A vertical cord takes the other helper axis and is still a proper tube.
  TieMesh v;
  add_cord(v, {0, 0, 0}, {0, -0.1f, 0}, 0.003f, 0.003f, {1, 1, 1, 1});
  expect_well_formed(v, "vertical cord");
  for (const Vec3& n : v.normals) EXPECT_NEAR(n.y, 0.0f, 1e-6f);
}

TEST(TieMesh, PushVertexNormalises) {
  TieMesh m;
  push_vertex(m, {0, 0, 0}, {0, 0, 0}, {1, 1, 1, 1});
  // Length 5, giving 3 / 5 and 4 / 5.
  push_vertex(m, {0, 0, 0}, {0, 3, 4}, {1, 1, 1, 1});
  // A NaN component falls back to +z like the zero vector, keeping NaN out of the mesh's normals.
  push_vertex(m, {0, 0, 0}, {kNaN, 1, 1}, {1, 1, 1, 1});
  EXPECT_EQ(m.normals[0], (Vec3{0, 0, 1}));
  EXPECT_FLOAT_EQ(m.normals[1].y, 0.6f);
  EXPECT_FLOAT_EQ(m.normals[1].z, 0.8f);
  EXPECT_EQ(m.normals[2], (Vec3{0, 0, 1}));
}

TEST(TieMesh, FinishFactorsAreCopied) {
  TiePreset p = preset(TieType::Ascot, KnotStyle::HalfWindsor);
  p.finish = Finish::Satin;
  TieMesh m = build(p);
  EXPECT_EQ(m.metallic, 0.24f);
  EXPECT_EQ(m.roughness, 0.15f);
}

}  // namespace
}  // namespace neckties
