// Outside judges of the tie's GLB files: every type x knot x finish x pattern and every type
// with its fit at the corners of the ranges is written to the build folder, loaded with
// tinygltf (a second, independent reader) and checked against the bounds it really holds, then
// handed in one batch to the Khronos glTF validator. The validator may only object to the
// position bounds, which are rounded to 5 decimals on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mod/src/mesh/glb.h"
#include "sim/scene3d/gltf.h"
#include "tests/support/fit_corners.h"

namespace neckties {
namespace {

namespace fs = std::filesystem;

// Keeps the preset beside the encoded bytes, because the checks derive the expected vertex counts
// and finish factors from it.
struct Written {
  std::string name;
  TiePreset preset;
  std::vector<std::uint8_t> bytes;
};

fs::path judge_dir() { return fs::path(KORVEX_BINARY_DIR) / "judge" / "glb"; }

// One list for the whole suite: SetUpTestSuite fills it, the first test reads the bytes from
// memory, and the second needs its size to check the validator's count.
std::vector<Written>& files() {
  static std::vector<Written> all;
  return all;
}

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one test covers both a missing
  // folder and a failed write.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Takes a preset the whole way: fabric, mesh, then GLB bytes. The mesh builder gets just a view of
// the fabric, so the fabric must stay alive in its own variable during that call.
void add(const std::string& name, const TiePreset& p) {
  FabricTexture f = fabric_for_preset(p);
  TieMesh m = build_tie_mesh(p, view_of(f));
  GlbBytes glb = encode_glb(m);
  files().push_back({name, p, std::vector<std::uint8_t>(glb.begin(), glb.end())});
}

class Judge : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Old files must go first, since the validator is given the whole folder and its file count
    // has to match the list.
    fs::remove_all(judge_dir());
    fs::create_directories(judge_dir());
    // The list is static and outlives the suite, so a repeated run in the same process would
    // otherwise add every file twice.
    files().clear();
    for (int t = 0; t < kTieTypeCount; ++t)
      for (int k = 0; k < kKnotStyleCount; ++k)
        for (int f = 0; f < kFinishCount; ++f)
          for (int pat = 0; pat < kPatternCount; ++pat) {
            TiePreset p = default_jason_preset();
            // Type and knot are assigned directly, not through set_type, which would install the
            // type's own knot and undo the independent choice of knot.
            p.type = static_cast<TieType>(t);
            p.knot_style = static_cast<KnotStyle>(k);
            p.finish = static_cast<Finish>(f);
            p.pattern = static_cast<Pattern>(pat);  // custom_file without an image: the solid fallback
            // Spreads the swatches over the grid, with indices 0 to 16. Type 2, knot 2, pattern 0
            // gives 6 + 10 + 0 = 16, the custom entry, which keeps the preset's own colours. The
            // finish is not part of the sum, so the four finishes of one combination share a
            // swatch.
            choose_swatch(p, static_cast<std::uint64_t>((t * 3 + k * 5 + pat) % 17));
            char name[64];
            // The identifiers are string views without a promised end mark, so each is copied into
            // a std::string. These temporaries live until the end of the full call, which keeps
            // the c_str pointers valid.
            std::snprintf(name, sizeof name, "grid_%s_%s_%s_%s.glb", std::string(identifier(p.type)).c_str(),
                          std::string(identifier(p.knot_style)).c_str(), std::string(identifier(p.finish)).c_str(),
                          std::string(identifier(p.pattern)).c_str());
            add(name, p);
          }
    for (int t = 0; t < kTieTypeCount; ++t)
      for (int corner = 0; corner < testing::kFitCorners; ++corner) {
        TiePreset p = default_lucia_preset();
        // Here set_type is wanted: each type is tested with the knot that belongs to it while the
        // fit moves through its corners.
        set_type(p, static_cast<std::uint32_t>(t));
        testing::set_fit_corner(p, corner);
        char name[64];
        std::snprintf(name, sizeof name, "fit_%s_%02d.glb", std::string(identifier(p.type)).c_str(), corner);
        add(name, p);
      }
    for (const Written& w : files()) write_file(judge_dir() / w.name, w.bytes);
  }
  static void TearDownTestSuite() {
    // The files stay for inspection when anything failed.
    if (::testing::UnitTest::GetInstance()->Passed()) fs::remove_all(judge_dir());
  }
};

