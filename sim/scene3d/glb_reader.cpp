/*
 * Turns the bytes of a GLB into one flat triangle mesh, or a result code with a reason. parse_glb
 * checks the container's lengths first, lets tinygltf parse the JSON with file access stubbed out,
 * then walks the scene's nodes from the roots down. append_node carries the accumulated transform
 * and append_primitive adds each triangle primitive's vertices and shifted indices to the mesh.
 * All vertex and index data is read through an AccessorView, which must have been filled by
 * view_accessor, since the reads themselves do no range checks. The helpers share one reason
 * string, set just before they return false.
 */
#include "sim/scene3d/glb_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "sim/scene3d/gltf.h"

namespace korvex::scene3d {

namespace {

// Assembles the value byte by byte, low byte first, so it works at any alignment and on any host
// byte order. Each byte is widened before the shift because a shift by 24 could overflow a signed
// int.
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The GLB container: 12-byte header, a JSON chunk, then an optional BIN chunk and nothing else.
// Chunk lengths are multiples of 4 and the header's length is the byte count exactly.
bool check_container(std::span<const std::uint8_t> b, std::string& why) {
  // 20 is the 12-byte header plus the first chunk's 8-byte header, so the fixed reads up to offset
  // 19 stay in range.
  if (b.size() < 20) return why = "shorter than a GLB header and chunk header", false;
  if (read_u32(b.data()) != 0x46546C67u) return why = "wrong magic", false;
  if (read_u32(b.data() + 4) != 2) return why = "not version 2", false;
  if (read_u32(b.data() + 8) != b.size()) return why = "header length differs from the byte count", false;
  // Held in 64 bits so the sum below cannot wrap: a length of 0xFFFFFFFC plus 20 would come out as
  // 16 in 32 bits and pass the range test.
  std::uint64_t json_len = read_u32(b.data() + 12);
  if (read_u32(b.data() + 16) != 0x4E4F534Au) return why = "first chunk is not JSON", false;
  if (json_len == 0 || json_len % 4 != 0) return why = "JSON chunk length is zero or not a multiple of 4", false;
  std::uint64_t end = 20 + json_len;
  if (end > b.size()) return why = "JSON chunk runs past the end", false;
  if (end == b.size()) return true;
  if (end + 8 > b.size()) return why = "truncated BIN chunk header", false;
  std::uint64_t bin_len = read_u32(b.data() + end);
  if (read_u32(b.data() + end + 4) != 0x004E4942u) return why = "second chunk is not BIN", false;
  if (bin_len % 4 != 0) return why = "BIN chunk length not a multiple of 4", false;
  // Equality rather than a limit, so trailing bytes or a third chunk are refused too.
  if (end + 8 + bin_len != b.size()) return why = "BIN chunk length does not match the file", false;
  return true;
}

using Mat4 = std::array<double, 16>;  // column-major, as glTF writes it

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The product applies b first and then a. Element (row, c) sits at c * 4 + row, so the translation
// is in entries 12 to 14.
Mat4 mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

// A full matrix takes precedence over the separate parts. Otherwise scale acts first, then
// rotation, then translation: with scale 2 and translation 1 along x, a point at x = 3 lands at 7.
// Absent parts stay identity.
Mat4 node_matrix(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    Mat4 m;
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    return m;
  }
  Mat4 t = identity(), r = identity(), s = identity();
  if (n.translation.size() == 3) {
    t[12] = n.translation[0];
    t[13] = n.translation[1];
    t[14] = n.translation[2];
  }
  if (n.rotation.size() == 4) {
    double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    // Entries are listed column by column, from a unit quaternion. With z = w = 0.7071 and x = y =
    // 0, the first column is (0, 1, 0), a quarter turn about z that takes the x axis to y.
    r = {1 - 2 * (y * y + z * z),
         2 * (x * y + z * w),
         2 * (x * z - y * w),
         0,
         2 * (x * y - z * w),
         1 - 2 * (x * x + z * z),
         2 * (y * z + x * w),
         0,
         2 * (x * z + y * w),
         2 * (y * z - x * w),
         1 - 2 * (x * x + y * y),
         0,
         0,
         0,
         0,
         1};
  }
  if (n.scale.size() == 3) {
    s[0] = n.scale[0];
    s[5] = n.scale[1];
    s[10] = n.scale[2];
  }
  return mul(t, mul(r, s));
}

// A bounds-checked view of one accessor's elements.
struct AccessorView {
  const std::uint8_t* base = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  int component_type = 0;
  int components = 0;
  bool normalized = false;

