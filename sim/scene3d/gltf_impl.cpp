// The glTF library's implementation, compiled once for the scene service.
#define TINYGLTF_IMPLEMENTATION
#include "sim/scene3d/gltf.h"
