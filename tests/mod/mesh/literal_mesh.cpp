// The tie mesh written straight from its formulas, one vertex at a time: the oracle that the
// library's generator (which shares work between rows, columns and faces) must match bit for
// bit. Built only into the tests.
#include "tests/mod/mesh/literal_mesh.h"

#include "framework-rt/src/log/fatal.h"
#include "mod/src/mesh/tie_shapes.h"

namespace neckties::literal {

// Builds a whole tie as one indexed triangle list. build_literal_tie_mesh swaps enum values
// outside their tables for defaults, sanitises the fit, appends the collar band, knot panels and
// hanging parts to a single TieMesh, then tilts and shifts the lot. Each part takes the current
// vertex count as its index base before it pushes, so parts can simply follow one another, but
// their order fixes the bytes that tests compare. Panels, blades and wings are two separate
// sheets, made by one face routine run with s = 1 and then s = -1.
void lit_add_collar_band(TieMesh& m, float y0, float h, const FabricView& fabric, const ColourOverride& ov);
void lit_add_knot_panel(TieMesh& m, const KnotPanel& p, const FabricView& fabric, const ColourOverride& ov);
void lit_add_blade(TieMesh& m, const Blade& b, const FabricView& fabric);
void lit_add_bow_wing(TieMesh& m, const BowWing& w, const FabricView& fabric);
void lit_add_cord(TieMesh& m, Vec3 p, Vec3 q, float r0, float r1, Rgba colour);

namespace {

TieType table_type(TieType t) { return static_cast<int>(t) < kTieTypeCount ? t : TieType::Classic; }
KnotStyle table_knot(KnotStyle k) { return static_cast<int>(k) < kKnotStyleCount ? k : KnotStyle::FourInHand; }

// Must be read before a part pushes its first vertex. Indices are 16 bits wide, so a mesh has to
// stay within 65536 vertices; a Classic tie with one knot panel has 1416.
std::uint16_t index_base(const TieMesh& m) { return static_cast<std::uint16_t>(m.positions.size()); }

Rgba darken(Rgba c) { return {c.r * 0.82f, c.g * 0.82f, c.b * 0.82f, c.a}; }

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// One face of a Knot panel: 7 x 7 vertices, then its triangles.
void knot_face(TieMesh& m, const KnotPanel& p, float s, const FabricView& fabric, const ColourOverride& ov) {
  const std::uint16_t base = index_base(m);
  for (int i = 0; i <= 6; ++i) {
    float bb = static_cast<float>(i) / 6.0f;
    for (int j = 0; j <= 6; ++j) {
      float fj = static_cast<float>(j) / 6.0f;
      float v = (fj - 0.5f) * 2.0f;
      float a = sqrt_f(max_f(1.0f - 0.55f * (v * v), 0.15f));
      float c = 0.0f;
      if (p.dimple > 0.0f && s > 0.0f) {
        // d falls from 1 at the middle to 0 at |v| = 1 / 2.6, about 0.385, so only the middle
        // three of the seven columns are pressed in. The row factor is 0 at the top edge and
        // reaches 1 in the last two rows.
        float d = 1.0f - min_f(abs_f(2.6f * v), 1.0f);
        c = -p.dimple * d * d * min_f(1.4f * bb, 1.0f);
      }
      Vec3 normal{0.35f * v, (0.5f - bb) * 0.15f, s};
      Rgba colour;
      if (ov.use) {
        colour = ov.colour;
      } else {
        colour = sample_fabric(fabric, fj * 0.35f + p.tu, bb * 0.35f + p.tv);
        // c stays 0 on the back face, so only the front's dimple is shaded. An override colour is
        // kept as given.
        if (c < -0.0005f) colour = darken(colour);
      }
      // The order of these sums and products matters: float rounding depends on it, and the result
      // is compared bit for bit.
      float x = p.side_shear * (bb - 0.5f) + p.centre.x + ((1.0f - bb) * p.top_width + bb * p.bottom_width) * 0.5f * v;
      float y = p.height * 0.5f * (1.0f - 2.0f * bb) + p.centre.y;
      float z = (bb - 0.5f) * p.depth_shear + p.centre.z + (p.depth * 0.5f * a + c) * s;
      push_vertex(m, {x, y, z}, normal, colour);
    }
  }
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      auto w = static_cast<std::uint16_t>(base + 7 * i + j);
      if (s > 0.0f) {
        push_triangle(m, w, w + 7, w + 8);
        push_triangle(m, w, w + 8, w + 1);
      } else {
        push_triangle(m, w, w + 1, w + 8);
        push_triangle(m, w, w + 8, w + 7);
      }
    }
  }
}