  // Needs i below count and c below components. Values are copied out with memcpy because an
  // element may lie at any alignment. Normalized integers are mapped to 0..1, so a byte of 51
  // gives 0.2.
  double component(std::size_t i, int c) const {
    const std::uint8_t* p = base + i * stride;
    switch (component_type) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, p + 4 * c, 4);
        return f;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        double v = p[c];
        return normalized ? v / 255.0 : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t u;
        std::memcpy(&u, p + 2 * c, 2);
        return normalized ? u / 65535.0 : u;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t u;
        std::memcpy(&u, p + 4 * c, 4);
        return u;
      }
      default:
        return 0;
    }
  }
  // The caller has already limited the type to the three unsigned ones, so the default branch is
  // the 32-bit case.
  std::uint32_t index(std::size_t i) const {
    const std::uint8_t* p = base + i * stride;
    switch (component_type) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return p[0];
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t u;
        std::memcpy(&u, p, 2);
        return u;
      }
      default: {
        std::uint32_t u;
        std::memcpy(&u, p, 4);
        return u;
      }
    }
  }
};

// Zero marks a type that cannot be read; view_accessor refuses the accessor on it, as it does for
// a zero from type_components.
int component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Matrix types fall to the default and are refused.
int type_components(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    default:
      return 0;
  }
}

// Follows the chain from accessor to buffer view to buffer, checking each index before it is used.
// out is filled only when everything has passed.
bool view_accessor(const tinygltf::Model& m, int index, AccessorView& out, std::string& why) {
  if (index < 0 || static_cast<std::size_t>(index) >= m.accessors.size())
    return why = "accessor index out of range", false;
  const tinygltf::Accessor& a = m.accessors[index];
  if (a.sparse.isSparse) return why = "sparse accessors are not supported", false;
  if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m.bufferViews.size())
    return why = "accessor without a valid bufferView", false;
  const tinygltf::BufferView& bv = m.bufferViews[a.bufferView];
  if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m.buffers.size())
    return why = "bufferView without a valid buffer", false;
  const tinygltf::Buffer& buf = m.buffers[bv.buffer];
  int csize = component_size(a.componentType);
  int comps = type_components(a.type);
  if (csize == 0 || comps == 0) return why = "unsupported accessor type", false;
  std::uint64_t elem = static_cast<std::uint64_t>(csize) * comps;
  // A byteStride of 0 means the elements are packed with no gap.
  std::uint64_t stride = bv.byteStride ? bv.byteStride : elem;
  if (stride < elem) return why = "byteStride smaller than the element", false;
  std::uint64_t view_end = static_cast<std::uint64_t>(bv.byteOffset) + bv.byteLength;
  if (view_end > buf.data.size()) return why = "bufferView runs past its buffer", false;
  std::uint64_t start = static_cast<std::uint64_t>(bv.byteOffset) + a.byteOffset;
  // The guard keeps count - 1 from wrapping when there are no elements.
  if (a.count > 0) {
    // The last element needs only its own size, not a whole stride. Three float VEC3s at stride 16
    // need 2 * 16 + 12 = 44 bytes from the start, not 48.
    std::uint64_t need = start + stride * (static_cast<std::uint64_t>(a.count) - 1) + elem;
    if (need > view_end) return why = "accessor runs past its bufferView", false;
  }
  out.base = buf.data.data() + start;
  out.stride = static_cast<std::size_t>(stride);
  out.count = a.count;
  out.component_type = a.componentType;
  out.components = comps;
  out.normalized = a.normalized;
  return true;
}

// 4,194,304 vertices for the whole flattened mesh, not per primitive. The limit also keeps every
// vertex number well inside the 32-bit indices.
constexpr std::size_t kMaxVertices = 4u << 20;

