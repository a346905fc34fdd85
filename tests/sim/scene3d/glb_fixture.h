// Hand-built GLB files for the scene service's tests: a mesh in, a binary glTF out, with hooks
// to break any part of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct TestMesh {
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> normals;    // 3 per vertex, or empty for none
  std::vector<float> colors;     // 4 per vertex, or empty for none
  std::vector<std::uint16_t> indices;
  float metallic = 0.12f;
  float roughness = 0.30f;
};

// One triangle in the mesh's x/y plane facing +z, red, green and blue corners.
TestMesh triangle();
// A square of two triangles of one colour, `half` metres from the centre to each side.
TestMesh square(float half, float r, float g, float b);

// The JSON text the GLB would carry for `m` (before padding), so a test can edit it.
std::string gltf_json(const TestMesh& m, std::size_t bin_length);
std::vector<std::uint8_t> bin_chunk(const TestMesh& m);
// Assembles a GLB from a JSON text and BIN data (both padded here: spaces and zero bytes).
std::vector<std::uint8_t> assemble(const std::string& json, const std::vector<std::uint8_t>& bin);
std::vector<std::uint8_t> glb(const TestMesh& m);

}  // namespace fixture
