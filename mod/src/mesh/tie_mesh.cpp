#include "mod/src/mesh/tie_mesh.h"

#include <emmintrin.h>

#include <cstring>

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

// Four vectors side by side, one component per register.
struct Vec3x4 {
  __m128 x, y, z;
};

// sqrt_f lane by lane, for lanes above 0 (the bit-pattern seed, then four Newton steps).
[[gnu::always_inline]] inline __m128 sqrt4(__m128 v) {
  __m128 s = _mm_castsi128_ps(_mm_add_epi32(_mm_srli_epi32(_mm_castps_si128(v), 1), _mm_set1_epi32(0x1fc00000)));
  const __m128 half = _mm_set1_ps(0.5f);
  for (int i = 0; i < 4; ++i) s = _mm_mul_ps(_mm_add_ps(s, _mm_div_ps(v, s)), half);
  return s;
}

// normalise lane by lane: the same f32 operations, and (0, 0, 1) where the squared length is
// not above 1e-12 or not finite (chosen by mask, so the other lanes' work is simply dropped).
[[gnu::always_inline]] inline Vec3x4 normalise4(Vec3x4 n) {
  const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n.x, n.x), _mm_mul_ps(n.y, n.y)), _mm_mul_ps(n.z, n.z));
  const __m128i exponent = _mm_and_si128(_mm_castps_si128(len2), _mm_set1_epi32(0x7F800000));
  const __m128 finite = _mm_castsi128_ps(_mm_andnot_si128(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7F800000)),
                                                          _mm_set1_epi32(-1)));
  const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(len2, _mm_set1_ps(1e-12f)), finite);
  const __m128 len = sqrt4(len2);
  return {_mm_and_ps(ok, _mm_div_ps(n.x, len)), _mm_and_ps(ok, _mm_div_ps(n.y, len)),
          _mm_or_ps(_mm_and_ps(ok, _mm_div_ps(n.z, len)), _mm_andnot_ps(ok, _mm_set1_ps(1.0f)))};
}

// Four vectors' lanes laid out as x y z triples: four (48 bytes) or, with `three`, the first
// three (36 bytes).
[[gnu::always_inline]] inline void store_xyz(float* p, __m128 vx, __m128 vy, __m128 vz, bool three) {
  const __m128 xy_lo = _mm_unpacklo_ps(vx, vy);                        // x0 y0 x1 y1
  const __m128 z0x1 = _mm_shuffle_ps(vz, vx, _MM_SHUFFLE(1, 1, 0, 0));  // z0 z0 x1 x1
  const __m128 y1z1 = _mm_shuffle_ps(vy, vz, _MM_SHUFFLE(1, 1, 1, 1));  // y1 y1 z1 z1
  const __m128 xy_hi = _mm_unpackhi_ps(vx, vy);                        // x2 y2 x3 y3
  _mm_storeu_ps(p, _mm_shuffle_ps(xy_lo, z0x1, _MM_SHUFFLE(2, 0, 1, 0)));      // x0 y0 z0 x1
  _mm_storeu_ps(p + 4, _mm_shuffle_ps(y1z1, xy_hi, _MM_SHUFFLE(1, 0, 2, 0)));  // y1 z1 x2 y2
  if (three) {
    _mm_store_ss(p + 8, _mm_movehl_ps(vz, vz));  // z2
  } else {
    const __m128 z2x3 = _mm_shuffle_ps(vz, vx, _MM_SHUFFLE(3, 3, 2, 2));  // z2 z2 x3 x3
    const __m128 y3z3 = _mm_shuffle_ps(vy, vz, _MM_SHUFFLE(3, 3, 3, 3));  // y3 y3 z3 z3
    _mm_storeu_ps(p + 8, _mm_shuffle_ps(z2x3, y3z3, _MM_SHUFFLE(2, 0, 2, 0)));  // z2 x3 y3 z3
  }
}

// Unit normals that depend on no input, normalised while compiling (tie_math.h is constexpr),
// side by side in groups of four lanes.
template <int N>
struct UnitNormals {
  static constexpr int kGroups = (N + 3) / 4;
  alignas(16) float x[4 * kGroups] = {}, y[4 * kGroups] = {}, z[4 * kGroups] = {};
  constexpr void set(int i, Vec3 raw) {
    const Vec3 n = normalise(raw);
    x[i] = n.x;
    y[i] = n.y;
    z[i] = n.z;
  }
};