// Every refusal comes before the first write to out, so a primitive is added whole or not at all.
// Keep new checks above the material fields and the vertex loop.
bool append_primitive(const tinygltf::Model& m, const tinygltf::Primitive& p, const Mat4& xf, Mesh& out,
                      std::string& why) {
  auto pos_it = p.attributes.find("POSITION");
  if (pos_it == p.attributes.end()) return why = "primitive without POSITION", false;
  AccessorView pos;
  if (!view_accessor(m, pos_it->second, pos, why)) return false;
  if (pos.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT || pos.components != 3)
    return why = "POSITION is not float VEC3", false;
  std::optional<AccessorView> nrm, col;
  if (auto it = p.attributes.find("NORMAL"); it != p.attributes.end()) {
    AccessorView v;
    if (!view_accessor(m, it->second, v, why)) return false;
    if (v.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT || v.components != 3)
      return why = "NORMAL is not float VEC3", false;
    // The vertex loop reads positions, normals and colours at the same i but is bounded by the
    // position count alone, so the counts have to agree.
    if (v.count != pos.count) return why = "NORMAL count differs from POSITION", false;
    nrm = v;
  }
  if (auto it = p.attributes.find("COLOR_0"); it != p.attributes.end()) {
    AccessorView v;
    if (!view_accessor(m, it->second, v, why)) return false;
    bool float_ok = v.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT;
    // Integer colours must be normalized, as otherwise component would return 0..255 or 0..65535
    // instead of 0..1.
    bool norm_ok = v.normalized && (v.component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                    v.component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    if (!(float_ok || norm_ok) || (v.components != 3 && v.components != 4))
      return why = "COLOR_0 has an unsupported type", false;
    if (v.count != pos.count) return why = "COLOR_0 count differs from POSITION", false;
    col = v;
  }
  std::vector<std::uint32_t> idx;
  if (p.indices >= 0) {
    AccessorView iv;
    if (!view_accessor(m, p.indices, iv, why)) return false;
    if (iv.components != 1 || (iv.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                               iv.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                               iv.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
      return why = "indices are not unsigned scalars", false;
    idx.resize(iv.count);
    for (std::size_t i = 0; i < iv.count; ++i) {
      idx[i] = iv.index(i);
      // Checked against this primitive's own vertices, before the base offset is added; afterwards
      // a bad index could point into another primitive.
      if (idx[i] >= pos.count) return why = "an index is out of range", false;
    }
  } else {
    idx.resize(pos.count);
    // Without an index list, each run of three vertices is a triangle, so the indices are simply
    // 0, 1, 2 and on.
    for (std::size_t i = 0; i < pos.count; ++i) idx[i] = static_cast<std::uint32_t>(i);
  }
  if (idx.size() % 3 != 0) return why = "index count is not a multiple of 3", false;
  if (out.vertex_count() + pos.count > kMaxVertices) return why = "too many vertices", false;

  double base_color[4] = {1, 1, 1, 1};
  if (p.material >= 0) {
    if (static_cast<std::size_t>(p.material) >= m.materials.size()) return why = "material index out of range", false;
    const auto& mat = m.materials[p.material];
    if (mat.pbrMetallicRoughness.baseColorFactor.size() == 4)
      for (int i = 0; i < 4; ++i) base_color[i] = mat.pbrMetallicRoughness.baseColorFactor[i];
    // One mesh holds one set of surface values, so only the first primitive to add triangles
    // decides them. If that one has no material, the mesh defaults remain.
    if (out.indices.empty()) {
      out.metallic = static_cast<float>(mat.pbrMetallicRoughness.metallicFactor);
      out.roughness = static_cast<float>(mat.pbrMetallicRoughness.roughnessFactor);
      out.double_sided = mat.doubleSided;
    }
  }

  // Taken before any vertex is pushed, since vertex_count grows during the loop.
  std::uint32_t base = static_cast<std::uint32_t>(out.vertex_count());
  for (std::size_t i = 0; i < pos.count; ++i) {
    double x = pos.component(i, 0), y = pos.component(i, 1), z = pos.component(i, 2);
    out.positions.push_back(static_cast<float>(xf[0] * x + xf[4] * y + xf[8] * z + xf[12]));
    out.positions.push_back(static_cast<float>(xf[1] * x + xf[5] * y + xf[9] * z + xf[13]));
    out.positions.push_back(static_cast<float>(xf[2] * x + xf[6] * y + xf[10] * z + xf[14]));
    double nx = 0, ny = 0, nz = 1;
    if (nrm) {
      double ax = nrm->component(i, 0), ay = nrm->component(i, 1), az = nrm->component(i, 2);
      // Directions take the upper 3x3 part only, without the translation, and are brought back to
      // unit length because the transform may scale them.
      nx = xf[0] * ax + xf[4] * ay + xf[8] * az;
      ny = xf[1] * ax + xf[5] * ay + xf[9] * az;
      nz = xf[2] * ax + xf[6] * ay + xf[10] * az;
      double len = std::sqrt(nx * nx + ny * ny + nz * nz);
      // A zero, NaN or infinite length cannot be divided by usefully; such a normal becomes (0, 0,
      // 1), the same as when the file has none.
      if (len > 1e-12 && std::isfinite(len)) {
        nx /= len;
        ny /= len;
        nz /= len;
      } else {
        nx = 0, ny = 0, nz = 1;
      }
    }
    out.normals.push_back(static_cast<float>(nx));
    out.normals.push_back(static_cast<float>(ny));
    out.normals.push_back(static_cast<float>(nz));
    for (int c = 0; c < 4; ++c) {
      double v = 1.0;
      // A three-component colour leaves alpha at 1. The material's base colour is multiplied in
      // here, so primitives with different materials keep their colours in the shared mesh: 0.5
      // times a factor of 0.8 stores 0.4.
      if (col && c < col->components) v = col->component(i, c);
      out.colors.push_back(static_cast<float>(v * base_color[c]));
    }
  }
  // Moves the primitive's indices past the vertices already present: with 100 there before, its
  // index 2 becomes 102.
  for (std::uint32_t v : idx) out.indices.push_back(base + v);
  return true;
}

bool append_node(const tinygltf::Model& m, int node, const Mat4& parent, int depth, Mesh& out, std::string& why) {
  if (node < 0 || static_cast<std::size_t>(node) >= m.nodes.size()) return why = "node index out of range", false;
  // Roots start at depth 0, so 65 levels are accepted. A node that is its own descendant ends here
  // instead of recursing until the stack runs out.
  if (depth > 64) return why = "node hierarchy too deep (or cyclic)", false;
  const tinygltf::Node& n = m.nodes[node];
  // The node's own transform acts first and its ancestors' after it; the children receive the
  // combined result.
  Mat4 xf = mul(parent, node_matrix(n));
  if (n.mesh >= 0) {
    if (static_cast<std::size_t>(n.mesh) >= m.meshes.size()) return why = "mesh index out of range", false;
    for (const auto& p : m.meshes[n.mesh].primitives) {
      // Only triangle lists are drawn; other modes are skipped.
      if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) continue;
      if (!append_primitive(m, p, xf, out, why)) return false;
    }
  }
  for (int child : n.children)
    if (!append_node(m, child, xf, depth + 1, out, why)) return false;
  return true;
}

// These four callbacks replace tinygltf's file access, so a URI in the JSON cannot open, read or
// write a file. A buffer that names an external file makes the load fail with the message from
// no_read.
bool no_file_exists(const std::string&, void*) { return false; }
std::string no_expand(const std::string& p, void*) { return p; }
bool no_read(std::vector<unsigned char>*, std::string* err, const std::string&, void*) {
  if (err) *err += "external files are not read";
  return false;
}
bool no_write(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

}  // namespace

// out is emptied at the start and filled only on success, so a refused file leaves an empty mesh.
// In the returns below, the comma operator sets why before fail copies it to error.
RegisterResult parse_glb(std::span<const std::uint8_t> bytes, Mesh& out, std::string* error) {
  std::string why;
  auto fail = [&](RegisterResult r) {
    if (error) *error = why;
    return r;
  };
  out = Mesh{};
  if (bytes.data() == nullptr || bytes.empty()) return why = "no bytes", fail(RegisterResult::NullBytes);
  // GLB lengths are 32-bit fields, and the size is narrowed to unsigned for the loader below.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return why = "larger than a GLB can be", fail(RegisterResult::NullBytes);
  if (!check_container(bytes, why)) return fail(RegisterResult::BadContainer);

  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks({&no_file_exists, &no_expand, &no_read, &no_write, nullptr});
  tinygltf::Model model;
  std::string err, warn;
  bool loaded = false;
  try {
    loaded = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), "");
  } catch (const std::exception& e) {
    // The JSON library reports some malformed values by throwing; the file is refused all the same.
    err = e.what();
  }
  if (!loaded) {
    why = err.empty() ? "not a glTF 2.0 file" : err;
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return fail(RegisterResult::BadGltf);
  }

  // Built apart from out, because a later primitive can still be refused after earlier ones were
  // added.
  Mesh mesh;
  if (!model.scenes.empty()) {
    // tinygltf gives a negative defaultScene when the file names none; the first scene is then
    // used.
    int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (static_cast<std::size_t>(scene) >= model.scenes.size())
      return why = "scene index out of range", fail(RegisterResult::BadShape);
    for (int n : model.scenes[scene].nodes)
      if (!append_node(model, n, identity(), 0, mesh, why)) return fail(RegisterResult::BadShape);
  } else {
    // No scene: every mesh as it is.
    for (const auto& me : model.meshes)
      for (const auto& p : me.primitives) {
        // A mode of -1 is tinygltf's unset value, and glTF's default mode is a triangle list.
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) continue;
        if (!append_primitive(model, p, identity(), mesh, why)) return fail(RegisterResult::BadShape);
      }
  }
  // Reached by files that parse well but hold only points, lines or empty primitives.
  if (mesh.indices.empty()) return why = "no triangles to draw", fail(RegisterResult::BadShape);
  out = std::move(mesh);
  return RegisterResult::Accepted;
}

}  // namespace korvex::scene3d
