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
Bounds bounds_one_by_one(const TieMesh& mesh) {
  float lo[3] = {kFloatMax, kFloatMax, kFloatMax};
  float hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
  for (const Vec3& p : mesh.positions) {
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (c[k] != c[k]) continue;  // NaN
      if (c[k] < lo[k]) lo[k] = c[k];
      if (c[k] > hi[k]) hi[k] = c[k];
    }
  }
  return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

Bounds position_bounds(const TieMesh& mesh) {
  const std::size_t count = mesh.positions.size();
  if (count == 0) return {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  // Four vertices are three vectors (x y z x | y z x y | z x y z); each lane folds its own
  // component with min/max, which skip a NaN in the new value and keep the old one on a tie
  // (MINPS/MAXPS return the second operand then). The lanes of one component are then
  // folded together and the leftover vertices one by one.
  const float* f = &mesh.positions.data()->x;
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
    if (bl[k] == 0.0f || bh[k] == 0.0f) return bounds_one_by_one(mesh);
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

GlbBytes encode_glb(const TieMesh& mesh) {
  const std::size_t vertices = mesh.positions.size();
  const std::size_t indices = mesh.indices.size();
  if (mesh.normals.size() != vertices || mesh.colours.size() != vertices) korvex::fatal("glb: attribute counts differ");
  if (vertices > 65536) korvex::fatal("glb: too many vertices for 16-bit indices");

  const std::size_t index_bytes = 2 * indices;
  const std::size_t positions_at = pad4(index_bytes);
  const std::size_t normals_at = positions_at + 12 * vertices;
  const std::size_t colours_at = normals_at + 12 * vertices;
  const std::size_t bin_bytes = pad4(colours_at + 16 * vertices);

  const Bounds b = position_bounds(mesh);

  JsonText j;
  j.put(
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"korvex-neckties\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
      "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":1,\"NORMAL\":2,"
      "\"COLOR_0\":3},\"indices\":0,\"material\":0,\"mode\":4}]}],\"materials\":[{\"pbrMetallicRoughness\":{"
      "\"baseColorFactor\":[1,1,1,1],\"metallicFactor\":");
  j.put_fixed(mesh.metallic, 3);
  j.put(",\"roughnessFactor\":");
  j.put_fixed(mesh.roughness, 3);
  j.put("},\"doubleSided\":true}],\"buffers\":[{\"byteLength\":");
  j.put_uint(bin_bytes);
  j.put("}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":");
  j.put_uint(0);
  j.put(",\"byteLength\":");
  j.put_uint(index_bytes);
  j.put(",\"target\":34963},{\"buffer\":0,\"byteOffset\":");
  j.put_uint(positions_at);
  j.put(",\"byteLength\":");
  j.put_uint(12 * vertices);
  j.put(",\"target\":34962},{\"buffer\":0,\"byteOffset\":");
  j.put_uint(normals_at);
  j.put(",\"byteLength\":");
  j.put_uint(12 * vertices);
  j.put(",\"target\":34962},{\"buffer\":0,\"byteOffset\":");
  j.put_uint(colours_at);
  j.put(",\"byteLength\":");
  j.put_uint(16 * vertices);
  j.put(",\"target\":34962}],\"accessors\":[{\"bufferView\":0,\"componentType\":5123,\"count\":");
  j.put_uint(indices);
  j.put(",\"type\":\"SCALAR\"},{\"bufferView\":1,\"componentType\":5126,\"count\":");
  j.put_uint(vertices);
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
  j.put_uint(vertices);
  j.put(",\"type\":\"VEC3\"},{\"bufferView\":3,\"componentType\":5126,\"count\":");
  j.put_uint(vertices);
  j.put(",\"type\":\"VEC4\"}]}");

  const std::string_view json = j.text();
  const std::size_t json_bytes = pad4(json.size());
  const std::size_t total = kGlbHeaderBytes + json_bytes + bin_bytes;

  // Allocated once at its final size (its bytes left as they are), then filled front to back.
  GlbBytes out;
  out.resize(total);
  std::uint8_t* at = out.data();
  auto put = [&at](const void* p, std::size_t n) {
    if (n != 0) std::memcpy(at, p, n);
    at += n;
  };
  auto put_u32 = [&put](std::uint32_t v) { put(&v, 4); };
  static constexpr std::uint8_t kZeros[4] = {0, 0, 0, 0};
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
  put(mesh.indices.data(), index_bytes);
  put(kZeros, positions_at - index_bytes);
  put(mesh.positions.data(), 12 * vertices);
  put(mesh.normals.data(), 12 * vertices);
  put(mesh.colours.data(), 16 * vertices);
  put(kZeros, bin_bytes - (colours_at + 16 * vertices));
  if (at != out.data() + total || out.capacity() != total) korvex::fatal("glb: file size differs from its plan");
  return out;
}

}  // namespace neckties