// ---- What the generators compute from their grid positions alone, worked out while compiling

// Collar band: the ring's sines and cosines and its normals.
struct BandTables {
  float sines[21] = {}, cosines[21] = {};
  UnitNormals<21> normals;
};
constexpr BandTables kBand = [] {
  BandTables t;
  for (int i = 0; i <= 20; ++i) {
    const float th = (static_cast<float>(i) / 20.0f - 0.5f) * kTwoPi;
    t.sines[i] = sin_f(th);
    t.cosines[i] = cos_f(th);
    t.normals.set(i, {t.sines[i], 0.15f, t.cosines[i]});
  }
  return t;
}();

// Knot panel: the column terms and every panel's normals (front face, then back).
struct PanelTables {
  float col_f[7] = {}, col_v[7] = {}, col_a[7] = {}, col_d[7] = {};  // j / 6, v, A, the dimple's D
  UnitNormals<98> normals;
};
constexpr PanelTables kPanel = [] {
  PanelTables t;
  for (int j = 0; j < 7; ++j) {
    const float fj = static_cast<float>(j) / 6.0f;
    const float v = (fj - 0.5f) * 2.0f;
    t.col_f[j] = fj;
    t.col_v[j] = v;
    t.col_a[j] = sqrt_f(max_f(1.0f - 0.55f * (v * v), 0.15f));
    t.col_d[j] = 1.0f - min_f(abs_f(2.6f * v), 1.0f);
  }
  for (int face = 0; face < 2; ++face) {
    const float s = face == 0 ? 1.0f : -1.0f;
    for (int i = 0; i < 7; ++i) {
      const float b = static_cast<float>(i) / 6.0f;
      for (int j = 0; j < 7; ++j) t.normals.set(face * 49 + i * 7 + j, {0.35f * t.col_v[j], (0.5f - b) * 0.15f, s});
    }
  }
  return t;
}();

constexpr int kBladeRows = 29, kBladeCols = 11;

// Blade: the column's t, the curve's sine down the rows, the normals of each face.
struct BladeTables {
  alignas(16) float col_t[12] = {};  // a lane past the last column
  float row_sin[kBladeRows] = {};
  UnitNormals<kBladeCols> normals[2];  // front face, back face
};
constexpr BladeTables kBlade = [] {
  BladeTables t;
  for (int j = 0; j < kBladeCols; ++j) t.col_t[j] = (static_cast<float>(j) / 10.0f - 0.5f) * 2.0f;
  for (int i = 0; i < kBladeRows; ++i) t.row_sin[i] = sin_f(static_cast<float>(i) / 28.0f * kPi * 0.85f);
  for (int face = 0; face < 2; ++face)
    for (int j = 0; j < kBladeCols; ++j) t.normals[face].set(j, {0.25f * t.col_t[j], 0.05f, face == 0 ? 1.0f : -1.0f});
  return t;
}();

// Bow wing: the column terms, the row sines, the normals by side (-1, +1) and face.
struct WingTables {
  alignas(16) float col_t[12] = {}, col_a[12] = {}, col_ripple[12] = {};  // a lane past the last column
  float row_sin_pi[11] = {}, row_sin_butterfly[11] = {};                 // sin(l pi), sin(l pi 0.72)
  UnitNormals<11> normals[2][2];                                         // [side > 0][back face]
};
constexpr WingTables kWing = [] {
  WingTables t;
  for (int j = 0; j < 11; ++j) {
    const float tj = (static_cast<float>(j) / 10.0f - 0.5f) * 2.0f;
    t.col_t[j] = tj;
    t.col_a[j] = sqrt_f(max_f(1.0f - 0.65f * (tj * tj), 0.15f));
    t.col_ripple[j] = sin_f(kTwoPi * tj);
  }
  for (int i = 0; i < 11; ++i) {
    const float l = static_cast<float>(i) / 10.0f;
    t.row_sin_pi[i] = sin_f(l * kPi);
    t.row_sin_butterfly[i] = sin_f(l * kPi * 0.72f);
  }
  for (int side = 0; side < 2; ++side)
    for (int face = 0; face < 2; ++face)
      for (int j = 0; j < 11; ++j)
        t.normals[side][face].set(j, {0.25f * (side == 0 ? -1.0f : 1.0f), 0.28f * t.col_t[j], face == 0 ? 1.0f : -1.0f});
  return t;
}();

