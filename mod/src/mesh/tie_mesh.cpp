#include "mod/src/mesh/tie_mesh.h"

#include "framework-rt/src/log/fatal.h"
#include "mod/src/mesh/tie_shapes.h"

namespace neckties {

namespace {

constexpr MeshCounts kBandCounts{42, 240};
constexpr MeshCounts kPanelCounts{98, 432};
constexpr MeshCounts kBladeCounts{638, 3360};
constexpr MeshCounts kWingCounts{242, 1200};
constexpr MeshCounts kCordCounts{18, 48};

TieType table_type(TieType t) { return static_cast<int>(t) < kTieTypeCount ? t : TieType::Classic; }
KnotStyle table_knot(KnotStyle k) { return static_cast<int>(k) < kKnotStyleCount ? k : KnotStyle::FourInHand; }

bool has_blades(TieType t) {
  return t == TieType::Classic || t == TieType::Skinny || t == TieType::WidePower || t == TieType::Loosened;
}

std::uint32_t panel_count(KnotStyle k) {
  switch (k) {
    case KnotStyle::Eldredge:
    case KnotStyle::Trinity:
      return 3;
    case KnotStyle::BoloClasp:
      return 2;
    default:
      return 1;
  }
}

MeshCounts hanging_counts(TieType t) {
  if (has_blades(t)) return {2 * kBladeCounts.vertices, 2 * kBladeCounts.indices};
  switch (t) {
    case TieType::BowClassic:
    case TieType::BowButterfly:
      return {2 * kWingCounts.vertices, 2 * kWingCounts.indices};
    case TieType::Bolo:
      return {6 * kCordCounts.vertices, 6 * kCordCounts.indices};
    case TieType::Ascot:
      return {2 * kPanelCounts.vertices, 2 * kPanelCounts.indices};
    default:
      return {0, 0};
  }
}

Rgba darken(Rgba c) { return {c.r * 0.82f, c.g * 0.82f, c.b * 0.82f, c.a}; }

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Appends vertices, applying the fit transform on the way when there is one. The generators
// work out each distinct normal, colour and row or column term once and hand the emitter the
// results; the arithmetic on every value is the same as vertex by vertex.
struct Emitter {
  TieMesh& m;
  bool fitted = false;
  float ct = 1.0f, st = 0.0f, up = 0.0f, fwd = 0.0f;

  // The normal as stored: normalised, and with a fit rotated and normalised again.
  Vec3 normal(Vec3 raw) const {
    Vec3 n = normalise(raw);
    if (!fitted) return n;
    float y = ct * n.y - st * n.z;
    float z = st * n.y + ct * n.z;
    return normalise({n.x, y, z});
  }
  // Makes room for one generator's vertices and indices; `vertex` and `triangle` then write
  // in place (the buffers are reserved at the tie's final size, so nothing moves).
  void grow(MeshCounts c) {
    nv = static_cast<std::uint32_t>(m.positions.size());
    ni = static_cast<std::uint32_t>(m.indices.size());
    m.positions.resize(nv + c.vertices);
    m.normals.resize(nv + c.vertices);
    m.colours.resize(nv + c.vertices);
    m.indices.resize(ni + c.indices);
    pos = m.positions.data();
    nrm = m.normals.data();
    col = m.colours.data();
    idx = m.indices.data();
  }
  [[gnu::always_inline]] void vertex(Vec3 p, Vec3 stored_normal, const Rgba& colour) {
    if (fitted) {
      float y = ct * p.y - st * p.z + up;
      float z = st * p.y + ct * p.z + fwd;
      p.y = y;
      p.z = z;
    }
    pos[nv] = p;
    nrm[nv] = stored_normal;
    col[nv] = colour;
    ++nv;
  }
  [[gnu::always_inline]] void triangle(int a, int b, int c) {
    idx[ni] = static_cast<std::uint16_t>(a);
    idx[ni + 1] = static_cast<std::uint16_t>(b);
    idx[ni + 2] = static_cast<std::uint16_t>(c);
    ni += 3;
  }
  int base() const { return static_cast<int>(nv); }
  // Two triangles per cell of a rows x cols vertex grid starting at `base`, wound for the
  // front face (`front`) or the back.
  void grid(int base, int rows, int cols, bool front) {
    for (int i = 0; i + 1 < rows; ++i) {
      for (int j = 0; j + 1 < cols; ++j) {
        const int w = base + cols * i + j;
        if (front) {
          triangle(w, w + cols, w + cols + 1);
          triangle(w, w + cols + 1, w + 1);
        } else {
          triangle(w, w + 1, w + cols + 1);
          triangle(w, w + cols + 1, w + cols);
        }
      }
    }
  }