// Reads the JSON straight from the container, because the parsed model no longer shows how the
// numbers were printed. A GLB starts with a 12-byte header; the first chunk has its length at
// offset 12, its type at 16 and its data at 20.
std::string json_of(const std::vector<std::uint8_t>& glb) {
  std::uint32_t len;
  std::memcpy(&len, glb.data() + 12, 4);
  return std::string(reinterpret_cast<const char*>(glb.data()) + 20, len);
}

// Items are not trimmed, so a stray space in the bounds would make the exact text comparison fail.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

TEST_F(Judge, TinygltfLoadsEveryFileAndTheBoundsAreTheTrueExtremesRounded) {
  // 2560 grid files plus 512 fit files make 3072. A new type, knot, finish or pattern changes the
  // total, so this line has to change with it.
  ASSERT_EQ(files().size(), 8u * 8 * 4 * 10 + 8 * 64);
  // Matches only when "max" follows "min" directly and without spaces. The search takes the first
  // such pair in the JSON, which must therefore be the one of the positions.
  const std::regex bounds_re("\"min\":\\[([^\\]]*)\\],\"max\":\\[([^\\]]*)\\]");
  for (const Written& w : files()) {
    SCOPED_TRACE(w.name);
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn, w.bytes.data(), static_cast<unsigned>(w.bytes.size()));
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(warn, "");
    ASSERT_EQ(model.meshes.size(), 1u);
    ASSERT_EQ(model.meshes[0].primitives.size(), 1u);
    const tinygltf::Primitive& prim = model.meshes[0].primitives[0];
    EXPECT_EQ(prim.mode, TINYGLTF_MODE_TRIANGLES);
    ASSERT_EQ(model.accessors.size(), 4u);
    ASSERT_EQ(model.materials.size(), 1u);
    EXPECT_TRUE(model.materials[0].doubleSided);
    FinishFactors ff = finish_factors(w.preset.finish);
    // The tolerance is half a unit in the third decimal, so a factor rounded to three decimals
    // still passes.
    EXPECT_NEAR(model.materials[0].pbrMetallicRoughness.metallicFactor, ff.metallic, 5e-4);
    EXPECT_NEAR(model.materials[0].pbrMetallicRoughness.roughnessFactor, ff.roughness, 5e-4);

    MeshCounts counts = tie_mesh_counts(w.preset.type, w.preset.knot_style);
    const tinygltf::Accessor& pos = model.accessors[static_cast<std::size_t>(prim.attributes.at("POSITION"))];
    const tinygltf::Accessor& nrm = model.accessors[static_cast<std::size_t>(prim.attributes.at("NORMAL"))];
    const tinygltf::Accessor& col = model.accessors[static_cast<std::size_t>(prim.attributes.at("COLOR_0"))];
    const tinygltf::Accessor& idx = model.accessors[static_cast<std::size_t>(prim.indices)];
    EXPECT_EQ(pos.count, counts.vertices);
    EXPECT_EQ(idx.count, counts.indices);
    // 16-bit indices limit how many vertices one mesh can address, so a mesh that outgrows them
    // would need another index type and a change here.
    EXPECT_EQ(idx.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    EXPECT_EQ(col.type, TINYGLTF_TYPE_VEC4);

    // Expects tightly packed 32-bit floats, which is why the size is simply 4 bytes times count
    // times components. The copy avoids reading floats through a byte pointer.
    auto floats = [&](const tinygltf::Accessor& a) {
      const tinygltf::BufferView& v = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
      const auto& data = model.buffers[static_cast<std::size_t>(v.buffer)].data;
      const std::size_t n = a.count * static_cast<std::size_t>(tinygltf::GetNumComponentsInType(a.type));
      EXPECT_LE(v.byteOffset + a.byteOffset + 4 * n, data.size());
      std::vector<float> out(n);
      std::memcpy(out.data(), data.data() + v.byteOffset + a.byteOffset, 4 * n);
      return out;
    };
    std::vector<float> p = floats(pos), n = floats(nrm), c = floats(col);
    for (std::size_t i = 0; i < n.size(); i += 3) {
      // Squares and sums in double, so the small tolerance measures the stored normals and not the
      // rounding of this check.
      double len = std::sqrt(double(n[i]) * n[i] + double(n[i + 1]) * n[i + 1] + double(n[i + 2]) * n[i + 2]);
      ASSERT_NEAR(len, 1.0, 1e-6) << "normal " << i / 3;
    }
    // Written as two comparisons that must hold, so a NaN channel fails as well.
    for (float ch : c) ASSERT_TRUE(ch >= 0.0f && ch <= 1.0f);

    // The true extremes, found here from the bytes tinygltf read, printed by the C library.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < p.size(); ++i) {
      float v = p[i];
      // Must come before the min and max: a NaN compares false both ways, so they would pass over
      // it and the bounds would still look right.
      ASSERT_TRUE(std::isfinite(v));
      lo[i % 3] = std::min(lo[i % 3], v);
      hi[i % 3] = std::max(hi[i % 3], v);
    }
    std::smatch m;
    std::string json = json_of(w.bytes);
    ASSERT_TRUE(std::regex_search(json, m, bounds_re));
    std::vector<std::string> mins = split(m[1].str()), maxs = split(m[2].str());
    ASSERT_EQ(mins.size(), 3u);
    ASSERT_EQ(maxs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      char want[64];
      // Compares the printed text and not just the value. A minimum of -0.000001 has to appear as
      // "-0.00000", sign included.
      std::snprintf(want, sizeof want, "%.5f", static_cast<double>(lo[k]));
      EXPECT_EQ(mins[static_cast<std::size_t>(k)], want) << "min " << k;
      std::snprintf(want, sizeof want, "%.5f", static_cast<double>(hi[k]));
      EXPECT_EQ(maxs[static_cast<std::size_t>(k)], want) << "max " << k;
      ASSERT_EQ(pos.minValues.size(), 3u);
      // Rounding to five decimals moves a value by at most 5e-6; the extra 1e-7 leaves room for
      // float and parsing error.
      EXPECT_NEAR(pos.minValues[static_cast<std::size_t>(k)], lo[k], 5.1e-6);
      EXPECT_NEAR(pos.maxValues[static_cast<std::size_t>(k)], hi[k], 5.1e-6);
    }
  }
}

