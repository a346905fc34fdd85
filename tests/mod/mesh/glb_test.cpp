// The GLB writer: layout, the JSON template byte for byte, number formats and padding, and
// golden hashes of whole files for a table of presets.
#include "mod/src/mesh/glb.h"

#include "mod/src/mesh/tie_glb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace neckties {
namespace {

using Bytes = GlbBytes;

// Copies the bytes because an offset into the buffer need not be aligned for a 32-bit read. The
// value comes out in the host's byte order, so the checks expect a little-endian host.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The pieces of one file. bin_at counts from the start of the file, not from the start of the
// chunk.
struct Parsed {
  std::string json_chunk;  // with its padding
  std::string json;        // without
  std::size_t bin_at = 0;
  std::uint32_t bin_len = 0;
};

// Checks the framing that every file shares and returns its pieces. The 12-byte header is followed
// by the JSON chunk's length at 12, its type at 16 and its text at 20; with jl bytes of text, the
// BIN length is at 20 + jl and its data at 28 + jl. The checks are EXPECTs because gtest's ASSERTs
// cannot be used in a function that returns a value.
Parsed parse(const Bytes& b) {
  Parsed p;
  EXPECT_GE(b.size(), kGlbHeaderBytes);
  EXPECT_EQ(std::memcmp(b.data(), "glTF", 4), 0);
  EXPECT_EQ(u32_at(b, 4), 2u);
  EXPECT_EQ(u32_at(b, 8), b.size());
  std::uint32_t jl = u32_at(b, 12);
  EXPECT_EQ(jl % 4, 0u);
  EXPECT_EQ(u32_at(b, 16), 0x4E4F534Au);
  p.json_chunk.assign(reinterpret_cast<const char*>(b.data()) + 20, jl);
  // The template ends in a brace and the padding is spaces, so the last brace marks where the text
  // stops.
  std::size_t end = p.json_chunk.find_last_of('}');
  p.json = p.json_chunk.substr(0, end + 1);
  EXPECT_LE(p.json_chunk.size() - p.json.size(), 3u);
  for (std::size_t i = p.json.size(); i < p.json_chunk.size(); ++i) EXPECT_EQ(p.json_chunk[i], ' ');
  p.bin_len = u32_at(b, 20 + jl);
  EXPECT_EQ(u32_at(b, 24 + jl), 0x004E4942u);
  p.bin_at = 28 + jl;
  EXPECT_EQ(p.bin_at + p.bin_len, b.size());
  EXPECT_EQ(p.bin_len % 4, 0u);
  return p;
}

// The fabric is a named local so that the view has pixels to read while the mesh is built.
TieMesh build(const TiePreset& p) {
  FabricTexture f = fabric_for_preset(p);
  return build_tie_mesh(p, view_of(f));
}

TEST(Glb, ClassicTieLayout) {
  TiePreset p = default_jason_preset();
  TieMesh m = build(p);
  Bytes b = encode_glb(m);
  EXPECT_EQ(b.capacity(), b.size()) << "allocated once at its final size";
  Parsed g = parse(b);
  EXPECT_EQ(g.bin_len, 71424u);
  nlohmann::json j = nlohmann::json::parse(g.json);
  // Offset and length of indices, positions, normals and colours, without gaps: 7392 indices of 2
  // bytes give 14784, 1416 vertices of 12 bytes give 16992 twice, and 1416 colours of 16 bytes
  // give 22656, together 71424.
  const std::pair<int, int> views[4] = {{0, 14784}, {14784, 16992}, {31776, 16992}, {48768, 22656}};
  ASSERT_EQ(j["bufferViews"].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(j["bufferViews"][i]["byteOffset"], views[i].first);
    EXPECT_EQ(j["bufferViews"][i]["byteLength"], views[i].second);
    EXPECT_EQ(j["bufferViews"][i]["buffer"], 0);
  }
  EXPECT_EQ(j["buffers"][0]["byteLength"], 71424);
  EXPECT_EQ(j["accessors"][0]["count"], 7392);
  EXPECT_EQ(j["accessors"][1]["count"], 1416);
  // The BIN data is the mesh as it is in memory.
  const std::uint8_t* bin = b.data() + g.bin_at;
  EXPECT_EQ(std::memcmp(bin, m.indices.data(), 14784), 0);
  EXPECT_EQ(std::memcmp(bin + 14784, m.positions.data(), 16992), 0);
  EXPECT_EQ(std::memcmp(bin + 31776, m.normals.data(), 16992), 0);
  EXPECT_EQ(std::memcmp(bin + 48768, m.colours.data(), 22656), 0);
}

TEST(Glb, FinishFactorsWithThreeDecimals) {
  // Indexed by the numeric value of Finish. The closing brace is part of each string, so a fourth
  // decimal would not match.
  const char* expected[4] = {
      "\"metallicFactor\":0.120,\"roughnessFactor\":0.300}",
      "\"metallicFactor\":0.000,\"roughnessFactor\":0.800}",
      "\"metallicFactor\":0.240,\"roughnessFactor\":0.150}",
      "\"metallicFactor\":0.030,\"roughnessFactor\":0.640}",
  };
  for (int f = 0; f < 4; ++f) {
    TiePreset p = default_lucia_preset();
    p.finish = static_cast<Finish>(f);
    Parsed g = parse(encode_glb(build(p)));
    EXPECT_NE(g.json.find(expected[f]), std::string::npos) << g.json;
  }
}

// A one-triangle mesh written out in full: the template, an odd index count, bounds with
// negative values that round to zero.
TEST(Glb, SmallMeshBytesExactly) {
  TieMesh m;
  // The bounds are taken per axis across the vertices: x runs from the first to the second, y from
  // the second to the first. The smallest z, -0.000004, is under half of the last decimal and
  // prints as -0.00000, keeping its sign.
  m.positions = {{-0.0000001f, 1.5f, 2.0f}, {0.25f, -3.123456f, 0.0f}, {0.125f, 0.0f, -0.000004f}};
  m.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  m.colours = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  m.indices = {0, 1, 2};
  m.metallic = 0.12f;
  m.roughness = 0.3f;
  Bytes b = encode_glb(m);
  Parsed g = parse(b);
  // The index view is 6 bytes long but the next one starts at 8: padding shows in the offsets and
  // in the buffer's 128 bytes (8 + 36 + 36 + 48), never in a view's length.
  const std::string want =
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"korvex-neckties\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
      "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":1,\"NORMAL\":2,\"COLOR_0\":"
      "3},"
      "\"indices\":0,\"material\":0,\"mode\":4}]}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,"
      "1,1],\"metallicFactor\":0.120,\"roughnessFactor\":0.300},\"doubleSided\":true}],\"buffers\":[{\"byteLength\":"
      "128}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":6,\"target\":34963},{\"buffer\":0,"
      "\"byteOffset\":8,\"byteLength\":36,\"target\":34962},{\"buffer\":0,\"byteOffset\":44,\"byteLength\":36,"
      "\"target\":34962},{\"buffer\":0,\"byteOffset\":80,\"byteLength\":48,\"target\":34962}],\"accessors\":[{"
      "\"bufferView\":0,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"},{\"bufferView\":1,\"componentType\":"
      "5126,\"count\":3,\"type\":\"VEC3\",\"min\":[-0.00000,-3.12346,-0.00000],\"max\":[0.25000,1.50000,2.00000]},{"
      "\"bufferView\":2,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"},{\"bufferView\":3,\"componentType\":5126,"
      "\"count\":3,\"type\":\"VEC4\"}]}";
  EXPECT_EQ(g.json, want);
  EXPECT_EQ(g.json_chunk.size(), (want.size() + 3) / 4 * 4);
  // 28 is the 12-byte file header plus two 8-byte chunk headers.
  EXPECT_EQ(b.size(), 28 + g.json_chunk.size() + 128);
  // Two zero bytes between the six index bytes and the positions.
  const std::uint8_t* bin = b.data() + g.bin_at;
  EXPECT_EQ(bin[6], 0);
  EXPECT_EQ(bin[7], 0);
  float x0;
  std::memcpy(&x0, bin + 8, 4);
  // Only the JSON bounds are rounded; the BIN data keeps the exact float.
  EXPECT_EQ(x0, -0.0000001f);
}

// Growing counts and offsets change the number of digits in the JSON, which moves its length
// through the remainders modulo 4.
TEST(Glb, JsonPaddingCoversEveryRemainder) {
  bool seen[4] = {};
  for (std::uint32_t n = 0; n < 40; ++n) {
    TieMesh m;
    for (std::uint32_t i = 0; i < n * 37; ++i) {
      m.positions.push_back({static_cast<float>(i) * 0.001f, 0, 0});
      m.normals.push_back({0, 0, 1});
      m.colours.push_back({1, 1, 1, 1});
    }
    // With n = 0 the loop body never runs, so there is no modulo by zero. The largest mesh has 39
    // * 37 = 1443 vertices, well within 16-bit indices.
    for (std::uint32_t i = 0; i < n * 11; ++i) m.indices.push_back(static_cast<std::uint16_t>(i % (n * 37)));
    Bytes b = encode_glb(m);
    Parsed g = parse(b);
    std::size_t pad = g.json_chunk.size() - g.json.size();
    // The outer modulo turns the 4 of an already aligned length into 0.
    EXPECT_EQ(pad, (4 - g.json.size() % 4) % 4);
    seen[g.json.size() % 4] = true;
    // Each vertex takes 40 bytes (12 + 12 + 16). For n = 1, 11 indices take 22 bytes, padded to
    // 24, and 37 vertices take 1480, so the chunk holds 1504.
    EXPECT_EQ(g.bin_len, (2 * m.indices.size() + 3) / 4 * 4 + 40 * m.positions.size());
  }
  // Without this the test could pass while some remainder never came up.
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST(Glb, EmptyMeshAndNaNComponents) {
  TieMesh empty;
  Bytes b = encode_glb(empty);
  Parsed g = parse(b);
  // With no vertices the bounds are written as zeros, and the BIN chunk is still there with length
  // 0.
  EXPECT_NE(g.json.find("\"min\":[0.00000,0.00000,0.00000],\"max\":[0.00000,0.00000,0.00000]"), std::string::npos);
  EXPECT_EQ(g.bin_len, 0u);

  TieMesh m;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  m.positions = {{nan, 1.0f, -2.0f}, {0.5f, nan, 3.0f}};
  m.normals = {{0, 0, 1}, {0, 0, 1}};
  m.colours = {{1, 1, 1, 1}, {1, 1, 1, 1}};
  Parsed h = parse(encode_glb(m));
  // A NaN is left out of its own axis only: x comes from the second vertex alone, y from the first
  // alone, and z from both. JSON has no way to write a NaN.
  EXPECT_NE(h.json.find("\"min\":[0.50000,1.00000,-2.00000],\"max\":[0.50000,1.00000,3.00000]"), std::string::npos)
      << h.json;
}

TEST(GlbNumbers, FixedDecimalsRoundFromTheExactFloat) {
  char buf[64];
  // The call's result bounds the string, so the text in buf needs no terminating zero.
  auto fmt = [&](float v, int d) { return std::string(buf, format_fixed(v, d, buf)); };
  EXPECT_EQ(fmt(0.12f, 3), "0.120");
  EXPECT_EQ(fmt(0.0f, 3), "0.000");
  EXPECT_EQ(fmt(0.03f, 3), "0.030");
  EXPECT_EQ(fmt(-0.000001f, 5), "-0.00000");
  EXPECT_EQ(fmt(-0.0f, 5), "-0.00000");
  EXPECT_EQ(fmt(-0.41014f, 5), "-0.41014");
  EXPECT_EQ(fmt(1.0f, 5), "1.00000");
  EXPECT_EQ(fmt(123456.789f, 5), "123456.78906");  // the float's own digits
  // The C library prints the exact binary value rounded to nearest: an independent oracle.
  std::uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits convert to float exactly, giving a value in [-0.5, 0.5) before scaling.
    // Every third value spans [-1, 1); the others stay within 0.001 of zero, where few digits
    // survive and the sign of a rounded zero matters. The fixed seed repeats the same values on
    // every run.
    float v = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * (i % 3 == 0 ? 2.0f : 0.002f);
    char want[64];
    for (int d : {3, 5}) {
      std::snprintf(want, sizeof want, "%.*f", d, static_cast<double>(v));
      ASSERT_EQ(fmt(v, d), want) << v;
    }
  }
}

// Each byte is mixed in before the multiply, so the order of bytes counts as well as their values;
// the product wraps modulo 2^64.
std::uint64_t fnv1a(const Bytes& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// One row of the golden table. Rows fill the fields by position, so reordering or inserting a
// field means changing the rows too.
struct GoldenCase {
  const char* name;
  TieType type;
  KnotStyle knot;
  Pattern pattern;
  Finish finish;
  std::uint64_t swatch;
  float width, length, knot_scale, fwd, up, tilt;
  std::size_t size;
  std::uint64_t hash;
};

// A change of any bit in the fabric, the mesh or the file shows here. The sizes and hashes
// were taken from this build and are the same in the Windows build.
const GoldenCase kGolden[] = {
#include "tests/mod/mesh/glb_golden.inc"
};

TEST(Glb, GoldenFiles) {
  for (const GoldenCase& c : kGolden) {
    // Preset fields that a row does not set keep the default's values, so changing that default
    // can change these hashes as well.
    TiePreset p = default_jason_preset();
    p.type = c.type;
    p.knot_style = c.knot;
    p.pattern = c.pattern;
    p.finish = c.finish;
    choose_swatch(p, c.swatch);
    p.width = c.width;
    p.length = c.length;
    p.knot = c.knot_scale;
    p.offset_fwd = c.fwd;
    p.offset_up = c.up;
    p.tilt = c.tilt;
    Bytes b = encode_glb(build(p));
    // A wrong hash with the right size points to changed content rather than changed counts. The
    // message prints the new hash in hex.
    EXPECT_EQ(b.size(), c.size) << c.name;
    EXPECT_EQ(fnv1a(b), c.hash) << c.name << ": 0x" << std::hex << fnv1a(b);
  }
}

// The file written around the mesh in place is the encoded mesh byte for byte, for every
// type and knot at both ends of the fit ranges and on a short custom picture, in one buffer
// with at most 240 bytes ahead of the file.
TEST(Glb, InPlaceFileEqualsTheEncodedMesh) {
  FabricTexture odd;  // 3 x 2 texels, one texel short
  odd.width = 3;
  odd.height = 2;
  // Five texels of four bytes where six are needed, so sampling also meets the missing last one.
  odd.pixels.assign({10, 20, 30, 255, 200, 0, 0, 128, 0, 90, 255, 255, 1, 2, 3, 4, 250, 250, 0, 255});
  for (int t = 0; t < kTieTypeCount; ++t) {
    for (int k = 0; k < kKnotStyleCount; ++k) {
      for (int end = 0; end < 2; ++end) {
        TiePreset p = default_jason_preset();
        p.type = static_cast<TieType>(t);
        p.knot_style = static_cast<KnotStyle>(k);
        p.finish = static_cast<Finish>((t + k) % kFinishCount);
        // Finish and pattern are derived from t and k to vary them without two more loops.
        p.pattern = static_cast<Pattern>((t * 3 + k) % kPatternCount);
        p.width = end == 0 ? kWidthMin : kWidthMax;
        p.offset_up = end == 0 ? kOffsetUpMin : kOffsetUpMax;
        // Runs opposite to the other ranges, so the lowest width, height and tilt meet the largest
        // forward offset, and the reverse.
        p.offset_fwd = end == 0 ? kOffsetFwdMax : kOffsetFwdMin;
        p.tilt = end == 0 ? kTiltMin : kTiltMax;
        FabricTexture fab = (t + k) % 3 == 0 ? odd : fabric_for_preset(p);
        const GlbBytes expected = encode_glb(build_tie_mesh(p, view_of(fab)));
        const GlbFile got = tie_glb(p, view_of(fab));
        // Must stop the test on a mismatch, because the comparison below reads expected.size()
        // bytes from both files.
        ASSERT_EQ(got.size(), expected.size()) << "type " << t << " knot " << k;
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size()), 0) << "type " << t << " knot " << k;
        // Nothing follows the file in its storage, so all the spare bytes lie in front and offset
        // skips them.
        EXPECT_EQ(got.offset + got.size(), got.storage.size());
        EXPECT_LE(got.offset, 240u);
        EXPECT_EQ(got.storage.capacity(), got.storage.size());
      }
    }
  }
}

}  // namespace
}  // namespace neckties
