// Loading a custom fabric by name: the name check, the two folders in order, the read limit
// and the choice of reader by content, against a stand-in for the platform's file functions
// that serves a folder of the build tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mod/src/textures/png.h"
#include "mod/src/textures/texture_load.h"
#include "tests/mod/textures/fixtures.h"

using fixtures::Bytes;

namespace {

// State shared between the fake file functions and the running test. The fakes have no parameter
// that could carry it, so they reach it through the global files pointer.
struct FakeFiles {
  std::vector<std::string> opened;  // every path asked for, as UTF-8 with '/' separators
  std::size_t max_chunk = 1 << 30;  // short reads
  bool fail_reads = false;
  int open_handles = 0;
};
FakeFiles* files = nullptr;

std::string narrow(const char16_t* p) {
  std::string s;
  for (; *p; ++p) s.push_back(*p == u'\\' ? '/' : static_cast<char>(*p));
  return s;
}

// Stands in for CreateFileW. The path is recorded before the open is tried, so opened also lists
// paths that do not exist.
void* fake_create(const char16_t* path, std::uint32_t access, std::uint32_t, void*, std::uint32_t disposition,
                  std::uint32_t, void*) {
  EXPECT_EQ(access, korvex::kGenericRead);
  EXPECT_EQ(disposition, korvex::kOpenExisting);
  const std::string p = narrow(path);
  files->opened.push_back(p);
  std::FILE* f = std::fopen(p.c_str(), "rb");
  // Failure is the all-ones handle, the value of INVALID_HANDLE_VALUE, and not null.
  if (f == nullptr) return reinterpret_cast<void*>(~std::uintptr_t{0});
  ++files->open_handles;
  return f;
}
// End of file is a success with *done at 0, as with ReadFile. A return of 0 means the read failed,
// and *done is then left alone.
std::int32_t fake_read(void* h, void* buffer, std::uint32_t size, std::uint32_t* done, void*) {
  if (files->fail_reads) return 0;
  const std::size_t want = size < files->max_chunk ? size : files->max_chunk;
  *done = static_cast<std::uint32_t>(std::fread(buffer, 1, want, static_cast<std::FILE*>(h)));
  return 1;
}
std::int32_t fake_close(void* h) {
  --files->open_handles;
  return std::fclose(static_cast<std::FILE*>(h)) == 0;
}
const neckties::FileAccess kFiles{fake_create, fake_read, fake_close};

// A 2x1 RGB PNG with both pixels the same colour. Its single row is 7 bytes: filter byte 0, then
// two triples.
Bytes tiny_png(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const Bytes raw = {0, r, g, b, r, g, b};
  return fixtures::png_file(
      {fixtures::ihdr(2, 1, 8, 2), fixtures::chunk("IDAT", fixtures::zlib(raw)), fixtures::chunk("IEND", {})});
}

// A 1x1 TGA: type 2 (uncompressed true colour), 24 bits, top-left origin. Pixels are stored blue
// first, so 30, 20, 10 reads back as red 10, green 20, blue 30.
Bytes tiny_tga() {
  Bytes f(18, 0);
  f[2] = 2, f[12] = 1, f[14] = 1, f[16] = 24, f[17] = 0x20;
  f.insert(f.end(), {30, 20, 10});
  return f;
}

class Load : public testing::Test {
 protected:
  void SetUp() override {
    // Must be set before the first load, as the fakes use the pointer without a null check.
    files = &state_;
    root_ = fixtures::work_dir("load");
    game_ = root_.string() + "/game/";
    first_ = root_ / "game" / "mods" / "ties";
    second_ = root_ / "game" / "mods" / "korvex-neckties" / "ties";
    std::filesystem::create_directories(first_);
    std::filesystem::create_directories(second_);
  }
  void TearDown() override {
    // Checked after each Load test, so the paths with failed reads and rejected files have to
    // close their handles too.
    EXPECT_EQ(state_.open_handles, 0);
    files = nullptr;
  }
  std::optional<neckties::TextureImage> load(std::string_view name) {
    return neckties::load_custom_texture(name, game_, kFiles);
  }
  Bytes pixel0(const neckties::TextureImage& img) { return Bytes(img.pixels.begin(), img.pixels.begin() + 4); }