  std::uint32_t nv = 0, ni = 0;
  Vec3* pos = nullptr;
  Vec3* nrm = nullptr;
  Rgba* col = nullptr;
  std::uint16_t* idx = nullptr;

  // A Knot panel's raw normals depend only on the grid position and the face, not on the
  // panel, so every panel of a tie shares one set of stored normals.
  const Vec3* panel_normals() {
    if (!panel_normals_ready) {
      for (int face = 0; face < 2; ++face) {
        const float s = face == 0 ? 1.0f : -1.0f;
        for (int i = 0; i < 7; ++i) {
          const float b = static_cast<float>(i) / 6.0f;
          for (int j = 0; j < 7; ++j) {
            const float v = (static_cast<float>(j) / 6.0f - 0.5f) * 2.0f;
            panel_normal[face * 49 + i * 7 + j] = normal({0.35f * v, (0.5f - b) * 0.15f, s});
          }
        }
      }
      panel_normals_ready = true;
    }
    return panel_normal;
  }
  bool panel_normals_ready = false;
  Vec3 panel_normal[98];
};

void emit_collar_band(Emitter& e, float y0, float h, const FabricView& fabric, const ColourOverride& ov) {
  e.grow(kBandCounts);
  const int base = e.base();
  const SampleAxis top_v = sample_axis(0.05f, fabric.height), bottom_v = sample_axis(0.15f, fabric.height);
  for (int i = 0; i <= 20; ++i) {
    float c = static_cast<float>(i) / 20.0f;
    float th = (c - 0.5f) * kTwoPi;
    float s = sin_f(th);
    float k = cos_f(th);
    Vec3 normal = e.normal({s, 0.15f, k});
    float lift = (1.0f - k) * 0.014f;
    float x = 0.068f * s;
    float z = (k - 1.0f) * 0.068f - 0.004f;
    Rgba top = ov.colour, bottom = ov.colour;
    if (!ov.use) {
      SampleAxis u = sample_axis(2.0f * c, fabric.width);
      top = sample_fabric(fabric, u, top_v);
      bottom = sample_fabric(fabric, u, bottom_v);
    }
    e.vertex({x, h * 0.5f + lift + y0, z}, normal, top);
    e.vertex({x, lift + y0 - h * 0.5f, z}, normal, bottom);
  }
  for (int i = 0; i < 20; ++i) {
    int q = base + 2 * i;
    e.triangle(q, q + 1, q + 3);
    e.triangle(q, q + 3, q + 2);
    e.triangle(q, q + 2, q + 3);
    e.triangle(q, q + 3, q + 1);
  }
}

void emit_knot_panel(Emitter& e, const KnotPanel& p, const FabricView& fabric, const ColourOverride& ov) {
  const Vec3* normals = e.panel_normals();
  e.grow(kPanelCounts);
  constexpr int kN = 7;
  float row_x[kN], row_w[kN], row_y[kN], row_z[kN], row_dimple[kN];
  float col_v[kN], col_depth[kN], col_dimple[kN];
  Rgba sampled[kN * kN];
  SampleAxis col_u[kN];
  for (int j = 0; j < kN; ++j) {
    float fj = static_cast<float>(j) / 6.0f;
    float v = (fj - 0.5f) * 2.0f;
    float a = sqrt_f(max_f(1.0f - 0.55f * (v * v), 0.15f));
    float d = 1.0f - min_f(abs_f(2.6f * v), 1.0f);
    col_v[j] = v;
    col_depth[j] = p.depth * 0.5f * a;
    col_dimple[j] = -p.dimple * d * d;
    if (!ov.use) col_u[j] = sample_axis(fj * 0.35f + p.tu, fabric.width);
  }
  for (int i = 0; i < kN; ++i) {
    float b = static_cast<float>(i) / 6.0f;
    row_x[i] = p.side_shear * (b - 0.5f) + p.centre.x;
    row_w[i] = ((1.0f - b) * p.top_width + b * p.bottom_width) * 0.5f;
    row_y[i] = p.height * 0.5f * (1.0f - 2.0f * b) + p.centre.y;
    row_z[i] = (b - 0.5f) * p.depth_shear + p.centre.z;
    row_dimple[i] = min_f(1.4f * b, 1.0f);
    if (!ov.use) {
      SampleAxis v = sample_axis(b * 0.35f + p.tv, fabric.height);
      for (int j = 0; j < kN; ++j) sampled[i * kN + j] = sample_fabric(fabric, col_u[j], v);
    }
  }
  for (float s : {1.0f, -1.0f}) {
    const int base = e.base();
    const bool dimpled = p.dimple > 0.0f && s > 0.0f;
    const Vec3* face_normals = normals + (s > 0.0f ? 0 : 49);
    for (int i = 0; i < kN; ++i) {
      for (int j = 0; j < kN; ++j) {
        float c = dimpled ? col_dimple[j] * row_dimple[i] : 0.0f;
        Rgba colour = ov.colour;
        if (!ov.use) colour = c < -0.0005f ? darken(sampled[i * kN + j]) : sampled[i * kN + j];
        const Vec3& normal = face_normals[i * kN + j];
        float x = row_x[i] + row_w[i] * col_v[j];
        float z = row_z[i] + (col_depth[j] + c) * s;
        e.vertex({x, row_y[i], z}, normal, colour);
      }
    }
    e.grid(base, 7, 7, s > 0.0f);
  }
}

void emit_blade(Emitter& e, const Blade& b, const FabricView& fabric) {
  e.grow(kBladeCounts);
  constexpr int kRows = 29, kCols = 11;
  float row_hw[kRows], row_zc[kRows], row_y[kRows], row_xs[kRows];
  float col_t[kCols], col_depth[kCols];
  SampleAxis col_u[kCols];
  Rgba sampled[kRows * kCols];
  for (int j = 0; j < kCols; ++j) {
    float fj = static_cast<float>(j) / 10.0f;
    float t = (fj - 0.5f) * 2.0f;
    col_t[j] = t;
    col_depth[j] = b.thick * 0.5f * max_f(1.0f - 0.82f * (t * t), 0.1f);
    col_u[j] = sample_axis(fj, fabric.width);
  }
  for (int i = 0; i < kRows; ++i) {
    float mm = static_cast<float>(i) / 28.0f;
    float width;
    if (mm < 0.84f) {
      float q = mm / 0.84f;
      width = b.wt + (b.ww - b.wt) * (0.75f * (q * q) + 0.25f * q);
    } else {
      width = max_f((mm - 0.84f) / -0.16f + 1.0f, 0.015f) * b.ww;
    }
    row_hw[i] = width * 0.5f;
    row_zc[i] = sin_f(mm * kPi * 0.85f) * 0.018f + b.z0 - 0.012f * mm;
    row_y[i] = b.y0 - b.len * mm;
    row_xs[i] = b.sway * (mm * mm);
    SampleAxis v = sample_axis(2.4f * mm, fabric.height);
    for (int j = 0; j < kCols; ++j) sampled[i * kCols + j] = sample_fabric(fabric, col_u[j], v);
  }
  for (float s : {1.0f, -1.0f}) {
    const int base = e.base();
    Vec3 normals[kCols];
    for (int j = 0; j < kCols; ++j) normals[j] = e.normal({0.25f * col_t[j], 0.05f, s});
    for (int i = 0; i < kRows; ++i)
      for (int j = 0; j < kCols; ++j)
        e.vertex({row_hw[i] * col_t[j] + row_xs[i], row_y[i], col_depth[j] * s + row_zc[i]}, normals[j],
                 sampled[i * kCols + j]);
    e.grid(base, kRows, kCols, s > 0.0f);
  }
}

void emit_bow_wing(Emitter& e, const BowWing& w, const FabricView& fabric) {
  e.grow(kWingCounts);
  constexpr int kN = 11;
  const float a = w.side;
  float row_x[kN], row_hh[kN], row_r[kN], row_z0[kN], row_fade[kN];
  float col_t[kN], col_a[kN], col_ripple[kN];
  SampleAxis col_v[kN];
  Rgba sampled[kN * kN];
  for (int j = 0; j < kN; ++j) {
    float fj = static_cast<float>(j) / 10.0f;
    float t = (fj - 0.5f) * 2.0f;
    col_t[j] = t;
    col_a[j] = sqrt_f(max_f(1.0f - 0.65f * (t * t), 0.15f));
    col_ripple[j] = sin_f(kTwoPi * t);
    col_v[j] = sample_axis(fj * 0.8f, fabric.height);
  }
  for (int i = 0; i < kN; ++i) {
    float l = static_cast<float>(i) / 10.0f;
    row_x[i] = (w.span * l + 0.008f) * a;
    float o = w.butterfly ? sin_f(l * kPi * 0.72f) * 0.65f + l * 0.35f : l;
    row_hh[i] = w.pinch_half_height + (w.end_half_height - w.pinch_half_height) * o;
    row_r[i] = sin_f(l * kPi) * 0.65f + 0.35f;
    row_z0[i] = 0.012f - 0.014f * (l * l);
    row_fade[i] = 1.0f - l;
    SampleAxis u = sample_axis(l * a * 0.45f + 0.5f, fabric.width);
    for (int j = 0; j < kN; ++j) sampled[i * kN + j] = sample_fabric(fabric, u, col_v[j]);
  }
  for (float s : {1.0f, -1.0f}) {
    const int base = e.base();
    Vec3 normals[kN];
    for (int j = 0; j < kN; ++j) normals[j] = e.normal({0.25f * a, 0.28f * col_t[j], s});
    for (int i = 0; i < kN; ++i) {
      for (int j = 0; j < kN; ++j) {
        float y = row_hh[i] * col_t[j] * 0.5f;
        float ripple = col_ripple[j] * row_fade[i] * 0.0022f;
        float z = (col_a[j] * row_r[i] * w.thickness * 0.5f + ripple) * s + row_z0[i];
        e.vertex({row_x[i], y, z}, normals[j], sampled[i * kN + j]);
      }
    }
    const bool flip = (s > 0.0f) != (a < 0.0f);
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        int q = base + 11 * i + j;
        if (flip) {
          e.triangle(q, q + 1, q + 12);
          e.triangle(q, q + 12, q + 11);
        } else {
          e.triangle(q, q + 11, q + 12);
          e.triangle(q, q + 12, q + 1);
        }
      }
    }
  }
}