// Appends vertices, applying the fit transform on the way when there is one. The generators
// work out each distinct normal, colour and row or column term once and hand the emitter the
// results; the arithmetic on every value is the same as vertex by vertex.
struct Emitter {
  // Writes into `m`, growing it generator by generator; without one, into `out` (arrays of
  // exactly `capacity` elements).
  TieMesh* m = nullptr;
  MeshArrays out{};
  MeshCounts capacity{0, 0};
  bool fitted = false;
  float ct = 1.0f, st = 0.0f, up = 0.0f, fwd = 0.0f;

  // The normals as stored: normalised, and with a fit rotated and normalised again. Four at
  // a time, each lane the same arithmetic as one by one.
  void normals(const Vec3* raw, int count, Vec3* out) const {
    for (int g = 0; g < count; g += 4) {
      alignas(16) float x[4] = {}, y[4] = {}, z[4] = {};
      const int lanes = count - g < 4 ? count - g : 4;
      for (int k = 0; k < lanes; ++k) {
        x[k] = raw[g + k].x;
        y[k] = raw[g + k].y;
        z[k] = raw[g + k].z;
      }
      Vec3x4 n = normalise4({_mm_load_ps(x), _mm_load_ps(y), _mm_load_ps(z)});
      if (fitted) {
        const __m128 c = _mm_set1_ps(ct), s = _mm_set1_ps(st);
        const __m128 ry = _mm_sub_ps(_mm_mul_ps(c, n.y), _mm_mul_ps(s, n.z));
        const __m128 rz = _mm_add_ps(_mm_mul_ps(s, n.y), _mm_mul_ps(c, n.z));
        n = normalise4({n.x, ry, rz});
      }
      _mm_store_ps(x, n.x);
      _mm_store_ps(y, n.y);
      _mm_store_ps(z, n.z);
      for (int k = 0; k < lanes; ++k) out[g + k] = {x[k], y[k], z[k]};
    }
  }
  // Unit normals as stored: as they are without a fit; with one rotated and normalised again.
  // `out` holds N rounded up to a multiple of 4.
  template <int N>
  void fit_normals(const UnitNormals<N>& unit, Vec3* out) const {
    for (int g = 0; g < N; g += 4) {
      Vec3x4 n{_mm_load_ps(unit.x + g), _mm_load_ps(unit.y + g), _mm_load_ps(unit.z + g)};
      if (fitted) {
        const __m128 c = _mm_set1_ps(ct), s = _mm_set1_ps(st);
        const __m128 ry = _mm_sub_ps(_mm_mul_ps(c, n.y), _mm_mul_ps(s, n.z));
        const __m128 rz = _mm_add_ps(_mm_mul_ps(s, n.y), _mm_mul_ps(c, n.z));
        n = normalise4({n.x, ry, rz});
      }
      store_xyz(&out[g].x, n.x, n.y, n.z, false);
    }
  }
  // A Knot panel's normals depend only on the grid position and the face, not on the panel,
  // so every panel of a tie shares one set of stored normals.
  const Vec3* panel_normals() {
    if (!panel_normals_ready) {
      fit_normals(kPanel.normals, panel_normal);
      panel_normals_ready = true;
    }
    return panel_normal;
  }
  // Makes room for one generator's vertices and indices; `vertex` and `triangle` then write
  // in place (the buffers are reserved at the tie's final size, so nothing moves).
  void grow(MeshCounts c) {
    if (m == nullptr) {
      if (nv + c.vertices > capacity.vertices || ni + c.indices > capacity.indices)
        korvex::fatal("mesh: more vertices or indices than the tie's table");
      pos = out.positions;
      nrm = out.normals;
      col = out.colours;
      idx = out.indices;
      return;
    }
    nv = static_cast<std::uint32_t>(m->positions.size());
    ni = static_cast<std::uint32_t>(m->indices.size());
    m->positions.resize(nv + c.vertices);
    m->normals.resize(nv + c.vertices);
    m->colours.resize(nv + c.vertices);
    m->indices.resize(ni + c.indices);
    pos = m->positions.data();
    nrm = m->normals.data();
    col = m->colours.data();
    idx = m->indices.data();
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
  // One row of N vertices: `group(j, x, y, z)` gives the positions of columns j..j+3 as
  // vectors (lanes past N are ignored), `normals` and `colours` the rest. Four vertices at a
  // time: the fit is the same f32 arithmetic as in `vertex`, lane by lane, and the lanes are
  // then laid out as x y z triples.
  template <int N, class Group>
  [[gnu::always_inline]] void row(Group group, const Vec3* normals, const Rgba* colours) {
    static_assert(N % 4 == 3, "the last group of a row holds three vertices");
    float* p = &pos[nv].x;
    for (int j = 0; j < N; j += 4) {
      __m128 vx, vy, vz;
      group(j, vx, vy, vz);
      if (fitted) {
        const __m128 c = _mm_set1_ps(ct), s = _mm_set1_ps(st);
        const __m128 ty = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(c, vy), _mm_mul_ps(s, vz)), _mm_set1_ps(up));
        vz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s, vy), _mm_mul_ps(c, vz)), _mm_set1_ps(fwd));
        vy = ty;
      }
      store_xyz(p + 3 * j, vx, vy, vz, j + 4 > N);
    }
    std::memcpy(nrm + nv, normals, N * sizeof(Vec3));
    std::memcpy(col + nv, colours, N * sizeof(Rgba));
    nv += N;
  }
  // Two triangles per cell of a rows x cols vertex grid starting at `base`, wound for the
  // front face (`front`) or the back. The first row of cells is written out; every next row
  // is the one before it plus a row of vertices, eight indices at a time.
  void grid(int base, int rows, int cols, bool front) {
    std::uint16_t* first = idx + ni;
    for (int j = 0; j + 1 < cols; ++j) {
      const int w = base + j;
      if (front) {
        triangle(w, w + cols, w + cols + 1);
        triangle(w, w + cols + 1, w + 1);
      } else {
        triangle(w, w + 1, w + cols + 1);
        triangle(w, w + cols + 1, w + cols);
      }
    }
    const int per_row = 6 * (cols - 1);
    const __m128i step = _mm_set1_epi16(static_cast<short>(cols));
    for (int i = 1; i + 1 < rows; ++i) {
      const std::uint16_t* from = first + (i - 1) * per_row;
      std::uint16_t* to = first + i * per_row;
      int k = 0;
      for (; k + 8 <= per_row; k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                         _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)), step));
      for (; k < per_row; ++k) to[k] = static_cast<std::uint16_t>(from[k] + cols);
    }
    ni += static_cast<std::uint32_t>((rows - 2) * per_row);
  }

  std::uint32_t nv = 0, ni = 0;
  Vec3* pos = nullptr;
  Vec3* nrm = nullptr;
  Rgba* col = nullptr;
  std::uint16_t* idx = nullptr;
  bool panel_normals_ready = false;
  Vec3 panel_normal[100];  // 98, and a group's last two lanes
};

