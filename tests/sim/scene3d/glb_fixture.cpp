/*
 * Builds small binary glTF files in memory from a mesh. The arrays are laid end to end as BIN
 * data, a JSON text describes where each one lies, and the two are then wrapped in a header and
 * chunks. The JSON side works out its offsets on its own, so both sides must keep the same order:
 * indices, padding to four bytes, positions, normals, colours. A test can change the JSON or the
 * bytes between the steps and still assemble a file with matching chunk lengths.
 */
#include "tests/sim/scene3d/glb_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fixture {

TestMesh triangle() {
  TestMesh m;
  m.positions = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, 0, 0.1f, 0};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.colors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  m.indices = {0, 1, 2};
  return m;
}

TestMesh square(float h, float r, float g, float b) {
  TestMesh m;
  // The corners run counter-clockwise seen from +z, the side the normals point to. An h of 0.1
  // gives a square 0.2 wide.
  m.positions = {-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) m.colors.insert(m.colors.end(), {r, g, b, 1});
  // Both triangles share the diagonal from corner 0 to corner 2 and keep the same winding.
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

namespace {
// Rounds up to a multiple of four: 6 becomes 8, and 8 stays 8.
std::size_t pad4(std::size_t n) { return (n + 3) & ~std::size_t(3); }
}  // namespace

std::vector<std::uint8_t> bin_chunk(const TestMesh& m) {
  // The indices are padded with zeros so that the floats after them start on a four-byte boundary,
  // as glTF requires. A triangle's three indices take 6 bytes and the positions start at 8.
  std::vector<std::uint8_t> bin(pad4(m.indices.size() * 2), 0);
  std::memcpy(bin.data(), m.indices.data(), m.indices.size() * 2);
  auto append = [&](const std::vector<float>& v) {
    std::size_t at = bin.size();
    bin.resize(at + v.size() * 4);
    // An absent array adds no bytes, so the next one moves up, just as col_off in gltf_json
    // expects.
    if (!v.empty()) std::memcpy(bin.data() + at, v.data(), v.size() * 4);
  };
  append(m.positions);
  append(m.normals);
  append(m.colors);
  return bin;
}

std::string gltf_json(const TestMesh& m, std::size_t bin_length) {
  std::size_t n = m.positions.size() / 3;
  std::size_t idx_len = m.indices.size() * 2;
  // Must match bin_chunk. For the triangle the positions start at 8, the normals at 8 + 36 = 44
  // and the colours at 80; without normals the colours start at 44.
  std::size_t pos_off = pad4(idx_len), nrm_off = pos_off + 12 * n, col_off = nrm_off + (m.normals.empty() ? 0 : 12 * n);
  // Start values far outside any test mesh, so the first vertex replaces them. glTF requires these
  // bounds on the position accessor.
  float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      mn[c] = std::min(mn[c], m.positions[3 * i + c]);
      mx[c] = std::max(mx[c], m.positions[3 * i + c]);
    }
  std::string attrs = "\"POSITION\":1";
  std::string views = "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + std::to_string(idx_len) +
                      ",\"target\":34963},{\"buffer\":0,\"byteOffset\":" + std::to_string(pos_off) +
                      ",\"byteLength\":" + std::to_string(12 * n) + ",\"target\":34962}";
  // 5123 is glTF's unsigned short and 5126 its float, matching the element types of TestMesh.
  std::string accessors =
      "{\"bufferView\":0,\"componentType\":5123,\"count\":" + std::to_string(m.indices.size()) +
      ",\"type\":\"SCALAR\"},{\"bufferView\":1,\"componentType\":5126,\"count\":" + std::to_string(n) +
      ",\"type\":\"VEC3\",\"min\":[" + std::to_string(mn[0]) + "," + std::to_string(mn[1]) + "," +
      std::to_string(mn[2]) + "],\"max\":[" + std::to_string(mx[0]) + "," + std::to_string(mx[1]) + "," +
      std::to_string(mx[2]) + "]}";
  // Indices and positions hold numbers 0 and 1. Views and accessors are added in pairs, so one
  // number serves both: colours get 3 after normals, or 2 without them.
  int next = 2;
  if (!m.normals.empty()) {
    attrs += ",\"NORMAL\":" + std::to_string(next);
    views += ",{\"buffer\":0,\"byteOffset\":" + std::to_string(nrm_off) + ",\"byteLength\":" + std::to_string(12 * n) +
             ",\"target\":34962}";
    accessors += ",{\"bufferView\":" + std::to_string(next) + ",\"componentType\":5126,\"count\":" + std::to_string(n) +
                 ",\"type\":\"VEC3\"}";
    ++next;
  }
  if (!m.colors.empty()) {
    attrs += ",\"COLOR_0\":" + std::to_string(next);
    views += ",{\"buffer\":0,\"byteOffset\":" + std::to_string(col_off) + ",\"byteLength\":" + std::to_string(16 * n) +
             ",\"target\":34962}";
    accessors += ",{\"bufferView\":" + std::to_string(next) + ",\"componentType\":5126,\"count\":" + std::to_string(n) +
                 ",\"type\":\"VEC4\"}";
  }
  char mat[128];
  std::snprintf(mat, sizeof mat, "\"metallicFactor\":%.3f,\"roughnessFactor\":%.3f", m.metallic, m.roughness);
  return "{\"asset\":{\"version\":\"2.0\",\"generator\":\"test\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
         "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{" +
         attrs +
         "},\"indices\":0,\"material\":0,\"mode\":4}]}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":"
         "[1,1,1,1]," +
         mat + "},\"doubleSided\":true}],\"buffers\":[{\"byteLength\":" + std::to_string(bin_length) +
         "}],\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "]}";
}

std::vector<std::uint8_t> assemble(const std::string& json_text, const std::vector<std::uint8_t>& bin_data) {
  std::string json = json_text;
  while (json.size() % 4) json.push_back(' ');
  std::vector<std::uint8_t> bin = bin_data;
  while (bin.size() % 4) bin.push_back(0);
  std::vector<std::uint8_t> out;
  // Writes the lowest byte first, as GLB requires, whatever the byte order of the host.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Counts the 12-byte file header, an 8-byte header for each chunk and the padded contents. With
  // no BIN data that chunk is left out together with its header.
  std::size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
  // Written lowest byte first, this reads "glTF"; the chunk types below read "JSON" and "BIN" with
  // a zero byte in the same way.
  u32(0x46546C67);
  u32(2);
  u32(static_cast<std::uint32_t>(total));
  u32(static_cast<std::uint32_t>(json.size()));
  u32(0x4E4F534A);
  out.insert(out.end(), json.begin(), json.end());
  if (!bin.empty()) {
    u32(static_cast<std::uint32_t>(bin.size()));
    u32(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}

std::vector<std::uint8_t> glb(const TestMesh& m) {
  std::vector<std::uint8_t> bin = bin_chunk(m);
  // The data is already a multiple of four bytes long, so the length given to the JSON equals that
  // of the chunk: 128 for the triangle.
  return assemble(gltf_json(m, bin.size()), bin);
}

}  // namespace fixture