void emit_cord(Emitter& e, Vec3 p, Vec3 q, float r0, float r1, Rgba colour) {
  e.grow(kCordCounts);
  const int base = e.base();
  Vec3 dir = normalise(sub(q, p));
  Vec3 up = abs_f(dir.y) < 0.9f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
  Vec3 side = normalise(cross(dir, up));
  Vec3 second = cross(dir, side);
  for (int i = 0; i <= 8; ++i) {
    float angle = static_cast<float>(i) * 0.125f * kTwoPi;
    Vec3 n = add(mul(side, cos_f(angle)), mul(second, sin_f(angle)));
    Vec3 stored = e.normal(n);
    e.vertex(add(p, mul(n, r0)), stored, colour);
    e.vertex(add(q, mul(n, r1)), stored, colour);
  }
  for (int k = 0; k < 8; ++k) {
    int d = base + 2 * k;
    e.triangle(d, d + 1, d + 3);
    e.triangle(d, d + 3, d + 2);
  }
}

void add_knot(Emitter& m, KnotStyle style, float drop, float k, Rgb accent, const FabricView& fabric) {
  const KnotShape& shape = kKnotShapes[static_cast<std::size_t>(style)];
  for (std::uint8_t i = 0; i < shape.count; ++i)
    emit_knot_panel(m, knot_panel(shape.panels[i], drop, k), fabric, panel_colour(shape.panels[i].colour, accent));
}

