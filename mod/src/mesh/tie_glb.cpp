/*
 * Sizes the file from the preset before any vertex exists, then fills and finishes it.
 */
#include "mod/src/mesh/tie_glb.h"

#include "mod/src/mesh/glb.h"
#include "mod/src/mesh/tie_mesh.h"

#include <utility>

namespace neckties {

GlbFile tie_glb(const TiePreset& preset, const FabricView& fabric) {
  // build_tie_mesh_into recomputes these counts and fills exactly that many: Classic with a
  // one-panel knot gives 42 + 98 + 2 * 638 = 1416 vertices.
  const MeshCounts counts = tie_mesh_counts(preset.type, preset.knot_style);
  const FinishFactors finish = finish_factors(preset.finish);
  GlbInPlace plan = plan_glb(counts.vertices, counts.indices, finish.metallic, finish.roughness);
  build_tie_mesh_into(preset, fabric, plan.arrays);
  return finish_glb(std::move(plan));
}

}  // namespace neckties