void blade_face(TieMesh& m, const Blade& b, float s, const FabricView& fabric) {
  const std::uint16_t base = index_base(m);
  for (int i = 0; i <= 28; ++i) {
    float mm = static_cast<float>(i) / 28.0f;
    float width;
    // The body widens from wt to ww at mm = 0.84, then the tip narrows in a straight line: mm =
    // 0.92 gives half of ww. At mm = 1 the line reaches 0, and the floor of 0.015 keeps the last
    // row from collapsing.
    if (mm < 0.84f) {
      float q = mm / 0.84f;
      width = b.wt + (b.ww - b.wt) * (0.75f * (q * q) + 0.25f * q);
    } else {
      width = max_f((mm - 0.84f) / -0.16f + 1.0f, 0.015f) * b.ww;
    }
    float hw = width * 0.5f;
    // The blade bulges forward and then falls back: the sine stops at 0.85 pi, so the end sits
    // near z0 + 0.0082 - 0.012, about 0.004 behind its top.
    float zc = sin_f(mm * kPi * 0.85f) * 0.018f + b.z0 - 0.012f * mm;
    float y = b.y0 - b.len * mm;
    float xs = b.sway * (mm * mm);
    for (int j = 0; j <= 10; ++j) {
      float fj = static_cast<float>(j) / 10.0f;
      float t = (fj - 0.5f) * 2.0f;
      Vec3 pos{hw * t + xs, y, b.thick * 0.5f * max_f(1.0f - 0.82f * (t * t), 0.1f) * s + zc};
      push_vertex(m, pos, {0.25f * t, 0.05f, s}, sample_fabric(fabric, fj, 2.4f * mm));
    }
  }
  for (int i = 0; i < 28; ++i) {
    for (int j = 0; j < 10; ++j) {
      auto w = static_cast<std::uint16_t>(base + 11 * i + j);
      if (s > 0.0f) {
        push_triangle(m, w, w + 11, w + 12);
        push_triangle(m, w, w + 12, w + 1);
      } else {
        push_triangle(m, w, w + 1, w + 12);
        push_triangle(m, w, w + 12, w + 11);
      }
    }
  }
}

void wing_face(TieMesh& m, const BowWing& w, float s, const FabricView& fabric) {
  const std::uint16_t base = index_base(m);
  const float a = w.side;
  for (int i = 0; i <= 10; ++i) {
    float l = static_cast<float>(i) / 10.0f;
    float x = (w.span * l + 0.008f) * a;
    // The butterfly swells early and draws in again: o is about 0.91 at l = 0.8 but 0.85 at l = 1,
    // so the end column is not the fullest.
    float o = w.butterfly ? sin_f(l * kPi * 0.72f) * 0.65f + l * 0.35f : l;
    float hh = w.pinch_half_height + (w.end_half_height - w.pinch_half_height) * o;
    float r = sin_f(l * kPi) * 0.65f + 0.35f;
    float z0 = 0.012f - 0.014f * (l * l);
    float u = l * a * 0.45f + 0.5f;
    for (int j = 0; j <= 10; ++j) {
      float fj = static_cast<float>(j) / 10.0f;
      float t = (fj - 0.5f) * 2.0f;
      // hh is the full height of the column: 0.068 gives y from -0.034 to 0.034.
      float y = hh * t * 0.5f;
      float aa = sqrt_f(max_f(1.0f - 0.65f * (t * t), 0.15f));
      float ripple = sin_f(kTwoPi * t) * (1.0f - l) * 0.0022f;
      float z = (aa * r * w.thickness * 0.5f + ripple) * s + z0;
      push_vertex(m, {x, y, z}, {0.25f * a, 0.28f * t, s}, sample_fabric(fabric, u, fj * 0.8f));
    }
  }
  // Mirroring x reverses the way a triangle turns, so the face's sign and the side's sign are
  // combined; both wings then turn alike on the same face.
  const bool flip = (s > 0.0f) != (a < 0.0f);
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      auto q = static_cast<std::uint16_t>(base + 11 * i + j);
      if (flip) {
        push_triangle(m, q, q + 1, q + 12);
        push_triangle(m, q, q + 12, q + 11);
      } else {
        push_triangle(m, q, q + 11, q + 12);
        push_triangle(m, q, q + 12, q + 1);
      }
    }
  }
}

void add_knot(TieMesh& m, KnotStyle style, float drop, float k, Rgb accent, const FabricView& fabric) {
  // Takes style as a plain index, so it must have passed through table_knot first.
  const KnotShape& shape = kKnotShapes[static_cast<std::size_t>(style)];
  for (std::uint8_t i = 0; i < shape.count; ++i)
    lit_add_knot_panel(m, knot_panel(shape.panels[i], drop, k), fabric, panel_colour(shape.panels[i].colour, accent));
}

