// The scene service's three entry points: which files it accepts, what it keeps per slot, and
// what it records of submitted frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "sim/scene3d/scene3d.h"
#include "tests/sim/scene3d/glb_fixture.h"

namespace ks = korvex::scene3d;

namespace {

// The slots, the recorded frame and the counters belong to the service, not to a test object, so
// each test starts and ends with a reset. Checks such as one accepted registration count from that
// clean state.
class Scene3dService : public ::testing::Test {
 protected:
  void SetUp() override { ks::reset(); }
  void TearDown() override { ks::reset(); }
  // Passes size and data as they are, so an empty vector may arrive as a null pointer. Zero means
  // accepted; a refusal is told by any other value.
  static std::int32_t reg(std::uint32_t slot, const std::vector<std::uint8_t>& b) {
    return korvex_scene3d_register_glb(slot, b.data(), b.size());
  }
};

TEST_F(Scene3dService, AcceptsValidGlbAndKeepsItsMesh) {
  fixture::TestMesh t = fixture::triangle();
  auto bytes = fixture::glb(t);
  ASSERT_EQ(reg(48, bytes), 0) << ks::last_refusal();
  auto m = ks::mesh(48);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->positions, t.positions);
  EXPECT_EQ(m->normals, t.normals);
  EXPECT_EQ(m->colors, t.colors);
  EXPECT_EQ(m->indices, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_FLOAT_EQ(m->metallic, 0.12f);
  EXPECT_FLOAT_EQ(m->roughness, 0.30f);
  EXPECT_TRUE(m->double_sided);
  EXPECT_EQ(ks::glb_bytes(48), bytes);
  EXPECT_EQ(ks::registered_slots(), (std::vector<std::uint32_t>{48}));
  EXPECT_EQ(ks::stats().register_accepted, 1u);
}

TEST_F(Scene3dService, FileWithoutNormalsOrColoursGetsDefaults) {
  fixture::TestMesh t = fixture::triangle();
  t.normals.clear();
  t.colors.clear();
  ASSERT_EQ(reg(7, fixture::glb(t)), 0) << ks::last_refusal();
  auto m = ks::mesh(7);
  ASSERT_TRUE(m);
  // Three vertices give 9 normal floats, each normal along +z, and 12 colour floats, which is
  // opaque white.
  EXPECT_EQ(m->normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(m->colors, std::vector<float>(12, 1.0f));
}

TEST_F(Scene3dService, CopiesTheBytesItKeeps) {
  fixture::TestMesh t = fixture::triangle();
  auto bytes = std::make_unique<std::vector<std::uint8_t>>(fixture::glb(t));
  auto copy = *bytes;
  ASSERT_EQ(reg(48, *bytes), 0);
  // Overwriting and then freeing the caller's buffer shows a service that kept only the pointer:
  // it would answer 0xCD bytes or read freed memory.
  std::fill(bytes->begin(), bytes->end(), 0xCD);
  bytes.reset();
  EXPECT_EQ(ks::glb_bytes(48), copy);
  EXPECT_EQ(ks::mesh(48)->positions, t.positions);
}

TEST_F(Scene3dService, EveryTruncationIsRefused) {
  auto bytes = fixture::glb(fixture::triangle());
  // Stops one short of the full size, so each length from 0 to size - 1 is tried once and the
  // refusals must add up to bytes.size().
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + n);
    // The empty prefix passes null explicitly, since data() of an empty vector may or may not be
    // null.
    EXPECT_NE(korvex_scene3d_register_glb(48, n ? cut.data() : nullptr, n), 0) << "prefix of " << n << " bytes";
  }
  EXPECT_TRUE(ks::registered_slots().empty());
  EXPECT_EQ(ks::stats().register_refused, bytes.size());
}

// Edits that break a valid file, each with the refusal it must get.
struct Breakage {
  const char* name;
  // A function, so that each file is built inside the loop, under the trace that names its case.
  std::function<std::vector<std::uint8_t>()> make;
  ks::RegisterResult expected;
};

