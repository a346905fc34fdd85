// One way from a preset to the tie's binary glTF file: the mesh built from the preset over the
// fabric (tie_mesh.h), encoded (glb.h). Pure: no game, no files, no service; the same preset
// and fabric give the same bytes on every build. The scene bridge, `korvex-tie`, the tie-bytes
// judge and the mesh benchmark all build ties through it.
#pragma once

#include <cstdint>

#include "framework-rt/src/host/memory.h"
#include "mod/src/config/preset.h"
#include "mod/src/mesh/fabric.h"
#include "mod/src/mesh/glb.h"

namespace neckties {

GlbBytes tie_glb(const TiePreset& preset, const FabricView& fabric);

}  // namespace neckties