  FakeFiles state_;
  std::filesystem::path root_, first_, second_;
  std::string game_;
};

TEST_F(Load, FirstFolderWinsAndACorruptFirstFileGivesWayToTheSecond) {
  fixtures::write_file(first_ / "tie.png", tiny_png(1, 2, 3));
  fixtures::write_file(second_ / "tie.png", tiny_png(4, 5, 6));
  auto img = load("tie.png");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(pixel0(*img), (Bytes{1, 2, 3, 255}));
  ASSERT_EQ(state_.opened.size(), 1u);
  // game_ already ends in '/', so the expected path has two slashes in a row: the loader adds its
  // own separator without looking at how the folder ends.
  EXPECT_EQ(state_.opened[0], game_ + "/mods/ties/tie.png");

  Bytes corrupt = tiny_png(1, 2, 3);
  // 40 bytes keep the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of the IDAT chunk, so
  // the file is still taken for a PNG and fails only in decoding.
  corrupt.resize(40);
  fixtures::write_file(first_ / "tie.png", corrupt);
  img = load("tie.png");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(pixel0(*img), (Bytes{4, 5, 6, 255}));
  EXPECT_EQ(state_.opened.back(), game_ + "/mods/korvex-neckties/ties/tie.png");

  std::filesystem::remove(first_ / "tie.png");
  img = load("tie.png");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(pixel0(*img), (Bytes{4, 5, 6, 255}));

  std::filesystem::remove(second_ / "tie.png");
  EXPECT_FALSE(load("tie.png").has_value());
}

TEST_F(Load, ReaderChosenByContentNotByName) {
  fixtures::write_file(first_ / "photo.jpg", tiny_png(7, 8, 9));
  auto img = load("photo.jpg");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(pixel0(*img), (Bytes{7, 8, 9, 255}));

  // A TGA has no signature at its start, so here the name decides: the same bytes are refused as
  // .bmp and read as .TGA, in either letter case.
  fixtures::write_file(first_ / "fabric.bmp", tiny_tga());
  fixtures::write_file(first_ / "fabric.TGA", tiny_tga());
  EXPECT_FALSE(load("fabric.bmp").has_value());
  img = load("fabric.TGA");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(pixel0(*img), (Bytes{10, 20, 30, 255}));

  struct Case {
    Bytes head;
    const char* name;
    neckties::ImageFormat format;
  };
  // A signature beats the extension, as with BM in x.tga. Without one, a .tga name still gets a
  // reader, even for empty content.
  const Case cases[] = {
      {tiny_png(0, 0, 0), "x.tga", neckties::ImageFormat::Png},
      {{0xFF, 0xD8, 0xFF}, "x.png", neckties::ImageFormat::Jpeg},
      {{'B', 'M', 0}, "x.tga", neckties::ImageFormat::Bmp},
      {{0, 0, 2}, "x.Tga", neckties::ImageFormat::Tga},
      {{0, 0, 2}, "x.png", neckties::ImageFormat::None},
      {{0x89, 'P', 'N', 'G'}, "x.png", neckties::ImageFormat::None},  // signature cut short
      {{}, "x.tga", neckties::ImageFormat::Tga},
  };
  for (const Case& c : cases) EXPECT_EQ(neckties::choose_format(c.head, c.name), c.format) << c.name;
}

TEST_F(Load, UnusableNamesAreNotLookedUp) {
  // With this file present, ../ties/tie.png would lead back to a real image, so accepting that
  // name would show as a successful load. The empty opened list shows that names are refused
  // before any open.
  fixtures::write_file(first_ / "tie.png", tiny_png(1, 2, 3));
  for (const char* name : {"../ties/tie.png", "..tie.png", "tie..png", "sub/tie.png", "sub\\tie.png", ""})
    EXPECT_FALSE(load(name).has_value()) << name;
  EXPECT_TRUE(state_.opened.empty());
  EXPECT_FALSE(neckties::load_custom_texture("tie.png", "", kFiles).has_value());
  EXPECT_FALSE(neckties::load_custom_texture("tie.png", game_, neckties::FileAccess{}).has_value());
  EXPECT_TRUE(state_.opened.empty());
}

TEST_F(Load, FilesAreCutAtFourMebibytes) {
  // A stored (uncompressed) RGBA PNG of about 5 MiB: whole it decodes, cut at 4 MiB it does not.
  const std::uint32_t w = 1200, h = 1100;
  // Each row is 1 filter byte and 4,800 sample bytes, so 1,100 rows make 5,281,100 bytes, just
  // above the 5,242,880 asserted below.
  Bytes raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < w * 4; ++x) raw.push_back(static_cast<std::uint8_t>(x * 7 + y));
  }
  const Bytes big = fixtures::png_file(
      {fixtures::ihdr(w, h, 8, 6), fixtures::chunk("IDAT", fixtures::zlib(raw, 0)), fixtures::chunk("IEND", {})});
  ASSERT_GT(big.size(), 5u << 20);
  // Proves the whole file is good, so the failed load below comes from the cut.
  ASSERT_TRUE(neckties::decode_png(big).has_value());
  fixtures::write_file(first_ / "big.png", big);
  state_.max_chunk = 100000;  // the platform may return less than asked
  EXPECT_FALSE(load("big.png").has_value());

  const std::string path = (first_ / "big.png").string();
  std::u16string wide(path.begin(), path.end());
  auto prefix = neckties::read_file_prefix(kFiles, wide.c_str(), neckties::kTextureReadLimit);
  ASSERT_TRUE(prefix.has_value());
  ASSERT_EQ(prefix->size(), neckties::kTextureReadLimit);
  EXPECT_TRUE(std::equal(prefix->begin(), prefix->end(), big.begin()));
  // describe_image applies the same limit.
  EXPECT_FALSE(neckties::describe_image(big, "big.png").accepted);
  // The signature lies inside the part that is kept, so the format is still recognised although
  // the image is refused.
  EXPECT_EQ(neckties::describe_image(big, "big.png").format, neckties::ImageFormat::Png);

  // A file that fits is read whole, however the reads are cut.
  fixtures::write_file(first_ / "small.png", tiny_png(1, 1, 1));
  // Three bytes at a time make read_file_prefix go on reading after short reads; a short read must
  // not be taken for the end of the file.
  state_.max_chunk = 3;
  const std::string small = (first_ / "small.png").string();
  std::u16string wide_small(small.begin(), small.end());
  prefix = neckties::read_file_prefix(kFiles, wide_small.c_str(), neckties::kTextureReadLimit);
  ASSERT_TRUE(prefix.has_value());
  EXPECT_TRUE(Bytes(prefix->begin(), prefix->end()) == tiny_png(1, 1, 1));
}