// Edits the JSON text before the container is put together, so the container is built around the
// edited text and the parser gets as far as the glTF content.
std::vector<std::uint8_t> with_json(const std::function<void(std::string&)>& edit,
                                    fixture::TestMesh t = fixture::triangle()) {
  auto bin = fixture::bin_chunk(t);
  std::string json = fixture::gltf_json(t, bin.size());
  edit(json);
  return fixture::assemble(json, bin);
}

// Changes the first match only. A missing pattern marks the test as failed, but ASSERT returns
// from this helper alone, so the case carries on with unedited text.
void replace(std::string& s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

TEST_F(Scene3dService, RefusesBrokenFiles) {
  using R = ks::RegisterResult;
  auto valid = [] { return fixture::glb(fixture::triangle()); };
  std::vector<Breakage> cases = {
      {"garbage", [] { return std::vector<std::uint8_t>(200, 0x5A); }, R::BadContainer},
      {"wrong magic",
       [&] {
         auto b = valid();
         // The magic is "glTF" with a small g, so one changed letter case is enough.
         b[0] = 'G';
         return b;
       },
       R::BadContainer},
      {"gltf text instead of binary",
       [] {
         std::string j = fixture::gltf_json(fixture::triangle(), 0);
         return std::vector<std::uint8_t>(j.begin(), j.end());
       },
       R::BadContainer},
      {"version 1",
       [&] {
         auto b = valid();
         b[4] = 1;
         return b;
       },
       R::BadContainer},
      {"header length too long",
       [&] {
         auto b = valid();
         // Bytes 8 to 11 hold the total length, low byte first. The sum no longer matches the file
         // even if this byte wraps.
         b[8] += 4;
         return b;
       },
       R::BadContainer},
      {"trailing bytes",
       [&] {
         auto b = valid();
         // Four bytes keep the file 4-byte aligned; only the header's length, left as it was,
         // disagrees.
         b.insert(b.end(), 4, 0);
         return b;
       },
       R::BadContainer},
      {"json chunk type",
       [&] {
         auto b = valid();
         b[16] = 'X';
         return b;
       },
       R::BadContainer},
      {"json chunk longer than file",
       [&] {
         auto b = valid();
         // Byte 13 is the second byte of the JSON chunk length, so adding 0x10 claims 0x10 * 256 =
         // 4096 more bytes.
         b[13] += 0x10;
         return b;
       },
       R::BadContainer},
      {"bin chunk type",
       [&] {
         auto b = valid();
         std::uint32_t jl;
         std::memcpy(&jl, b.data() + 12, 4);
         // The JSON text starts at byte 20, after the 12-byte header and 8-byte chunk header. The
         // BIN chunk therefore starts at 20 + jl, and its type comes 4 bytes later, after its
         // length.
         b[20 + jl + 4] = 'X';
         return b;
       },
       R::BadContainer},
      {"json not json", [] { return with_json([](std::string& j) { j[0] = '['; }); }, R::BadGltf},
      {"no asset version",
       [] { return with_json([](std::string& j) { replace(j, "\"version\":\"2.0\"", "\"vers\":\"2.0\""); }); },
       R::BadGltf},
      {"buffer longer than bin",
       [] {
         return with_json(
             [](std::string& j) { replace(j, "\"buffers\":[{\"byteLength\":", "\"buffers\":[{\"byteLength\":1"); });
       },
       R::BadGltf},
      {"no position",
       [] { return with_json([](std::string& j) { replace(j, "\"POSITION\":1", "\"TEXCOORD_5\":1"); }); }, R::BadShape},
      {"index out of range",
       [] {
         fixture::TestMesh t = fixture::triangle();
         // The triangle has vertices 0 to 2, so 3 is the first index out of range.
         t.indices = {0, 1, 3};
         return fixture::glb(t);
       },
       R::BadShape},
      {"indices not a multiple of three",
       [] {
         fixture::TestMesh t = fixture::triangle();
         t.indices = {0, 1, 2, 0};
         return fixture::glb(t);
       },
       R::BadShape},
      {"accessor past its view",
       [] {
         return with_json([](std::string& j) {
           // The trailing "min" picks the position accessor, as normals are floats in VEC3 too.
           // Four vertices need 4 * 12 = 48 bytes where three take 36.
           replace(j, "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\"",
                   "\"componentType\":5126,\"count\":4,\"type\":\"VEC3\",\"min\"");
         });
       },
       R::BadShape},
      {"positions as integers",
       [] {
         return with_json([](std::string& j) {
           // 5125 is a 32-bit unsigned integer, as wide as the float 5126, so the data still fits
           // its view and the type alone is wrong.
           replace(j, "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\"",
                   "\"componentType\":5125,\"count\":3,\"type\":\"VEC3\",\"min\"");
         });
       },
       R::BadShape},
      {"points only", [] { return with_json([](std::string& j) { replace(j, "\"mode\":4", "\"mode\":0"); }); },
       R::BadShape},
      {"node names a missing mesh",
       [] {
         return with_json([](std::string& j) { replace(j, "\"nodes\":[{\"mesh\":0}]", "\"nodes\":[{\"mesh\":3}]"); });
       },
       R::BadShape},
      {"external buffer file",
       [] {
         return with_json(
             [](std::string& j) { replace(j, "\"buffers\":[{", "\"buffers\":[{\"uri\":\"../../etc/passwd\","); });
       },
       R::BadGltf},
  };
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> b = c.make();
    ks::Mesh m;
    std::string why;
    // Parsing directly gives the exact reason, which the registration below only has to answer
    // with a non-zero code.
    EXPECT_EQ(ks::parse_glb(b, m, &why), c.expected) << why;
    EXPECT_FALSE(why.empty());
    EXPECT_NE(reg(48, b), 0);
  }
  EXPECT_TRUE(ks::registered_slots().empty());
}