// Front blade, then the shorter, narrower back blade.
void add_blades(TieMesh& m, const BladePair& p, float drop, float w, float l, float k, const FabricView& fabric) {
  float len = p.len * l;
  // The top stops widening at the cap while the body keeps following the fit: with a cap of 1.25,
  // a fit width of 1.6 scales the top by 1.25 and the widest part by 1.6.
  float wt = p.top * min_f(w, p.top_cap);
  float ww = p.widest * w;
  lit_add_blade(m, Blade{drop - p.front_dy * k, p.z0, len, wt, ww, p.thick, p.sway}, fabric);
  lit_add_blade(m,
                Blade{drop - p.back_dy * k, p.back_z0, len * p.back_len_scale, wt * kBackTopWidth,
                      ww * kBackWidestWidth, p.back_thick, p.back_sway},
                fabric);
}

void add_hanging(TieMesh& m, TieType type, float drop, const TieFit& fit, const FabricView& fabric) {
  const float w = fit.width, l = fit.length, k = fit.knot;
  switch (type) {
    case TieType::Classic:
      add_blades(m, kClassicBlades, drop, w, l, k, fabric);
      break;
    case TieType::Skinny:
      add_blades(m, kSkinnyBlades, drop, w, l, k, fabric);
      break;
    case TieType::WidePower:
      add_blades(m, kWidePowerBlades, drop, w, l, k, fabric);
      break;
    case TieType::Loosened:
      add_blades(m, kLoosenedBlades, drop, w, l, k, fabric);
      break;
    case TieType::BowClassic:
    case TieType::BowButterfly: {
      const bool butterfly = type == TieType::BowButterfly;
      const BowShape& bow = butterfly ? kButterflyBow : kClassicBow;
      const float span = bow.span * w;
      const float hc = bow.pinch_half_height * k;
      const float he = bow.end_half_height * l;
      const float thickness = bow.thickness;
      lit_add_bow_wing(m, BowWing{-1.0f, span, hc, he, thickness, butterfly}, fabric);
      lit_add_bow_wing(m, BowWing{1.0f, span, hc, he, thickness, butterfly}, fabric);
      break;
    }
    case TieType::Bolo:
      for (float s : {-1.0f, 1.0f}) {
        Vec3 p0{0.024f * s, 0.006f, 0.005f};
        Vec3 p1{0.009f * k * s, drop - 0.018f, 0.016f};
        Vec3 p2{0.016f * w * s, drop - 0.27f * l, 0.018f};
        Vec3 p3{(0.016f * w + 0.002f) * s, drop - 0.27f * l - 0.036f, 0.018f};
        lit_add_cord(m, p0, p1, 0.0032f, 0.0032f, kLeather);
        lit_add_cord(m, p1, p2, 0.0032f, 0.0032f, kLeather);
        lit_add_cord(m, p2, p3, 0.0044f, 0.0018f, kMetal);
      }
      break;
    case TieType::Ascot: {
      const ColourOverride none{};
      const float wa = kAscotWidth * w;
      const float h = kAscotHeight * l;
      for (const AscotPanelShape& panel : kAscotPanels)
        lit_add_knot_panel(m, ascot_panel(panel, drop, wa, h), fabric, none);
      break;
    }
  }
}

void apply_fit(TieMesh& m, const TieFit& fit) {
  float t = fit.tilt * 0.017453292f;
  float ct = cos_f(t);
  float st = sin_f(t);
  float up = 0.01f * fit.offset_up;
  float fwd = 0.01f * fit.offset_fwd;
  for (Vec3& p : m.positions) {
    // y and z both need the old pair, so neither is stored until both are computed.
    float y = ct * p.y - st * p.z + up;
    float z = st * p.y + ct * p.z + fwd;
    p.y = y;
    p.z = z;
  }
  // Normals turn but do not shift. cos_f(0) is 0.99984318, not 1, so even a zero tilt shortens
  // them slightly and they are normalised again; positions keep that scale.
  for (Vec3& n : m.normals) {
    float y = ct * n.y - st * n.z;
    float z = st * n.y + ct * n.z;
    n = normalise({n.x, y, z});
  }
}

}  // namespace

