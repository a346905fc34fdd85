// Malformed images and forwarder chains: absent, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/src/game/simulated_process.h"
#include "framework/src/game/win32.h"
#include "sim/game/pe_image.h"

namespace {

using korvex::pe::Export;

// Builds a 0x3000-byte image already in memory layout, so RVAs are offsets into the vector:
// headers at 0, .text at 0x1000, .edata with the export table at 0x2000. An export is given as
// name, RVA and forwarder text; the forwarders here pass RVA 0.
std::vector<std::uint8_t> make_image(const std::vector<sim::pe::ExportSpec>& exports,
                                     const std::string& dll = "x.dll") {
  std::vector<std::uint8_t> img(0x3000, 0);
  sim::pe::ImageSpec spec;
  spec.size_of_image = static_cast<std::uint32_t>(img.size());
  spec.sections = {{".text", 0x1000, 0x1000, sim::pe::kCode | sim::pe::kExecute | sim::pe::kRead},
                   {".edata", 0x2000, 0x1000, sim::pe::kData | sim::pe::kRead}};
  spec.export_rva = 0x2000;
  // Has to come before write_headers, because the returned size goes into the spec from which the
  // headers are written.
  spec.export_size = sim::pe::write_exports(img.data(), 0x2000, dll, exports);
  sim::pe::write_headers(img.data(), spec);
  return img;
}

Export lookup(const std::vector<std::uint8_t>& img, const std::string& name) {
  return korvex::pe::find_export(std::span<const std::uint8_t>(img.data(), img.size()), name);
}

// Reads e_lfanew, the offset of the PE signature, which the DOS header keeps at 0x3C. The optional
// header starts 24 bytes after that offset: 4 for the signature and 20 for the file header.
std::uint32_t nt(const std::vector<std::uint8_t>& img) {
  std::uint32_t v;
  std::memcpy(&v, &img[0x3C], 4);
  return v;
}

TEST(PeMalformed, BrokenHeadersAndDirectoriesAreAbsent) {
  const auto good = make_image({{"alpha", 0x1010, ""}, {"beta", 0x1020, ""}});
  // Shows that the undamaged image resolves, so an absent result below comes from the damage
  // alone.
  ASSERT_EQ(lookup(good, "beta").kind, Export::Address);
  EXPECT_EQ(lookup(good, "beta").rva, 0x1020u);

  struct Case {
    const char* what;
    // The lambdas in the table capture nothing, which is what lets them convert to this plain
    // function pointer.
    void (*damage)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"MZ", [](auto& i) { i[1] = 'X'; }},
      {"PE signature", [](auto& i) { i[nt(i) + 1] = 'X'; }},
      {"32-bit optional header",
       [](auto& i) {
         // Little-endian 0x010B, the magic of a 32-bit optional header; 64-bit images carry
         // 0x020B.
         i[nt(i) + 24] = 0x0B;
         i[nt(i) + 25] = 0x01;
       }},
      {"e_lfanew past the end",
       [](auto& i) {
         std::uint32_t v = 0x7FFFFFF0;
         std::memcpy(&i[0x3C], &v, 4);
       }},
      {"no data directories", [](auto& i) { std::memset(&i[nt(i) + 24 + 108], 0, 4); }},
      {"export directory outside",
       [](auto& i) {
         std::uint32_t v = 0x2FFF0;
         std::memcpy(&i[nt(i) + 24 + 112], &v, 4);
       }},
      {"name table outside",
       [](auto& i) {
         // So close to the 32-bit limit that adding 0x100 in 32 bits wraps to 0, so a bounds check
         // must not be done on a wrapped sum.
         std::uint32_t v = 0xFFFFFF00;
         std::memcpy(&i[0x2000 + 32], &v, 4);
       }},
      {"huge name count",
       [](auto& i) {
         // At 4 bytes per name entry this is exactly 2^32 bytes, which is 0 in 32-bit arithmetic.
         std::uint32_t v = 0x40000000;
         std::memcpy(&i[0x2000 + 24], &v, 4);
       }},
      {"ordinal past the functions",
       [](auto& i) {
         // With a function count of 0, every ordinal in the name table is out of range.
         std::uint32_t v = 0;
         std::memcpy(&i[0x2000 + 20], &v, 4);
       }},
      {"unterminated names", [](auto& i) { std::memset(&i[0x2000 + 40], 'a', 0x1000 - 40); }},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so the faults don't add up.
    auto img = good;
    c.damage(img);
    EXPECT_EQ(lookup(img, "beta").kind, Export::Absent) << c.what;
    (void)korvex::pe::find_export_ordinal(std::span<const std::uint8_t>(img.data(), img.size()), 2);
  }
}

