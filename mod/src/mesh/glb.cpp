#include "mod/src/mesh/glb.h"

#include "framework-rt/src/log/fatal.h"

#include <emmintrin.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

namespace neckties {

static_assert(std::endian::native == std::endian::little, "the GLB writer copies little-endian memory as is");

namespace {

constexpr float kFloatMax = 3.4028235e38f;

// The JSON text is short (about 1.3 KB); it is composed on the stack so that the only
// allocation is the output at its final size.
class JsonText {
 public:
  void put(std::string_view s) {
    if (size_ + s.size() > sizeof(buf_)) korvex::fatal("glb: JSON text overflow");
    std::memcpy(buf_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void put_uint(std::uint64_t v) {
    auto r = std::to_chars(buf_ + size_, buf_ + sizeof(buf_), v);
    if (r.ec != std::errc()) korvex::fatal("glb: JSON text overflow");
    size_ = static_cast<std::size_t>(r.ptr - buf_);
  }
  void put_fixed(float v, int decimals) {
    if (size_ + 64 > sizeof(buf_)) korvex::fatal("glb: JSON text overflow");
    size_ += format_fixed(v, decimals, std::span<char>(buf_ + size_, 64));
  }
  std::string_view text() const { return {buf_, size_}; }

 private:
  char buf_[4096];
  std::size_t size_ = 0;
};

std::size_t pad4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

struct Bounds {
  Vec3 min, max;
};

// Component-wise extremes as the plain fold writes them: a NaN component is skipped, and of
// equal values the first one stays (which only shows for zeros: -0 and +0 compare equal).
Bounds bounds_one_by_one(std::span<const Vec3> positions) {
  float lo[3] = {kFloatMax, kFloatMax, kFloatMax};
  float hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
  for (const Vec3& p : positions) {
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (c[k] != c[k]) continue;  // NaN
      if (c[k] < lo[k]) lo[k] = c[k];
      if (c[k] > hi[k]) hi[k] = c[k];
    }
  }
  return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

Bounds position_bounds(std::span<const Vec3> positions) {
  const std::size_t count = positions.size();
  if (count == 0) return {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  // Four vertices are three vectors (x y z x | y z x y | z x y z); each lane folds its own
  // component with min/max, which skip a NaN in the new value and keep the old one on a tie
  // (MINPS/MAXPS return the second operand then). The lanes of one component are then
  // folded together and the leftover vertices one by one.
  const float* f = &positions.data()->x;
  __m128 lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = _mm_set1_ps(kFloatMax);
    hi[k] = _mm_set1_ps(-kFloatMax);
  }
  std::size_t v = 0;
  for (; v + 4 <= count; v += 4) {
    for (int k = 0; k < 3; ++k) {
      const __m128 x = _mm_loadu_ps(f + 3 * v + 4 * k);
      lo[k] = _mm_min_ps(x, lo[k]);
      hi[k] = _mm_max_ps(x, hi[k]);
    }
  }
  alignas(16) float l[12], h[12];
  for (int k = 0; k < 3; ++k) {
    _mm_store_ps(l + 4 * k, lo[k]);
    _mm_store_ps(h + 4 * k, hi[k]);
  }
  float bl[3] = {kFloatMax, kFloatMax, kFloatMax}, bh[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
  for (int lane = 0; lane < 12; ++lane) {  // lane i of the three vectors holds component i % 3
    const int k = lane % 3;
    if (l[lane] < bl[k]) bl[k] = l[lane];
    if (h[lane] > bh[k]) bh[k] = h[lane];
  }
  for (; v < count; ++v) {
    const float c[3] = {f[3 * v], f[3 * v + 1], f[3 * v + 2]};
    for (int k = 0; k < 3; ++k) {
      if (c[k] != c[k]) continue;
      if (c[k] < bl[k]) bl[k] = c[k];
      if (c[k] > bh[k]) bh[k] = c[k];
    }
  }
  // Which zero comes first decides the sign written; the lanes do not keep that order.
  for (int k = 0; k < 3; ++k)
    if (bl[k] == 0.0f || bh[k] == 0.0f) return bounds_one_by_one(positions);
  return {{bl[0], bl[1], bl[2]}, {bh[0], bh[1], bh[2]}};
}

}  // namespace

std::size_t format_fixed(float value, int decimals, std::span<char> out) {
  if (out.size() < 64) korvex::fatal("glb: number buffer too small");
  // JSON has no infinities or NaN; neither reaches here from a built tie.
  if (value != value) value = 0.0f;
  if (value > kFloatMax) value = kFloatMax;
  if (value < -kFloatMax) value = -kFloatMax;
  auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) korvex::fatal("glb: number does not fit");
  return static_cast<std::size_t>(r.ptr - out.data());
}

namespace {

// Where the BIN data's four parts lie.
struct BinLayout {
  std::size_t vertices, indices;
  std::size_t index_bytes, positions_at, normals_at, colours_at, bin_bytes;
};

BinLayout bin_layout(std::size_t vertices, std::size_t indices) {
  if (vertices > 65536) korvex::fatal("glb: too many vertices for 16-bit indices");
  BinLayout l{vertices, indices, 2 * indices, 0, 0, 0, 0};
  l.positions_at = pad4(l.index_bytes);
  l.normals_at = l.positions_at + 12 * vertices;
  l.colours_at = l.normals_at + 12 * vertices;
  l.bin_bytes = pad4(l.colours_at + 16 * vertices);
  return l;
}

// The JSON chunk's text, from the fixed template.
void write_json(JsonText& j, const BinLayout& l, const Bounds& b, float metallic, float roughness) {
  j.put(
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"korvex-neckties\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
      "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":1,\"NORMAL\":2,"
      "\"COLOR_0\":3},\"indices\":0,\"material\":0,\"mode\":4}]}],\"materials\":[{\"pbrMetallicRoughness\":{"
      "\"baseColorFactor\":[1,1,1,1],\"metallicFactor\":");
  j.put_fixed(metallic, 3);
  j.put(",\"roughnessFactor\":");
  j.put_fixed(roughness, 3);
  j.put("},\"doubleSided\":true}],\"buffers\":[{\"byteLength\":");
  j.put_uint(l.bin_bytes);
  j.put("}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":");
  j.put_uint(0);
  j.put(",\"byteLength\":");
  j.put_uint(l.index_bytes);
  j.put(",\"target\":34963},{\"buffer\":0,\"byteOffset\":");
  j.put_uint(l.positions_at);
  j.put(",\"byteLength\":");
  j.put_uint(12 * l.vertices);
  j.put(",\"target\":34962},{\"buffer\":0,\"byteOffset\":");
  j.put_uint(l.normals_at);
  j.put(",\"byteLength\":");
  j.put_uint(12 * l.vertices);
  j.put(",\"target\":34962},{\"buffer\":0,\"byteOffset\":");
  j.put_uint(l.colours_at);
  j.put(",\"byteLength\":");
  j.put_uint(16 * l.vertices);
  j.put(",\"target\":34962}],\"accessors\":[{\"bufferView\":0,\"componentType\":5123,\"count\":");
  j.put_uint(l.indices);
  j.put(",\"type\":\"SCALAR\"},{\"bufferView\":1,\"componentType\":5126,\"count\":");
  j.put_uint(l.vertices);
  j.put(",\"type\":\"VEC3\",\"min\":[");
  j.put_fixed(b.min.x, 5);
  j.put(",");
  j.put_fixed(b.min.y, 5);
  j.put(",");
  j.put_fixed(b.min.z, 5);
  j.put("],\"max\":[");
  j.put_fixed(b.max.x, 5);
  j.put(",");
  j.put_fixed(b.max.y, 5);
  j.put(",");
  j.put_fixed(b.max.z, 5);
  j.put("]},{\"bufferView\":2,\"componentType\":5126,\"count\":");
  j.put_uint(l.vertices);
  j.put(",\"type\":\"VEC3\"},{\"bufferView\":3,\"componentType\":5126,\"count\":");
  j.put_uint(l.vertices);
  j.put(",\"type\":\"VEC4\"}]}");

}

// The file header, the JSON chunk and the BIN chunk's header, from `at`; returns where the BIN
// data starts.
std::uint8_t* write_head(std::uint8_t* at, std::string_view json, std::size_t bin_bytes) {
  const std::size_t json_bytes = pad4(json.size());
  const std::size_t total = kGlbHeaderBytes + json_bytes + bin_bytes;
  auto put = [&at](const void* p, std::size_t n) {
    if (n != 0) std::memcpy(at, p, n);
    at += n;
  };
  auto put_u32 = [&put](std::uint32_t v) { put(&v, 4); };
  static constexpr char kSpaces[4] = {' ', ' ', ' ', ' '};
  put_u32(kGlbMagic);
  put_u32(2);
  put_u32(static_cast<std::uint32_t>(total));
  put_u32(static_cast<std::uint32_t>(json_bytes));
  put_u32(kGlbChunkJson);
  put(json.data(), json.size());
  put(kSpaces, json_bytes - json.size());
  put_u32(static_cast<std::uint32_t>(bin_bytes));
  put_u32(kGlbChunkBin);
  return at;
}

// The padding of the BIN data: after the indices, and at the end.
void write_bin_padding(std::uint8_t* bin, const BinLayout& l) {
  std::memset(bin + l.index_bytes, 0, l.positions_at - l.index_bytes);
  std::memset(bin + l.colours_at + 16 * l.vertices, 0, l.bin_bytes - (l.colours_at + 16 * l.vertices));
}

// The longest a bound can be written: -3.4028235e38 with 5 decimals.
constexpr std::size_t kLongestBound = 46;
constexpr std::size_t kZeroBound = 7;  // "0.00000"

}  // namespace

GlbBytes encode_glb(const TieMesh& mesh) {
  const std::size_t vertices = mesh.positions.size();
  if (mesh.normals.size() != vertices || mesh.colours.size() != vertices) korvex::fatal("glb: attribute counts differ");
  const BinLayout l = bin_layout(vertices, mesh.indices.size());
  JsonText j;
  write_json(j, l, position_bounds(mesh.positions), mesh.metallic, mesh.roughness);
  const std::size_t total = kGlbHeaderBytes + pad4(j.text().size()) + l.bin_bytes;

  // Allocated once at its final size (its bytes left as they are), then filled front to back.
  GlbBytes out;
  out.resize(total);
  std::uint8_t* bin = write_head(out.data(), j.text(), l.bin_bytes);
  if (l.index_bytes != 0) std::memcpy(bin, mesh.indices.data(), l.index_bytes);
  if (vertices != 0) {
    std::memcpy(bin + l.positions_at, mesh.positions.data(), 12 * vertices);
    std::memcpy(bin + l.normals_at, mesh.normals.data(), 12 * vertices);
    std::memcpy(bin + l.colours_at, mesh.colours.data(), 16 * vertices);
  }
  write_bin_padding(bin, l);
  if (bin + l.bin_bytes != out.data() + total || out.capacity() != total)
    korvex::fatal("glb: file size differs from its plan");
  return out;
}

GlbInPlace plan_glb(std::uint32_t vertices, std::uint32_t indices, float metallic, float roughness) {
  GlbInPlace plan;
  const BinLayout l = bin_layout(vertices, indices);
  // The JSON's length is known but for the six bounds: room for the longest of each.
  JsonText j;
  write_json(j, l, Bounds{}, metallic, roughness);
  plan.json_room = pad4(j.text().size() + 6 * (kLongestBound - kZeroBound));
  plan.vertices = vertices;
  plan.indices = indices;
  plan.metallic = metallic;
  plan.roughness = roughness;
  plan.file.storage.resize(plan.json_room + kGlbHeaderBytes + l.bin_bytes);
  std::uint8_t* bin = plan.file.storage.data() + plan.json_room + kGlbHeaderBytes;
  write_bin_padding(bin, l);
  plan.arrays = {reinterpret_cast<Vec3*>(bin + l.positions_at), reinterpret_cast<Vec3*>(bin + l.normals_at),
                 reinterpret_cast<Rgba*>(bin + l.colours_at), reinterpret_cast<std::uint16_t*>(bin)};
  return plan;
}

GlbFile finish_glb(GlbInPlace&& plan) {
  const BinLayout l = bin_layout(plan.vertices, plan.indices);
  JsonText j;
  write_json(j, l, position_bounds({plan.arrays.positions, plan.vertices}), plan.metallic, plan.roughness);
  const std::size_t json_bytes = pad4(j.text().size());
  if (json_bytes > plan.json_room) korvex::fatal("glb: JSON text longer than its room");
  GlbFile file = std::move(plan.file);
  file.offset = plan.json_room - json_bytes;
  file.length = kGlbHeaderBytes + json_bytes + l.bin_bytes;
  if (write_head(file.storage.data() + file.offset, j.text(), l.bin_bytes) !=
      file.storage.data() + plan.json_room + kGlbHeaderBytes)
    korvex::fatal("glb: file layout differs from its plan");
  return file;
}

}  // namespace neckties