// Front blade, then the shorter, narrower back blade.
void add_blades(Emitter& m, const BladePair& p, float drop, float w, float l, float k, const FabricView& fabric) {
  float len = p.len * l;
  float wt = p.top * min_f(w, p.top_cap);
  float ww = p.widest * w;
  emit_blade(m, Blade{drop - p.front_dy * k, p.z0, len, wt, ww, p.thick, p.sway}, fabric);
  emit_blade(m,
             Blade{drop - p.back_dy * k, p.back_z0, len * p.back_len_scale, wt * kBackTopWidth, ww * kBackWidestWidth,
                   p.back_thick, p.back_sway},
             fabric);
}

void add_hanging(Emitter& m, TieType type, float drop, const TieFit& fit, const FabricView& fabric) {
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
      emit_bow_wing(m, BowWing{-1.0f, span, hc, he, thickness, butterfly}, fabric);
      emit_bow_wing(m, BowWing{1.0f, span, hc, he, thickness, butterfly}, fabric);
      break;
    }
    case TieType::Bolo:
      for (float s : {-1.0f, 1.0f}) {
        Vec3 p0{0.024f * s, 0.006f, 0.005f};
        Vec3 p1{0.009f * k * s, drop - 0.018f, 0.016f};
        Vec3 p2{0.016f * w * s, drop - 0.27f * l, 0.018f};
        Vec3 p3{(0.016f * w + 0.002f) * s, drop - 0.27f * l - 0.036f, 0.018f};
        emit_cord(m, p0, p1, 0.0032f, 0.0032f, kLeather);
        emit_cord(m, p1, p2, 0.0032f, 0.0032f, kLeather);
        emit_cord(m, p2, p3, 0.0044f, 0.0018f, kMetal);
      }
      break;
    case TieType::Ascot: {
      const ColourOverride none{};
      const float wa = kAscotWidth * w;
      const float h = kAscotHeight * l;
      for (const AscotPanelShape& panel : kAscotPanels)
        emit_knot_panel(m, ascot_panel(panel, drop, wa, h), fabric, none);
      break;
    }
  }
}

}  // namespace

