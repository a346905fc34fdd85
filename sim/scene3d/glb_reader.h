// The scene service's GLB reader: checks the binary glTF container, parses it with tinygltf
// (no file or URI access) and flattens every triangle primitive of the file's scene into one
// indexed mesh with node transforms applied. Safe for untrusted bytes: every accessor is
// bounds-checked against its buffer view; anything malformed is refused with a reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvex::scene3d {

// Results of register_glb.
enum class RegisterResult : std::int32_t {
  Accepted = 0,
  NullBytes = 1,     // no bytes, or a size beyond what a GLB can hold
  BadContainer = 2,  // header, magic, version, lengths or chunks are wrong
  BadGltf = 3,       // the JSON or its references do not parse as glTF 2.0
  BadShape = 4,      // parsed, but holds no drawable indexed triangle mesh
};

// A mesh as the service keeps it: every triangle primitive of the file's scene, flattened into
// one indexed triangle list with node transforms applied.
struct Mesh {
  std::vector<float> positions;  // 3 per vertex, metres, mesh axes (x side, y up, z forward)
  std::vector<float> normals;    // 3 per vertex (0, 0, 1 where the file has none)
  std::vector<float> colors;     // 4 per vertex, 0..1 (white where the file has none)
  std::vector<std::uint32_t> indices;
  float metallic = 1.0f;  // of the first primitive's material (glTF defaults otherwise)
  float roughness = 1.0f;
  bool double_sided = false;

  std::size_t vertex_count() const { return positions.size() / 3; }
  std::size_t triangle_count() const { return indices.size() / 3; }
};

// Parses GLB bytes the way register_glb does, without touching the service. `error` receives
// why a file was refused.
RegisterResult parse_glb(std::span<const std::uint8_t> bytes, Mesh& out, std::string* error = nullptr);

}  // namespace korvex::scene3d
