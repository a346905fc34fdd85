// Binary glTF 2.0 (GLB) encoding of a tie mesh.
//
// Contract:
// - `encode_glb(mesh)` writes one scene, one node, one mesh with one indexed triangle primitive
//   (POSITION, NORMAL, COLOR_0) and one double-sided material whose base colour is white, so
//   the vertex colours alone colour the tie. The JSON comes from a fixed template without
//   whitespace, so the same mesh always gives the same bytes.
// - BIN data: the u16 indices (zero-padded to 4 bytes), then positions, normals and colours
//   as little-endian f32. The POSITION accessor carries min and max: the component-wise
//   extremes of the positions (NaN components skipped; (0, 0, 0) for an empty mesh), written
//   with 5 decimals rounded to nearest from the exact f32; metallic and roughness with 3.
//   A value whose sign bit is set keeps its minus sign even when it rounds to zero.
// - The output is allocated once: `encode_glb` at its final size, 28 + padded JSON + BIN bytes;
//   the in-place file below with at most 240 bytes more, before the file.
// - Caller bug (asserted): more than 65536 vertices, or unequal attribute counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework-rt/src/host/memory.h"
#include "mod/src/mesh/tie_mesh.h"

namespace neckties {

inline constexpr std::uint32_t kGlbMagic = 0x46546C67;      // "glTF"
inline constexpr std::uint32_t kGlbChunkJson = 0x4E4F534A;  // "JSON"
inline constexpr std::uint32_t kGlbChunkBin = 0x004E4942;   // "BIN\0"
inline constexpr std::size_t kGlbHeaderBytes = 28;          // file header and both chunk headers

// The file's bytes; the buffer is not zeroed when it is sized (every byte is written).
using GlbBytes = korvex::UninitVec<std::uint8_t>;

GlbBytes encode_glb(const TieMesh& mesh);

// The same file with the mesh written straight into it: `plan_glb` sizes one buffer for the
// counts, with room before the BIN data for the longest JSON text they allow, and hands out
// the arrays the mesh goes into (tie_mesh.h's build_tie_mesh_into); `finish_glb` then works
// out the bounds and writes the header and JSON just in front of the BIN data. The file is
// the buffer's tail from `offset`, byte for byte what encode_glb writes for that mesh.
struct GlbFile {
  korvex::UninitVec<std::uint8_t> storage;
  std::size_t offset = 0;
  std::size_t length = 0;

  const std::uint8_t* data() const { return storage.data() + offset; }
  std::size_t size() const { return length; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + length; }
  std::span<const std::uint8_t> bytes() const { return {data(), length}; }
};

struct GlbInPlace {
  GlbFile file;
  MeshArrays arrays{};
  std::uint32_t vertices = 0, indices = 0;
  float metallic = 0.0f, roughness = 0.0f;
  std::size_t json_room = 0;  // bytes before the BIN chunk's header left for the header and JSON
};
GlbInPlace plan_glb(std::uint32_t vertices, std::uint32_t indices, float metallic, float roughness);
GlbFile finish_glb(GlbInPlace&& plan);

// Writes `value` with exactly `decimals` digits after the point, as the encoder does. Returns
// the number of characters written; `out` must hold at least 64 characters.
std::size_t format_fixed(float value, int decimals, std::span<char> out);

}  // namespace neckties