void push_vertex(TieMesh& m, Vec3 position, Vec3 normal, Rgba colour) {
  m.positions.push_back(position);
  m.normals.push_back(normalise(normal));
  m.colours.push_back(colour);
}

void push_triangle(TieMesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  m.indices.push_back(a);
  m.indices.push_back(b);
  m.indices.push_back(c);
}

void add_collar_band(TieMesh& m, float y0, float h, const FabricView& fabric, const ColourOverride& ov) {
  Emitter e{m};
  emit_collar_band(e, y0, h, fabric, ov);
}
void add_knot_panel(TieMesh& m, const KnotPanel& p, const FabricView& fabric, const ColourOverride& ov) {
  Emitter e{m};
  emit_knot_panel(e, p, fabric, ov);
}
void add_blade(TieMesh& m, const Blade& b, const FabricView& fabric) {
  Emitter e{m};
  emit_blade(e, b, fabric);
}
void add_bow_wing(TieMesh& m, const BowWing& w, const FabricView& fabric) {
  Emitter e{m};
  emit_bow_wing(e, w, fabric);
}
void add_cord(TieMesh& m, Vec3 p, Vec3 q, float r0, float r1, Rgba colour) {
  Emitter e{m};
  emit_cord(e, p, q, r0, r1, colour);
}

MeshCounts tie_mesh_counts(TieType type, KnotStyle knot) {
  type = table_type(type);
  knot = table_knot(knot);
  MeshCounts hang = hanging_counts(type);
  std::uint32_t panels = panel_count(knot);
  return {kBandCounts.vertices + panels * kPanelCounts.vertices + hang.vertices,
          kBandCounts.indices + panels * kPanelCounts.indices + hang.indices};
}

TieMesh build_tie_mesh(const TiePreset& preset, const FabricView& fabric) {
  const TieType type = table_type(preset.type);
  const KnotStyle knot = table_knot(preset.knot_style);
  const TieFit fit = sanitised_fit(preset);

  TieMesh m;
  const MeshCounts counts = tie_mesh_counts(type, knot);
  m.positions.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.normals.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.colours.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.indices.reserve(counts.indices > 4096 ? counts.indices : 4096);

  const float drop = (type == TieType::Loosened || knot == KnotStyle::Loosened) ? -0.022f : 0.0f;

  // The fit transform (tilt about x, then the centimetre offsets) goes onto every vertex as it
  // is emitted.
  Emitter e{m};
  const float t = fit.tilt * 0.017453292f;
  e.fitted = true;
  e.ct = cos_f(t);
  e.st = sin_f(t);
  e.up = 0.01f * fit.offset_up;
  e.fwd = 0.01f * fit.offset_fwd;

  if (type == TieType::Bolo) {
    emit_collar_band(e, 0.008f, 0.007f, fabric, ColourOverride{true, kLeather});
  } else if (type == TieType::Ascot) {
    emit_collar_band(e, 0.006f, 0.032f, fabric, ColourOverride{});
  } else {
    emit_collar_band(e, 0.006f, 0.017f, fabric, ColourOverride{});
  }
  add_knot(e, knot, drop, fit.knot, preset.accent_rgb, fabric);
  add_hanging(e, type, drop, fit, fabric);

  FinishFactors f = finish_factors(preset.finish);
  m.metallic = f.metallic;
  m.roughness = f.roughness;
  if (m.positions.size() != counts.vertices || m.indices.size() != counts.indices)
    korvex::fatal("mesh: vertex or index count differs from the tie's table");
  return m;
}

}  // namespace neckties