// Returns the command's output with its error stream merged in, so a failure message can show
// both. The status is -1 when the pipe can't be opened, else the raw value from pclose, where 0
// means a normal exit with code 0.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return "cannot start: " + command;
  }
  // The output is read to its end before pclose; a child that fills the pipe would otherwise block
  // while the parent waits for it.
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

TEST_F(Judge, KhronosValidatorReportsNothingButTheRoundedBounds) {
  const std::string source = KORVEX_SOURCE_DIR;
  const std::string node_dir = (fs::path(KORVEX_BINARY_DIR) / "judge" / "node").string();
  int status = 0;
  // The paths are put in single quotes so that spaces in the source or build folder don't split
  // them into several arguments.
  std::string install = run("bash '" + source + "/tools/judge/install-gltf-validator.sh' '" + node_dir + "'", &status);
  ASSERT_EQ(status, 0) << "could not install the glTF validator:\n" << install;

  // hardware_concurrency may return 0 when the number is unknown, so the result is raised to at
  // least 1 and held to at most 4.
  unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  // The last argument lists the tolerated codes. Rounding can move a bound inwards: a largest
  // value of 1.000004 is written as 1.00000, so the declared bound differs from the real one and a
  // vertex lies outside it.
  std::string report = run("node '" + source + "/tools/judge/validate-glb.js' '" + node_dir + "' '" +
                               judge_dir().string() + "' " + std::to_string(workers) +
                               " ACCESSOR_MIN_MISMATCH,ACCESSOR_MAX_MISMATCH,ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND,"
                               "ACCESSOR_ELEMENT_OUT_OF_MAX_BOUND",
                           &status);
  std::printf("%s", report.c_str());
  EXPECT_EQ(status, 0) << report;
  char expect[64];
  std::snprintf(expect, sizeof expect, "validated %zu files:", files().size());
  // A zero exit alone would also fit a run that found no files, so the report must name the full
  // count, 3072.
  EXPECT_NE(report.find(expect), std::string::npos) << report;
  // The space before the 0 and the semicolon after it matter: "disallowed 10;" does not match.
  EXPECT_NE(report.find("disallowed 0;"), std::string::npos) << report;
}

}  // namespace
}  // namespace neckties
