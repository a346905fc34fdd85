// The tie mesh straight from its formulas, vertex by vertex (test oracle).
#pragma once

#include "mod/src/mesh/tie_mesh.h"

namespace neckties::literal {

TieMesh build_literal_tie_mesh(const TiePreset& preset, const FabricView& fabric);
void lit_add_collar_band(TieMesh& m, float y0, float h, const FabricView& fabric, const ColourOverride& ov);
void lit_add_knot_panel(TieMesh& m, const KnotPanel& p, const FabricView& fabric, const ColourOverride& ov);
void lit_add_blade(TieMesh& m, const Blade& b, const FabricView& fabric);
void lit_add_bow_wing(TieMesh& m, const BowWing& w, const FabricView& fabric);
void lit_add_cord(TieMesh& m, Vec3 p, Vec3 q, float r0, float r1, Rgba colour);

}  // namespace neckties::literal
