// The tie's triangle mesh, built procedurally from a preset and its fabric.
//
// Contract:
// - `build_tie_mesh(preset, fabric)` is pure: the same preset and fabric give the same bits in
//   every build. It emits, in this order, the collar band, the knot panels of `knot_style` and
//   the hanging part of `type`, then applies the fit transform (tilt about x, then the
//   centimetre offsets) to every vertex, and copies the finish's metallic and roughness.
// - Tie frame: metres; +y up, +z forward away from the chest, x across the chest; the origin is
//   the anchor at the front of the collar; the blades hang along -y.
// - Every normal has unit length; a degenerate one becomes (0, 0, 1). Colours are RGBA 0..1.
// - Fit values outside their ranges (including NaN and infinities) are sanitised first, the
//   same way as the preset's own sanitising; a `type` or `knot_style` outside its table
//   builds as classic / four_in_hand. At most 1612 vertices, so u16 indices always suffice.
// - The mesh buffers are reserved once at their final size; `build_tie_mesh_into` writes the
//   same mesh into caller memory instead (the GLB writer's own buffer).
// The single generators are public for tests and tools; each appends to a mesh.
#pragma once

#include <cstdint>

#include "framework-rt/src/host/memory.h"
#include "mod/src/config/preset.h"
#include "mod/src/mesh/fabric.h"
#include "mod/src/mesh/tie_math.h"

namespace neckties {

struct TieMesh {
  // Grown to each part's size and then written element by element: left uninitialised.
  korvex::UninitVec<Vec3> positions;
  korvex::UninitVec<Vec3> normals;
  korvex::UninitVec<Rgba> colours;
  korvex::UninitVec<std::uint16_t> indices;  // triangle list
  float metallic = 0.0f;
  float roughness = 0.0f;

  std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(positions.size()); }
  std::uint32_t index_count() const { return static_cast<std::uint32_t>(indices.size()); }
};

inline constexpr std::uint32_t kMaxTieVertices = 1612;
inline constexpr std::uint32_t kMaxTieIndices = 8256;

struct MeshCounts {
  std::uint32_t vertices;
  std::uint32_t indices;
  bool operator==(const MeshCounts&) const = default;
};
// The counts `build_tie_mesh` produces for a type and knot (out-of-table values as built).
MeshCounts tie_mesh_counts(TieType type, KnotStyle knot);

TieMesh build_tie_mesh(const TiePreset& preset, const FabricView& fabric);

// The same mesh written in place: four arrays of exactly tie_mesh_counts(preset.type,
// preset.knot_style) elements each (the finish factors are finish_factors(preset.finish)).
struct MeshArrays {
  Vec3* positions;
  Vec3* normals;
  Rgba* colours;
  std::uint16_t* indices;
};
void build_tie_mesh_into(const TiePreset& preset, const FabricView& fabric, const MeshArrays& out);

// ---- Building blocks ----
// A generator paints every vertex with `colour` instead of sampling the fabric when `use`.
struct ColourOverride {
  bool use = false;
  Rgba colour{1.0f, 1.0f, 1.0f, 1.0f};
};

// Appends a vertex; the normal is normalised first.
void push_vertex(TieMesh& m, Vec3 position, Vec3 normal, Rgba colour);
void push_triangle(TieMesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c);

// 42 vertices, 240 indices.
void add_collar_band(TieMesh& m, float y0, float h, const FabricView& fabric, const ColourOverride& ov);

// A knot panel: a 7 x 7 grid, front and back face, narrowing from the top row to the bottom.
struct KnotPanel {
  Vec3 centre;
  float top_width, bottom_width, height, depth;
  float side_shear;   // the bottom row's shift across, against the top's
  float depth_shear;  // the bottom row's shift forward, against the top's
  float dimple;       // depth of the front face's dimple (0: none)
  float tu, tv;       // texture offset
};
// 98 vertices, 432 indices.
void add_knot_panel(TieMesh& m, const KnotPanel& p, const FabricView& fabric, const ColourOverride& ov);

struct Blade {
  float y0, z0, len, wt, ww, thick, sway;
};
// 638 vertices, 3360 indices.
void add_blade(TieMesh& m, const Blade& b, const FabricView& fabric);

struct BowWing {
  float side;  // -1 or +1
  float span, pinch_half_height, end_half_height, thickness;
  bool butterfly;
};
// 242 vertices, 1200 indices.
void add_bow_wing(TieMesh& m, const BowWing& w, const FabricView& fabric);

// 18 vertices, 48 indices; always a fixed colour.
void add_cord(TieMesh& m, Vec3 p, Vec3 q, float r0, float r1, Rgba colour);

}  // namespace neckties