void emit_collar_band(Emitter& e, float y0, float h, const FabricView& fabric, const ColourOverride& ov) {
  e.grow(kBandCounts);
  const int base = e.base();
  Rgba sampled[2 * 21];  // the top row's colours, then the bottom row's
  if (!ov.use) {
    SampleAxis us[21];
    for (int i = 0; i <= 20; ++i) us[i] = sample_axis(2.0f * (static_cast<float>(i) / 20.0f), fabric.width);
    const SampleAxis vs[2] = {sample_axis(0.05f, fabric.height), sample_axis(0.15f, fabric.height)};
    sample_fabric_grid(fabric, us, vs, sampled);
  }
  Vec3 normals[24];
  e.fit_normals(kBand.normals, normals);
  for (int i = 0; i <= 20; ++i) {
    float s = kBand.sines[i];
    float k = kBand.cosines[i];
    const Vec3& normal = normals[i];
    float lift = (1.0f - k) * 0.014f;
    float x = 0.068f * s;
    float z = (k - 1.0f) * 0.068f - 0.004f;
    const Rgba& top = ov.use ? ov.colour : sampled[i];
    const Rgba& bottom = ov.use ? ov.colour : sampled[21 + i];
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
  alignas(16) float col_v[8] = {}, col_depth[8] = {}, col_dimple[8] = {};  // a lane past the last column
  Rgba sampled[kN * kN];
  SampleAxis col_u[kN], row_v[kN];
  for (int j = 0; j < kN; ++j) {
    const float d = kPanel.col_d[j];
    col_v[j] = kPanel.col_v[j];
    col_depth[j] = p.depth * 0.5f * kPanel.col_a[j];
    col_dimple[j] = -p.dimple * d * d;
    if (!ov.use) col_u[j] = sample_axis(kPanel.col_f[j] * 0.35f + p.tu, fabric.width);
  }
  for (int i = 0; i < kN; ++i) {
    float b = static_cast<float>(i) / 6.0f;
    row_x[i] = p.side_shear * (b - 0.5f) + p.centre.x;
    row_w[i] = ((1.0f - b) * p.top_width + b * p.bottom_width) * 0.5f;
    row_y[i] = p.height * 0.5f * (1.0f - 2.0f * b) + p.centre.y;
    row_z[i] = (b - 0.5f) * p.depth_shear + p.centre.z;
    row_dimple[i] = min_f(1.4f * b, 1.0f);
    if (!ov.use) row_v[i] = sample_axis(b * 0.35f + p.tv, fabric.height);
  }
  if (ov.use) {
    for (Rgba& c : sampled) c = ov.colour;
  } else {
    sample_fabric_grid(fabric, col_u, row_v, sampled);
  }
  for (float s : {1.0f, -1.0f}) {
    const int base = e.base();
    const bool dimpled = p.dimple > 0.0f && s > 0.0f;
    const Vec3* face_normals = normals + (s > 0.0f ? 0 : 49);
    const __m128 vs = _mm_set1_ps(s);
    for (int i = 0; i < kN; ++i) {
      Rgba colours[kN];
      for (int j = 0; j < kN; ++j) {
        float c = dimpled ? col_dimple[j] * row_dimple[i] : 0.0f;
        const Rgba& fabric_colour = sampled[i * kN + j];
        colours[j] = !ov.use && c < -0.0005f ? darken(fabric_colour) : fabric_colour;
      }
      const __m128 rx = _mm_set1_ps(row_x[i]), rw = _mm_set1_ps(row_w[i]), ry = _mm_set1_ps(row_y[i]);
      const __m128 rz = _mm_set1_ps(row_z[i]), rd = _mm_set1_ps(row_dimple[i]);
      e.row<kN>(
          [&](int j, __m128& vx, __m128& vy, __m128& vz) {
            // x = row_x + row_w v, z = row_z + (depth + c) s with c the dimple (0 off it).
            const __m128 c = dimpled ? _mm_mul_ps(_mm_load_ps(col_dimple + j), rd) : _mm_setzero_ps();
            vx = _mm_add_ps(rx, _mm_mul_ps(rw, _mm_load_ps(col_v + j)));
            vy = ry;
            vz = _mm_add_ps(rz, _mm_mul_ps(_mm_add_ps(_mm_load_ps(col_depth + j), c), vs));
          },
          face_normals + i * kN, colours);
    }
    e.grid(base, 7, 7, s > 0.0f);
  }
}

// What both blades of a tie share: their fabric colours and stored normals depend on the grid
// position (and the fit) alone.
struct BladeCommon {
  Rgba sampled[kBladeRows * kBladeCols];
  Vec3 normals[2][12];  // front face, back face
};

void blade_common(const Emitter& e, const FabricView& fabric, BladeCommon& out) {
  SampleAxis us[kBladeCols], vs[kBladeRows];
  for (int j = 0; j < kBladeCols; ++j) us[j] = sample_axis(static_cast<float>(j) / 10.0f, fabric.width);
  for (int i = 0; i < kBladeRows; ++i) vs[i] = sample_axis(2.4f * (static_cast<float>(i) / 28.0f), fabric.height);
  sample_fabric_grid(fabric, us, vs, out.sampled);
  for (int face = 0; face < 2; ++face) e.fit_normals(kBlade.normals[face], out.normals[face]);
}

void emit_blade(Emitter& e, const Blade& b, const BladeCommon& common) {
  e.grow(kBladeCounts);
  constexpr int kRows = kBladeRows, kCols = kBladeCols;
  float row_hw[kRows], row_zc[kRows], row_y[kRows], row_xs[kRows];
  const float* col_t = kBlade.col_t;
  alignas(16) float col_depth[12] = {};  // a lane past the last column
  for (int j = 0; j < kCols; ++j) {
    const float t = col_t[j];
    col_depth[j] = b.thick * 0.5f * max_f(1.0f - 0.82f * (t * t), 0.1f);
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
    row_zc[i] = kBlade.row_sin[i] * 0.018f + b.z0 - 0.012f * mm;
    row_y[i] = b.y0 - b.len * mm;
    row_xs[i] = b.sway * (mm * mm);
  }
  for (int face = 0; face < 2; ++face) {
    const float s = face == 0 ? 1.0f : -1.0f;
    const int base = e.base();
    const __m128 vs = _mm_set1_ps(s);
    for (int i = 0; i < kRows; ++i) {
      const __m128 hw = _mm_set1_ps(row_hw[i]), xs = _mm_set1_ps(row_xs[i]), y = _mm_set1_ps(row_y[i]);
      const __m128 zc = _mm_set1_ps(row_zc[i]);
      e.row<kCols>(
          [&](int j, __m128& vx, __m128& vy, __m128& vz) {
            // x = hw t + xs, z = depth s + zc, as in the formula's order.
            vx = _mm_add_ps(_mm_mul_ps(hw, _mm_load_ps(col_t + j)), xs);
            vy = y;
            vz = _mm_add_ps(_mm_mul_ps(_mm_load_ps(col_depth + j), vs), zc);
          },
          common.normals[face], common.sampled + i * kCols);
    }
    e.grid(base, kRows, kCols, s > 0.0f);
  }
}

void emit_bow_wing(Emitter& e, const BowWing& w, const FabricView& fabric) {
  e.grow(kWingCounts);
  constexpr int kN = 11;
  const float a = w.side;
  float row_x[kN], row_hh[kN], row_r[kN], row_z0[kN], row_fade[kN];
  const float* col_t = kWing.col_t;
  const float* col_a = kWing.col_a;
  const float* col_ripple = kWing.col_ripple;
  SampleAxis col_v[kN], row_u[kN];
  for (int j = 0; j < kN; ++j) col_v[j] = sample_axis(static_cast<float>(j) / 10.0f * 0.8f, fabric.height);
  for (int i = 0; i < kN; ++i) {
    float l = static_cast<float>(i) / 10.0f;
    row_x[i] = (w.span * l + 0.008f) * a;
    float o = w.butterfly ? kWing.row_sin_butterfly[i] * 0.65f + l * 0.35f : l;
    row_hh[i] = w.pinch_half_height + (w.end_half_height - w.pinch_half_height) * o;
    row_r[i] = kWing.row_sin_pi[i] * 0.65f + 0.35f;
    row_z0[i] = 0.012f - 0.014f * (l * l);
    row_fade[i] = 1.0f - l;
    row_u[i] = sample_axis(l * a * 0.45f + 0.5f, fabric.width);
  }
  // Sampled along v for each u (the wing's rows run along u), then turned to rows.
  Rgba by_v[kN * kN], sampled[kN * kN];
  sample_fabric_grid(fabric, row_u, col_v, by_v);
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j) sampled[i * kN + j] = by_v[j * kN + i];
  for (float s : {1.0f, -1.0f}) {
    const int base = e.base();
    Vec3 normals[12];
    if (a == 1.0f || a == -1.0f) {
      e.fit_normals(kWing.normals[a > 0.0f ? 1 : 0][s > 0.0f ? 0 : 1], normals);
    } else {  // a side other than the two a tie has
      for (int j = 0; j < kN; ++j) normals[j] = {0.25f * a, 0.28f * col_t[j], s};
      e.normals(normals, kN, normals);
    }
    const __m128 vs = _mm_set1_ps(s), half = _mm_set1_ps(0.5f), thickness = _mm_set1_ps(w.thickness);
    for (int i = 0; i < kN; ++i) {
      const __m128 rx = _mm_set1_ps(row_x[i]), hh = _mm_set1_ps(row_hh[i]), r = _mm_set1_ps(row_r[i]);
      const __m128 fade = _mm_set1_ps(row_fade[i]), z0 = _mm_set1_ps(row_z0[i]);
      e.row<kN>(
          [&](int j, __m128& vx, __m128& vy, __m128& vz) {
            // y = hh t 0.5; z = (A r thickness 0.5 + ripple fade 0.0022) s + z0, in that order.
            const __m128 ripple = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(col_ripple + j), fade), _mm_set1_ps(0.0022f));
            const __m128 depth = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(col_a + j), r), thickness), half);
            vx = rx;
            vy = _mm_mul_ps(_mm_mul_ps(hh, _mm_load_ps(col_t + j)), half);
            vz = _mm_add_ps(_mm_mul_ps(_mm_add_ps(depth, ripple), vs), z0);
          },
          normals, sampled + i * kN);
    }
    // The front face of a left wing and the back of a right one turn the other way.
    const bool flip = (s > 0.0f) != (a < 0.0f);
    e.grid(base, kN, kN, !flip);
  }
}