// Seeded byte flips anywhere in a valid file: each is either refused or gives a mesh that is
// safe to draw (every index names a vertex, one normal and one colour per vertex).
TEST_F(Scene3dService, MutatedFilesAreRefusedOrSafe) {
  const auto valid = fixture::glb(fixture::square(0.1f, 1, 0, 0));
  std::uint32_t rng = 12345;
  // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same sequence of files on
  // each run.
  auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    auto b = valid;
    int flips = 1 + static_cast<int>(next() % 4);
    // One to four bytes are overwritten, each with the top byte of a draw, which varies better
    // than the low bits. A write may hit the same place twice or put back the old value.
    for (int f = 0; f < flips; ++f) b[next() % b.size()] = static_cast<std::uint8_t>(next() >> 24);
    ks::Mesh m;
    if (ks::parse_glb(b, m) != ks::RegisterResult::Accepted) continue;
    ++accepted;
    ASSERT_EQ(m.normals.size(), m.positions.size());
    // Colours have four floats per vertex and positions three, so both sides are vertex counts.
    ASSERT_EQ(m.colors.size() / 4, m.positions.size() / 3);
    ASSERT_EQ(m.indices.size() % 3, 0u);
    for (std::uint32_t i : m.indices) ASSERT_LT(i, m.vertex_count());
  }
  EXPECT_GT(accepted, 0);  // flips inside the vertex data still parse
}

TEST_F(Scene3dService, NullOrEmptyBytesAreRefused) {
  EXPECT_NE(korvex_scene3d_register_glb(48, nullptr, 100), 0);
  std::uint8_t one = 0;
  EXPECT_NE(korvex_scene3d_register_glb(48, &one, 0), 0);
  // Calls refused for their arguments count as calls too.
  EXPECT_EQ(ks::stats().register_calls, 2u);
}