void lit_add_collar_band(TieMesh& m, float y0, float h, const FabricView& fabric, const ColourOverride& ov) {
  const std::uint16_t base = index_base(m);
  for (int i = 0; i <= 20; ++i) {
    float c = static_cast<float>(i) / 20.0f;
    // th runs from -pi to pi, so column 10 is the front and columns 0 and 20 both lie at the back.
    // The doubled column lets u run on to 2 without a jump.
    float th = (c - 0.5f) * kTwoPi;
    float s = sin_f(th);
    float k = cos_f(th);
    Vec3 normal{s, 0.15f, k};
    float lift = (1.0f - k) * 0.014f;
    float x = 0.068f * s;
    float z = (k - 1.0f) * 0.068f - 0.004f;
    Rgba top = ov.use ? ov.colour : sample_fabric(fabric, 2.0f * c, 0.05f);
    Rgba bottom = ov.use ? ov.colour : sample_fabric(fabric, 2.0f * c, 0.15f);
    push_vertex(m, {x, h * 0.5f + lift + y0, z}, normal, top);
    push_vertex(m, {x, lift + y0 - h * 0.5f, z}, normal, bottom);
  }
  for (int i = 0; i < 20; ++i) {
    auto e = static_cast<std::uint16_t>(base + 2 * i);
    // The band is a single sheet, so each quad is written twice with opposite turns to show from
    // inside and outside.
    push_triangle(m, e, e + 1, e + 3);
    push_triangle(m, e, e + 3, e + 2);
    push_triangle(m, e, e + 2, e + 3);
    push_triangle(m, e, e + 3, e + 1);
  }
}

void lit_add_knot_panel(TieMesh& m, const KnotPanel& p, const FabricView& fabric, const ColourOverride& ov) {
  knot_face(m, p, 1.0f, fabric, ov);
  knot_face(m, p, -1.0f, fabric, ov);
}

void lit_add_blade(TieMesh& m, const Blade& b, const FabricView& fabric) {
  blade_face(m, b, 1.0f, fabric);
  blade_face(m, b, -1.0f, fabric);
}

void lit_add_bow_wing(TieMesh& m, const BowWing& w, const FabricView& fabric) {
  wing_face(m, w, 1.0f, fabric);
  wing_face(m, w, -1.0f, fabric);
}

void lit_add_cord(TieMesh& m, Vec3 p, Vec3 q, float r0, float r1, Rgba colour) {
  const std::uint16_t base = index_base(m);
  // Equal ends give a zero vector, for which normalise returns +z, so the cord still has a
  // direction.
  Vec3 dir = normalise(sub(q, p));
  // cross needs an axis well away from dir. A cord straight down has |dir.y| = 1 and takes x,
  // because y would give a zero side.
  Vec3 up = abs_f(dir.y) < 0.9f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
  Vec3 side = normalise(cross(dir, up));
  Vec3 second = cross(dir, side);
  // Nine pairs for eight sides: i = 8 repeats the first pair's angle a full turn on. p's ring
  // takes the even places and q's the odd.
  for (int i = 0; i <= 8; ++i) {
    float angle = static_cast<float>(i) * 0.125f * kTwoPi;
    Vec3 n = add(mul(side, cos_f(angle)), mul(second, sin_f(angle)));
    push_vertex(m, add(p, mul(n, r0)), n, colour);
    push_vertex(m, add(q, mul(n, r1)), n, colour);
  }
  for (int k = 0; k < 8; ++k) {
    auto d = static_cast<std::uint16_t>(base + 2 * k);
    push_triangle(m, d, d + 1, d + 3);
    push_triangle(m, d, d + 3, d + 2);
  }
}

TieMesh build_literal_tie_mesh(const TiePreset& preset, const FabricView& fabric) {
  const TieType type = table_type(preset.type);
  const KnotStyle knot = table_knot(preset.knot_style);
  // Cleaned before any use, so a NaN or huge fit field does not reach the formulas.
  const TieFit fit = sanitised_fit(preset);

  TieMesh m;
  const MeshCounts counts = tie_mesh_counts(type, knot);
  m.positions.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.normals.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.colours.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.indices.reserve(counts.indices > 4096 ? counts.indices : 4096);

  // The type and the knot can both be loosened, yet the drop is applied once.
  const float drop = (type == TieType::Loosened || knot == KnotStyle::Loosened) ? -0.022f : 0.0f;

  if (type == TieType::Bolo) {
    lit_add_collar_band(m, 0.008f, 0.007f, fabric, ColourOverride{true, kLeather});
  } else if (type == TieType::Ascot) {
    lit_add_collar_band(m, 0.006f, 0.032f, fabric, ColourOverride{});
  } else {
    lit_add_collar_band(m, 0.006f, 0.017f, fabric, ColourOverride{});
  }
  // The tests rely on this order: band at vertex 0, knot at 42, hanging parts after it. apply_fit
  // has to come last, since it moves just the vertices already present.
  add_knot(m, knot, drop, fit.knot, preset.accent_rgb, fabric);
  add_hanging(m, type, drop, fit, fabric);
  apply_fit(m, fit);

  FinishFactors f = finish_factors(preset.finish);
  m.metallic = f.metallic;
  m.roughness = f.roughness;
  if (m.positions.size() != counts.vertices || m.indices.size() != counts.indices)
    korvex::fatal("mesh: vertex or index count differs from the tie's table");
  return m;
}

}  // namespace neckties::literal