void emit_cord(Emitter& e, Vec3 p, Vec3 q, float r0, float r1, Rgba colour) {
  e.grow(kCordCounts);
  const int base = e.base();
  Vec3 dir = normalise(sub(q, p));
  Vec3 up = abs_f(dir.y) < 0.9f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
  Vec3 side = normalise(cross(dir, up));
  Vec3 second = cross(dir, side);
  Vec3 rim[9], stored[9];
  for (int i = 0; i <= 8; ++i) {
    float angle = static_cast<float>(i) * 0.125f * kTwoPi;
    rim[i] = add(mul(side, cos_f(angle)), mul(second, sin_f(angle)));
  }
  e.normals(rim, 9, stored);
  for (int i = 0; i <= 8; ++i) {
    e.vertex(add(p, mul(rim[i], r0)), stored[i], colour);
    e.vertex(add(q, mul(rim[i], r1)), stored[i], colour);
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
  BladeCommon common;
  blade_common(m, fabric, common);
  emit_blade(m, Blade{drop - p.front_dy * k, p.z0, len, wt, ww, p.thick, p.sway}, common);
  emit_blade(m,
             Blade{drop - p.back_dy * k, p.back_z0, len * p.back_len_scale, wt * kBackTopWidth, ww * kBackWidestWidth,
                   p.back_thick, p.back_sway},
             common);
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
  Emitter e{&m};
  emit_collar_band(e, y0, h, fabric, ov);
}
void add_knot_panel(TieMesh& m, const KnotPanel& p, const FabricView& fabric, const ColourOverride& ov) {
  Emitter e{&m};
  emit_knot_panel(e, p, fabric, ov);
}
void add_blade(TieMesh& m, const Blade& b, const FabricView& fabric) {
  Emitter e{&m};
  BladeCommon common;
  blade_common(e, fabric, common);
  emit_blade(e, b, common);
}
void add_bow_wing(TieMesh& m, const BowWing& w, const FabricView& fabric) {
  Emitter e{&m};
  emit_bow_wing(e, w, fabric);
}
void add_cord(TieMesh& m, Vec3 p, Vec3 q, float r0, float r1, Rgba colour) {
  Emitter e{&m};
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

namespace {

// The whole tie, generator by generator, with the fit on every vertex as it is emitted.
void emit_tie(Emitter& e, const TiePreset& preset, const FabricView& fabric) {
  const TieType type = table_type(preset.type);
  const KnotStyle knot = table_knot(preset.knot_style);
  const TieFit fit = sanitised_fit(preset);
  const float drop = (type == TieType::Loosened || knot == KnotStyle::Loosened) ? -0.022f : 0.0f;

  // The fit transform: tilt about x, then the centimetre offsets.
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
}

}  // namespace

TieMesh build_tie_mesh(const TiePreset& preset, const FabricView& fabric) {
  TieMesh m;
  const MeshCounts counts = tie_mesh_counts(preset.type, preset.knot_style);
  m.positions.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.normals.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.colours.reserve(counts.vertices > 1024 ? counts.vertices : 1024);
  m.indices.reserve(counts.indices > 4096 ? counts.indices : 4096);

  Emitter e{&m};
  emit_tie(e, preset, fabric);

  FinishFactors f = finish_factors(preset.finish);
  m.metallic = f.metallic;
  m.roughness = f.roughness;
  if (m.positions.size() != counts.vertices || m.indices.size() != counts.indices)
    korvex::fatal("mesh: vertex or index count differs from the tie's table");
  return m;
}

void build_tie_mesh_into(const TiePreset& preset, const FabricView& fabric, const MeshArrays& out) {
  const MeshCounts counts = tie_mesh_counts(preset.type, preset.knot_style);
  Emitter e{nullptr, out, counts};
  emit_tie(e, preset, fabric);
  if (e.nv != counts.vertices || e.ni != counts.indices)
    korvex::fatal("mesh: vertex or index count differs from the tie's table");
}

}  // namespace neckties