// Tries each prefix from 0 bytes to the whole image. A cut may hide an export, but must not change
// its RVA or return a shortened forwarder text.
TEST(PeMalformed, EveryTruncationIsAbsentOrTheFullAnswer) {
  const auto good = make_image({{"alpha", 0x1010, ""}, {"fwd", 0, "other.alpha"}});
  for (std::size_t n = 0; n <= good.size(); ++n) {
    const std::span<const std::uint8_t> s(good.data(), n);
    const Export a = korvex::pe::find_export(s, "alpha");
    ASSERT_TRUE(a.kind == Export::Absent || (a.kind == Export::Address && a.rva == 0x1010)) << n;
    const Export f = korvex::pe::find_export(s, "fwd");
    ASSERT_TRUE(f.kind == Export::Absent || (f.kind == Export::Forwarder && f.forwarder == "other.alpha")) << n;
    (void)korvex::pe::find_export_ordinal(s, 1);
    // code_range needs parsed headers, so it is tried only for prefixes long enough to have them.
    if (auto h = korvex::pe::parse_headers(s)) (void)korvex::pe::code_range(s, *h);
  }
}

// Module and name must both be non-empty. A name starting with # must be a whole decimal number
// that fits 16 bits: "#12" gives ordinal 12, while "#99999" is over 65535 and is refused.
TEST(PeMalformed, SplitForwarder) {
  struct Case {
    const char* text;
    bool ok;
    const char* module;
    const char* name;
    // -1 stands for a target without an ordinal.
    int ordinal;
  };
  const Case cases[] = {
      {"NTDLL.RtlAllocateHeap", true, "NTDLL", "RtlAllocateHeap", -1},
      {"api-ms-win-core-heap-l1-1-0.HeapAlloc", true, "api-ms-win-core-heap-l1-1-0", "HeapAlloc", -1},
      {"x.#12", true, "x", "#12", 12},
      {"x.#", false, "", "", -1},
      {"x.#1a", false, "", "", -1},
      {"x.#99999", false, "", "", -1},
      {"noDot", false, "", "", -1},
      {".name", false, "", "", -1},
      {"mod.", false, "", "", -1},
  };
  for (const Case& c : cases) {
    auto t = korvex::pe::split_forwarder(c.text);
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    // A refused text has no value to look into.
    if (!c.ok) continue;
    EXPECT_EQ(t->module, c.module);
    EXPECT_EQ(t->name, c.name);
    EXPECT_EQ(t->ordinal.has_value() ? static_cast<int>(*t->ordinal) : -1, c.ordinal);
  }
}

// Builds small modules named m0.dll, m1.dll and so on whose exports forward to each other. The
// registry points into images_, so TearDown empties it before the fixture's members are destroyed.
class Forwarders : public ::testing::Test {
 protected:
  void TearDown() override {
    korvex::simulated_process::clear_modules();
    korvex::reset_win32_caches();
  }
  // m0.f -> m1.f -> ... -> m{n}.f, which is real.
  void chain(int forwarders) {
    images_.clear();
    // Makes one image more than there are forwarders. chain(2) gives m0.f to m1.f, m1.f to m2.f,
    // and m2.f at RVA 0x1234.
    for (int i = 0; i <= forwarders; ++i) {
      const std::string next = "m" + std::to_string(i + 1) + ".f";
      images_.push_back(i < forwarders ? make_image({{"f", 0, next}}) : make_image({{"f", 0x1234, ""}}));
    }
    register_all();
  }
  // Call this after every change to images_: it drops the old pointers and cached lookups, then
  // registers the image at index i as m<i>.dll.
  void register_all() {
    korvex::simulated_process::clear_modules();
    korvex::reset_win32_caches();
    for (std::size_t i = 0; i < images_.size(); ++i)
      korvex::simulated_process::add_module("m" + std::to_string(i) + ".dll", images_[i].data(), images_[i].size());
  }
  std::vector<std::vector<std::uint8_t>> images_;
};

TEST_F(Forwarders, FiveLevelsAreFollowedSixAreNot) {
  // Depth 0 is a direct export with no forwarder; the upper depths go past the limit, where the
  // lookup must give null although the final target exists.
  for (int depth = 0; depth <= 7; ++depth) {
    chain(depth);
    void* p = korvex::module_export("m0.dll", "f");
    if (depth <= korvex::kMaxForwarderDepth)
      EXPECT_EQ(p, images_.back().data() + 0x1234) << depth;
    else
      EXPECT_EQ(p, nullptr) << depth;
  }
}

TEST_F(Forwarders, LoopsOrdinalsAndMissingTargets) {
  images_.push_back(make_image({{"f", 0, "m1.f"}, {"g", 0, "m1.#2"}, {"h", 0, "nowhere.f"}}));
  // "M0.f" leads back to the first module in another case, so the loop closes only because module
  // names ignore case.
  images_.push_back(make_image({{"f", 0, "M0.f"}, {"a", 0x1100, ""}, {"b", 0x1200, ""}}));
  register_all();
  EXPECT_EQ(korvex::module_export("m0.dll", "f"), nullptr);                     // a loop
  EXPECT_EQ(korvex::module_export("m0.dll", "g"), images_[1].data() + 0x1200);  // ordinal 2 is "b" (sorted)
  EXPECT_EQ(korvex::module_export("m0.dll", "h"), nullptr);
  EXPECT_EQ(korvex::find_export(images_[1].data(), "a"), images_[1].data() + 0x1100);
  EXPECT_EQ(korvex::find_export(static_cast<const void*>(nullptr), "a"), nullptr);
}

}  // namespace
