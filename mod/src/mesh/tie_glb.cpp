#include "mod/src/mesh/tie_glb.h"

#include "mod/src/mesh/glb.h"
#include "mod/src/mesh/tie_mesh.h"

namespace neckties {

GlbBytes tie_glb(const TiePreset& preset, const FabricView& fabric) {
  // The mesh lives only while it is encoded.
  return encode_glb(build_tie_mesh(preset, fabric));
}

}  // namespace neckties