TEST_F(Load, AFailingReadCountsAsUnreadable) {
  fixtures::write_file(first_ / "tie.png", tiny_png(1, 2, 3));
  state_.fail_reads = true;
  EXPECT_FALSE(load("tie.png").has_value());
  EXPECT_EQ(state_.opened.size(), 2u);  // both folders tried
}

TEST(Describe, ReportsTheReaderAndTheSize) {
  const auto png = neckties::describe_image(tiny_png(1, 2, 3), "a.png");
  EXPECT_EQ(png.format, neckties::ImageFormat::Png);
  EXPECT_TRUE(png.accepted);
  EXPECT_EQ(png.width, 2u);
  EXPECT_EQ(png.height, 1u);
  EXPECT_EQ(png.rejection, neckties::ImageRejection::None);
  // Two bytes are enough to choose the BMP reader, which then refuses the file as too short, so
  // format and rejection are reported separately.
  const auto bad = neckties::describe_image(Bytes{'B', 'M', 1, 2}, "a.bmp");
  EXPECT_EQ(bad.format, neckties::ImageFormat::Bmp);
  EXPECT_FALSE(bad.accepted);
  EXPECT_EQ(bad.rejection, neckties::ImageRejection::TooShort);
  const auto none = neckties::describe_image(Bytes{'x', 'y', 'z'}, "a.gif");
  EXPECT_EQ(none.format, neckties::ImageFormat::None);
  EXPECT_EQ(none.rejection, neckties::ImageRejection::NoReader);
  EXPECT_EQ(neckties::format_name(neckties::ImageFormat::Jpeg), "jpeg");
  EXPECT_EQ(neckties::format_name(neckties::ImageFormat::None), "none");
}

}  // namespace
