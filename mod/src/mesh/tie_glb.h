// One way from a preset to the tie's binary glTF file: the mesh built from the preset over the
// fabric (tie_mesh.h) straight into the file's one buffer, then the file finished around it
// (glb.h); the bytes are those encode_glb writes for build_tie_mesh's mesh. Pure: no game, no
// files, no service; the same preset and fabric give the same bytes on every build. The scene
// bridge, `korvex-tie`, the tie-bytes judge and the mesh benchmark all build ties through it.
#pragma once

#include <cstdint>

#include "framework-rt/src/host/memory.h"
#include "mod/src/config/preset.h"
#include "mod/src/mesh/fabric.h"
#include "mod/src/mesh/glb.h"

namespace neckties {

// One allocation: the mesh is written straight into the file's buffer (glb.h's GlbFile).
GlbFile tie_glb(const TiePreset& preset, const FabricView& fabric);

}  // namespace neckties