TEST_F(Scene3dService, SlotsReplaceAndRefusalsKeepTheOldMesh) {
  auto red = fixture::glb(fixture::square(0.1f, 1, 0, 0));
  auto blue = fixture::glb(fixture::square(0.2f, 0, 0, 1));
  ASSERT_EQ(reg(48, red), 0);
  ASSERT_EQ(reg(49, red), 0);
  ASSERT_EQ(reg(48, blue), 0);
  EXPECT_EQ(ks::mesh(48)->colors[2], 1.0f);
  // Element 3 is the x of the second vertex: 0.2 from the blue square, where the red one had 0.1.
  EXPECT_EQ(ks::mesh(48)->positions[3], 0.2f);
  EXPECT_EQ(ks::mesh(49)->colors[0], 1.0f);  // the other slot is untouched
  auto broken = blue;
  // Losing the last 4 bytes leaves the header's length too large, so the file is refused and slot
  // 48 must keep the blue bytes.
  broken.resize(broken.size() - 4);
  EXPECT_NE(reg(48, broken), 0);
  EXPECT_EQ(ks::glb_bytes(48), blue);
  EXPECT_FALSE(ks::last_refusal().empty());
  // Slot 48 was registered twice but is listed once.
  EXPECT_EQ(ks::registered_slots(), (std::vector<std::uint32_t>{48, 49}));
  EXPECT_FALSE(ks::mesh(50));
  auto s = ks::stats();
  EXPECT_EQ(s.register_calls, 4u);
  EXPECT_EQ(s.register_accepted, 3u);
  EXPECT_EQ(s.register_refused, 1u);
}

// Value-initialised, so fields not set here are zero and whole records can be compared byte by
// byte. The x position tells one frame's view from another's.
ks::View make_view(float x) {
  ks::View v{};
  v.position[0] = x;
  v.fov_deg = 50;
  v.right[0] = 1;
  v.hours = 13.5f;
  v.forward[1] = 1;
  v.up[2] = 1;
  return v;
}

ks::Instance make_instance(std::uint32_t slot, float x) {
  ks::Instance i{};
  i.slot = slot;
  i.kind = ks::kInstanceKind;
  i.position[0] = x;
  i.position[3] = 1;
  i.side[0] = 1;
  i.forward[1] = 1;
  i.up[2] = 1;
  return i;
}

// Follows one service through several frames, so the order matters: each step checks what the
// previous one left behind, and the counters at the end sum them all.
TEST_F(Scene3dService, SubmitRecordsTheFrameAndClearEmptiesIt) {
  EXPECT_FALSE(ks::last_view());
  ks::View v = make_view(3);
  ks::Instance two[2] = {make_instance(48, 1), make_instance(49, 2)};
  korvex_scene3d_submit(&v, two, 2);
  std::optional<ks::View> seen = ks::last_view();
  ASSERT_TRUE(seen);
  // Comparing bytes also covers fields that no line of this test names.
  EXPECT_EQ(std::memcmp(&*seen, &v, sizeof v), 0);
  auto got = ks::last_instances();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::memcmp(got.data(), two, sizeof two), 0);

  ks::View v2 = make_view(5);
  // Passes the second element alone, so the remaining record must be slot 49 and not a leftover of
  // slot 48.
  korvex_scene3d_submit(&v2, two + 1, 1);  // a later frame replaces the earlier one
  ASSERT_EQ(ks::last_instances().size(), 1u);
  EXPECT_EQ(ks::last_instances()[0].slot, 49u);
  EXPECT_EQ(ks::last_view()->position[0], 5.0f);

  ASSERT_EQ(reg(48, fixture::glb(fixture::triangle())), 0);
  korvex_scene3d_clear();
  EXPECT_TRUE(ks::last_instances().empty());
  EXPECT_TRUE(ks::last_view());  // the camera stays, nothing is drawn with it
  EXPECT_TRUE(ks::mesh(48));     // meshes stay registered

  ks::View zero{};
  korvex_scene3d_submit(&zero, nullptr, 0);  // the clear that goes through submit
  EXPECT_TRUE(ks::last_instances().empty());
  // The count of 5 must not be trusted without an array, or the service would read through null.
  korvex_scene3d_submit(&v, nullptr, 5);  // no array: nothing recorded
  EXPECT_TRUE(ks::last_instances().empty());
  auto s = ks::stats();
  // The four are both filled frames, the zero view and the null array; korvex_scene3d_clear has
  // its own counter.
  EXPECT_EQ(s.submit_calls, 4u);
  EXPECT_EQ(s.clear_calls, 1u);
}

}  // namespace
