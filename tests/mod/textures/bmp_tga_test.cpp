// The BMP and TGA readers on files written by ImageMagick (and a few written here that it
// cannot write), against stb_image's reading of the same files; the variants the readers do
// not take must be rejected.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <map>

#include "mod/src/textures/bmp_tga.h"
#include "tests/mod/textures/fixtures.h"

using fixtures::Bytes;

namespace {

// Holds a picture as tightly packed RGBA, four bytes a texel with the top row first. `ok` stays
// false when stb_image refuses the file; pictures generated in a test fill only the size and the
// pixels.
struct Reference {
  bool ok = false;
  int w = 0, h = 0;
  Bytes rgba;
};

// Asking stb_image for 4 channels makes it fill alpha with 255 where the file has none, which is
// also what the readers are expected to return. The pixels are copied so that stb_image's buffer
// can be freed here.
Reference stb_reference(const Bytes& file) {
  Reference r;
  int channels = 0;
  stbi_uc* p = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &r.w, &r.h, &channels, 4);
  if (p == nullptr) return r;
  r.ok = true;
  r.rgba.assign(p, p + std::size_t(r.w) * r.h * 4);
  stbi_image_free(p);
  return r;
}

// Does no bounds check, so `at + 3` must lie inside the file. The top byte is widened to unsigned
// before its shift because a value of 0x80 or more would otherwise reach the sign bit of int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
// Overwrites four existing bytes and never grows the buffer. A negative number cast to unsigned
// keeps its two's complement form: -2 is stored as FE FF FF FF.
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The readers' rule, from the header fields alone.
bool bmp_taken(const Bytes& f) {
  // The sign matters for both fields: a width of 0xFFFFFFFF must read as -1 and fail the lower
  // bound, while a negative height is a legal top-down bitmap. The file must hold at least 34
  // bytes, since the compression field ends there.
  const std::int32_t w = static_cast<std::int32_t>(le32(f, 18));
  const std::int32_t h = static_cast<std::int32_t>(le32(f, 22));
  const int bits = f[28] | f[29] << 8;
  return w >= 1 && w <= 2048 && h != 0 && h >= -2048 && h <= 2048 && (bits == 24 || bits == 32) && le32(f, 30) == 0;
}
// Type 2 is raw true colour and type 10 its run-length form. The descriptor byte is not looked at,
// so toggling the row order never changes the expected verdict.
bool tga_taken(const Bytes& f) {
  const int w = f[12] | f[13] << 8, h = f[14] | f[15] << 8;
  return w >= 1 && w <= 2048 && h >= 1 && h <= 2048 && (f[16] == 24 || f[16] == 32) && (f[2] == 2 || f[2] == 10);
}

// A BMP written here: 24 or 32 bits, BI_RGB, top-down when asked (negative height).
Bytes write_bmp(const Reference& img, int bits, bool top_down) {
  const std::size_t n = bits / 8;
  // Rows are padded to a multiple of four bytes: 7 pixels at 24 bits take 21 bytes and are stored
  // as 24. At 32 bits the rounding changes nothing.
  const std::size_t stride = (img.w * n + 3) & ~std::size_t{3};
  // The pixels follow a 14-byte file header and a 40-byte info header, hence 54. Starting from
  // zeros leaves the row padding and BI_RGB's compression value of 0 already in place.
  Bytes f(54 + stride * img.h, 0);
  f[0] = 'B', f[1] = 'M';
  put_le32(f, 2, static_cast<std::uint32_t>(f.size()));
  put_le32(f, 10, 54);
  put_le32(f, 14, 40);
  put_le32(f, 18, static_cast<std::uint32_t>(img.w));
  put_le32(f, 22, static_cast<std::uint32_t>(top_down ? -img.h : img.h));
  f[26] = 1;
  f[28] = static_cast<std::uint8_t>(bits);
  for (int y = 0; y < img.h; ++y) {
    // Without the top-down flag the bottom row comes first in the file, so in a picture 5 rows
    // high row 0 is written to stored row 4.
    const int stored = top_down ? y : img.h - 1 - y;
    for (int x = 0; x < img.w; ++x) {
      const std::uint8_t* px = &img.rgba[(std::size_t(y) * img.w + x) * 4];
      std::uint8_t* dst = &f[54 + stored * stride + x * n];
      // The file stores blue first, so red and blue change places on the way from RGBA.
      dst[0] = px[2], dst[1] = px[1], dst[2] = px[0];
      if (n == 4) dst[3] = px[3];
    }
  }
  return f;
}

// The files are made once for the whole suite and shared by its tests, which must therefore treat
// them as read-only. Names follow the pattern size, dash, variant, and the tests rebuild them from
// those parts.
class OutsideImages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(fixtures::work_dir("bmp-tga"));
    const std::string d = dir_->string() + "/";
    // At 24 bits these widths give every possible non-zero padding: 3 bytes for widths 7 and 3, 2
    // for width 2, and 1 for widths 1, 5 and 301.
    for (const char* size : {"7x5", "3x4", "1x1", "5x2", "2x9", "301x203"}) {
      const std::string s = size;
      const std::string rgb = d + s + "-rgb.png", rgba = d + s + "-rgba.png";
      ASSERT_TRUE(
          fixtures::run("convert -seed 11 -size " + s + " plasma:fractal -depth 8 -type TrueColor PNG24:" + rgb));
      // Alpha rises from 0.15 at the top left corner and stays below 0.95, so no texel is fully
      // clear or fully opaque. A reader that dropped alpha or set it to 255 would show up at once.
      ASSERT_TRUE(fixtures::run(
          "convert " + rgb + " -alpha set -channel A -fx '0.15+0.8*(i+2*j)/(w+2*h)' +channel -depth 8 PNG32:" + rgba));
      struct Variant {
        const char* name;
        std::string args;
      };
      // Each `args` string is joined directly to the output path. It therefore ends either in a
      // format prefix such as `BMP3:` or in a space, where the .tga extension picks the format.
      const Variant variants[] = {
          {"24.bmp", rgb + " -type TrueColor BMP3:"},
          {"32-bitfields.bmp", rgba + " -type TrueColorAlpha -define bmp:format=bmp4 BMP:"},
          {"pal8.bmp", rgb + " -type Palette -colors 16 BMP3:"},
          {"pal8-rle.bmp", rgb + " -type Palette -colors 16 -compress RLE BMP3:"},
          {"mono.bmp", rgb + " -monochrome BMP3:"},
          {"565.bmp", rgb + " -define bmp:subtype=RGB565 BMP:"},
          {"555.bmp", rgb + " -define bmp:subtype=RGB555 BMP:"},
          {"24.tga", rgb + " -compress None "},
          {"24-rle.tga", rgb + " -compress RLE "},
          {"32.tga", rgba + " -compress None "},
          {"32-rle.tga", rgba + " -compress RLE "},
          {"24-id.tga", rgb + " -set comment 'silk tie' -compress None "},
          {"grey.tga", rgb + " -type Grayscale -compress None "},
          {"grey-rle.tga", rgb + " -type Grayscale -compress RLE "},
          {"pal.tga", rgb + " -type Palette -colors 16 -compress None "},
          {"pal-rle.tga", rgb + " -type Palette -colors 16 -compress RLE "},
      };
      for (const Variant& v : variants) {
        const std::string out = d + s + "-" + v.name;
        ASSERT_TRUE(fixtures::run("convert " + v.args + out)) << out;
        // Reached only after the conversion succeeded, so the list names no file that failed to be
        // made.
        files().push_back(out);
      }
    }
  }
  // Frees only the path object. The folder stays on disk until the next `work_dir` call with the
  // same name clears it.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::vector<std::string>& files() {
    static std::vector<std::string> f;
    return f;
  }
  static std::filesystem::path* dir_;
};
std::filesystem::path* OutsideImages::dir_ = nullptr;

// Checks a file: taken variants decode to stb_image's pixels; the others are rejected.
void check_file(const std::string& what, const Bytes& f, bool is_bmp, int& taken, int& refused) {
  SCOPED_TRACE(what);
  // The expectation comes from the header bytes and not from the reader under test, so a reader
  // that wrongly refuses a file fails here instead of being counted as a refusal.
  const bool expect = is_bmp ? bmp_taken(f) : tga_taken(f);
  const auto got = is_bmp ? neckties::decode_bmp(f) : neckties::decode_tga(f);
  if (!expect) {
    ++refused;
    EXPECT_FALSE(got.has_value());
    return;
  }
  ++taken;
  // stb_image is asked only about files the readers should take, because it also decodes kinds
  // they refuse, such as palette images. The ASSERTs below leave just this function, and the
  // caller goes on with its next file.
  const Reference ref = stb_reference(f);
  ASSERT_TRUE(ref.ok);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(int(got->width), ref.w);
  EXPECT_EQ(int(got->height), ref.h);
  EXPECT_TRUE(fixtures::rgba(*got) == ref.rgba);
}

TEST_F(OutsideImages, ImageMagickFilesMatchStbImageOrAreRejected) {
  int taken = 0, refused = 0;
  std::map<std::string, int> kinds;
  for (const std::string& path : files()) {
    const Bytes f = fixtures::read_file(path);
    const bool is_bmp = path.ends_with(".bmp");
    check_file(path, f, is_bmp, taken, refused);
    // Descriptor bit 5 toggled: the same stored rows read the other way up (top-down
    // bitmaps are written by hand in the next test; ImageMagick writes only bottom-up ones).
    if (!is_bmp && f.size() > 18) {
      Bytes flipped = f;
      // Works on a copy, and the size check above guarantees that byte 17 exists. stb_image reads
      // the same changed bytes, so both sides must turn the picture over.
      flipped[17] ^= 0x20;
      check_file(path + " (bit 5 toggled)", flipped, false, taken, refused);
    }
  }
  // Six sizes in 16 variants give 42 BMP files and 54 TGA files, the latter checked twice: 150
  // checks in all. The two floors stop the test from passing when nearly everything falls on one
  // side.
  EXPECT_GE(taken, 50);
  EXPECT_GE(refused, 50);
}

TEST_F(OutsideImages, BitmapsWrittenHereTopDownAndThirtyTwoBit) {
  int taken = 0, refused = 0;
  for (const char* size : {"7x5", "3x4", "1x1", "5x2", "2x9", "301x203"}) {
    const Reference src = stb_reference(fixtures::read_file(*dir_ / (std::string(size) + "-rgba.png")));
    ASSERT_TRUE(src.ok);
    for (int bits : {24, 32})
      for (bool top_down : {false, true}) {
        const Bytes f = write_bmp(src, bits, top_down);
        check_file(std::string(size) + " bits " + std::to_string(bits) + (top_down ? " top-down" : ""), f, true, taken,
                   refused);
        // And the pixels are the source's: alpha kept at 32 bits, 255 at 24.
        const auto got = neckties::decode_bmp(f);
        ASSERT_TRUE(got.has_value());
        Bytes want = src.rgba;
        // A 24-bit file cannot carry the source's alpha, so every fourth byte of the expected
        // pixels becomes 255 before comparing.
        if (bits == 24)
          for (std::size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        EXPECT_TRUE(fixtures::rgba(*got) == want);
      }
  }
  // Six sizes, two depths and two row orders make 24 files, and each header must count as taken.
  EXPECT_EQ(taken, 24);
}

// Tiny files with distinct colours for orientation and padding, by hand.
TEST(Bmp, RowPaddingAndOrientation) {
  // 3 x 2, 24 bits: rows of 9 pixel bytes and 3 padding bytes.
  Bytes f(54 + 24, 0);
  f[0] = 'B', f[1] = 'M';
  put_le32(f, 10, 54);
  put_le32(f, 18, 3);
  put_le32(f, 22, 2);
  f[28] = 24;
  // The padding bytes are non-zero and differ from every pixel byte, so a reader that forgot to
  // skip them would put 0xEE or 0xDD into the picture.
  const std::uint8_t stored[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE},
                                      {10, 11, 12, 13, 14, 15, 16, 17, 18, 0xDD, 0xDD, 0xDD}};
  std::memcpy(&f[54], stored, 24);
  const Bytes first_row = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255};
  const Bytes second_row = {12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};
  auto bottom_up = neckties::decode_bmp(f);
  ASSERT_TRUE(bottom_up.has_value());
  // A positive height means the last stored row is the top of the picture, so the expected pixels
  // start with the second row.
  Bytes want = second_row;
  want.insert(want.end(), first_row.begin(), first_row.end());
  EXPECT_EQ(fixtures::rgba(*bottom_up), want);

  // Only the height's sign changes. The same stored bytes must now come out in file order.
  put_le32(f, 22, static_cast<std::uint32_t>(-2));
  auto top_down = neckties::decode_bmp(f);
  ASSERT_TRUE(top_down.has_value());
  want = first_row;
  want.insert(want.end(), second_row.begin(), second_row.end());
  EXPECT_EQ(fixtures::rgba(*top_down), want);

  // One byte short of the last row's padding.
  Bytes cut(f.begin(), f.end() - 1);
  // The missing byte holds no pixel, yet the file is still refused: the last row needs its full 12
  // bytes.
  EXPECT_FALSE(neckties::decode_bmp(cut).has_value());
}

TEST(Bmp, HeaderCases) {
  // A 1 x 2 picture at 32 bits needs exactly 8 pixel bytes, so moving the data offset from 54 to
  // 55 already leaves too few. The 0x40 filler also lands in header fields not set below, and the
  // plain case must be accepted despite it.
  Bytes base(54 + 8, 0x40);
  base[0] = 'B', base[1] = 'M';
  put_le32(base, 10, 54);
  put_le32(base, 18, 1);
  put_le32(base, 22, 2);
  // The depth's high byte has to be cleared by hand, or the filler would turn 32 into 0x4020.
  base[28] = 32, base[29] = 0;
  put_le32(base, 30, 0);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    neckties::ImageRejection why;  // None: accepted
  };
  using R = neckties::ImageRejection;
  // Each row changes one field of the accepted base file, so the reason given can come only from
  // that field. INT_MIN is listed because its positive counterpart does not fit in 32 bits.
  const Case cases[] = {
      {"plain", 30, 0, R::None},
      {"compression 3", 30, 3, R::UnsupportedBitmap},
      {"compression 1", 30, 1, R::UnsupportedBitmap},
      {"16 bits", 28, 16 | (std::uint32_t(0) << 8), R::UnsupportedBitmap},
      {"width 0", 18, 0, R::SizeOutOfRange},
      {"width -1", 18, 0xFFFFFFFFu, R::SizeOutOfRange},
      {"width 2049", 18, 2049, R::SizeOutOfRange},
      {"height 0", 22, 0, R::SizeOutOfRange},
      {"height -2049", 22, static_cast<std::uint32_t>(-2049), R::SizeOutOfRange},
      {"height INT_MIN", 22, 0x80000000u, R::SizeOutOfRange},
      {"data offset past the end", 10, 55, R::Truncated},
      {"data offset wraps", 10, 0xFFFFFFF0u, R::Truncated},
  };
  for (const Case& c : cases) {
    Bytes f = base;
    // The depth field is two bytes wide, and a four-byte write at 28 would run into the
    // compression field at 30.
    if (c.at == 28)
      f[28] = static_cast<std::uint8_t>(c.value);
    else
      put_le32(f, c.at, c.value);
    const neckties::ImageResult got = neckties::decode_bmp(f);
    EXPECT_EQ(got.has_value(), c.why == R::None) << c.what;
    EXPECT_EQ(got.rejection(), c.why) << c.what;
  }
  // One byte less than the two headers together.
  EXPECT_EQ(neckties::decode_bmp(Bytes(base.begin(), base.begin() + 53)).rejection(), R::TooShort);
  Bytes not_bm = base;
  not_bm[1] = 'A';
  EXPECT_EQ(neckties::decode_bmp(not_bm).rejection(), R::BadSignature);
}

// Builds the 18 header bytes plus an id field, and callers append the pixels. Sizes are stored low
// byte first, so a width of 2049 becomes 01 08. The id length must fit in one byte.
Bytes tga_header(int type, int w, int h, int depth, int descriptor, int id_length = 0) {
  Bytes f(18 + id_length, 0);
  f[0] = static_cast<std::uint8_t>(id_length);
  f[2] = static_cast<std::uint8_t>(type);
  f[12] = static_cast<std::uint8_t>(w), f[13] = static_cast<std::uint8_t>(w >> 8);
  f[14] = static_cast<std::uint8_t>(h), f[15] = static_cast<std::uint8_t>(h >> 8);
  f[16] = static_cast<std::uint8_t>(depth);
  f[17] = static_cast<std::uint8_t>(descriptor);
  for (int i = 0; i < id_length; ++i) f[18 + i] = 0xA5;
  return f;
}

TEST(Tga, RunOf128StopsAtTheLastTexel) {
  // 3 x 3 = 9 texels: one raw pixel, then a run of 128 that may fill only 8.
  Bytes f = tga_header(10, 3, 3, 24, 0x20);
  // A packet byte holds the count minus one, with the top bit marking a run: 0x00 is one raw pixel
  // and 0xFF is a run of 128.
  f.insert(f.end(), {0x00, 1, 2, 3, 0xFF, 7, 8, 9});
  const auto got = neckties::decode_tga(f);
  ASSERT_TRUE(got.has_value());
  Bytes want = {3, 2, 1, 255};
  for (int i = 0; i < 8; ++i) want.insert(want.end(), {9, 8, 7, 255});
  EXPECT_EQ(fixtures::rgba(*got), want);
  EXPECT_TRUE(stb_reference(f).rgba == want);

  // A raw packet of 128 that runs past the last texel: its remaining pixels are read but not
  // written.
  Bytes raw = tga_header(10, 2, 1, 24, 0x20);
  raw.push_back(0x7F);
  for (int i = 0; i < 128; ++i) raw.insert(raw.end(), {std::uint8_t(i), 0, 0});
  const auto r = neckties::decode_tga(raw);
  ASSERT_TRUE(r.has_value());
  // Pixel i of the packet has blue i, so the two texels kept are blue 0 and blue 1.
  EXPECT_EQ(fixtures::rgba(*r), (Bytes{0, 0, 0, 255, 0, 0, 1, 255}));
  // ... but they must all be in the file.
  raw.pop_back();
  EXPECT_FALSE(neckties::decode_tga(raw).has_value());
}

TEST(Tga, TruncatedOrShortRunLengthDataIsRejected) {
  Bytes f = tga_header(10, 4, 2, 32, 0x20);
  // 0x83 is a run of 4, which fills half of the 8 texels.
  f.insert(f.end(), {0x83, 1, 2, 3, 4});  // 4 texels, then the data ends
  EXPECT_EQ(neckties::decode_tga(f).rejection(), neckties::ImageRejection::Truncated);
  f.insert(f.end(), {0x83, 5, 6, 7});  // run pixel cut short
  EXPECT_FALSE(neckties::decode_tga(f).has_value());
  // This byte completes the second run's pixel, and 4 + 4 texels fill the picture exactly.
  f.push_back(8);
  EXPECT_TRUE(neckties::decode_tga(f).has_value());
}

TEST(Tga, OrientationBitAndIdField) {
  // 1 x 2: stored first row red, second blue.
  for (int descriptor : {0x00, 0x20, 0x30, 0x10}) {
    // If the 5 id bytes were not skipped, their 0xA5 filler would be read as colour.
    Bytes f = tga_header(2, 1, 2, 24, descriptor, 5);
    f.insert(f.end(), {0, 0, 255, 255, 0, 0});
    const auto got = neckties::decode_tga(f);
    ASSERT_TRUE(got.has_value());
    const Bytes red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    Bytes want = (descriptor & 0x20) ? red : blue;
    const Bytes& second = (descriptor & 0x20) ? blue : red;
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(fixtures::rgba(*got), want) << descriptor;
  }
}

TEST(Tga, HeaderCases) {
  struct Case {
    const char* what;
    int type, w, h, depth;
    neckties::ImageRejection why;  // None: accepted
  };
  using R = neckties::ImageRejection;
  const Case cases[] = {
      {"raw 24", 2, 2, 2, 24, R::None},
      {"raw 32", 2, 2, 2, 32, R::None},
      {"grey", 3, 2, 2, 24, R::UnsupportedImageType},
      {"colour-mapped", 1, 2, 2, 24, R::UnsupportedImageType},
      {"rle grey", 11, 2, 2, 24, R::UnsupportedImageType},
      {"16 bits", 2, 2, 2, 16, R::UnsupportedPixelDepth},
      {"8 bits", 2, 2, 2, 8, R::UnsupportedPixelDepth},
      {"width 0", 2, 0, 2, 24, R::SizeOutOfRange},
      {"height 0", 2, 2, 0, 24, R::SizeOutOfRange},
      {"width 2049", 2, 2049, 1, 24, R::SizeOutOfRange},
      {"2048 wide", 2, 2048, 1, 24, R::None},
  };
  for (const Case& c : cases) {
    Bytes f = tga_header(c.type, c.w, c.h, c.depth, 0);
    // Four bytes a texel is enough for every depth listed. At 24 bits it leaves bytes over after
    // the pixels, which must not cause a refusal.
    f.resize(f.size() + std::size_t(c.w) * c.h * 4, 0x33);
    const neckties::ImageResult got = neckties::decode_tga(f);
    EXPECT_EQ(got.has_value(), c.why == R::None) << c.what;
    EXPECT_EQ(got.rejection(), c.why) << c.what;
  }
  EXPECT_EQ(neckties::decode_tga(Bytes(17, 0)).rejection(), R::TooShort);
  // Raw data one byte short.
  Bytes f = tga_header(2, 3, 3, 24, 0);
  // Nine texels of 3 bytes need 27 bytes, so 26 are too few and the byte added below makes the
  // file valid.
  f.resize(f.size() + 26, 1);
  EXPECT_FALSE(neckties::decode_tga(f).has_value());
  f.push_back(1);
  EXPECT_TRUE(neckties::decode_tga(f).has_value());
}

TEST_F(OutsideImages, EveryPrefixOfAFileFailsCleanly) {
  for (const char* name : {"7x5-24.bmp", "7x5-24.tga", "7x5-24-rle.tga", "7x5-32-rle.tga"}) {
    const Bytes f = fixtures::read_file(*dir_ / name);
    const bool is_bmp = std::string(name).ends_with(".bmp");
    const auto full = is_bmp ? neckties::decode_bmp(f) : neckties::decode_tga(f);
    ASSERT_TRUE(full.has_value()) << name;
    // Keeps the shortest prefix that decodes. It starts at the full size, so the check after the
    // loop also holds when no prefix is accepted.
    std::size_t first_ok = f.size();
    for (std::size_t n = 0; n < f.size(); ++n) {
      const std::span<const std::uint8_t> prefix(f.data(), n);
      const auto got = is_bmp ? neckties::decode_bmp(prefix) : neckties::decode_tga(prefix);
      if (got) {
        first_ok = std::min(first_ok, n);
        EXPECT_TRUE(fixtures::rgba(*got) == fixtures::rgba(*full)) << name << " " << n;
      }
    }
    // Only a trailer after the pixel data may be missing.
    EXPECT_GT(first_ok, f.size() - 30) << name;
  }
}

// Every row width from 1 to 19 texels (the readers convert rows in blocks of four or sixteen
// pixels and finish one at a time), one and three rows, both orientations, against the pixels
// written; and one picture of more than 4 MiB, whose texels are streamed past the caches, with
// rows that start at every offset within 16 bytes.
TEST(BmpTga, EveryNarrowWidthMatchesThePixelsWritten) {
  std::uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so every run tests the same pixels. Bits 16
  // to 23 are used because the lowest bits of such a generator repeat after short periods.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, std::uint8_t(seed >> 16); };
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w < 20; ++w)
    for (int h : {1, 3}) sizes.emplace_back(w, h);
  // 1031 x 1024 x 4 is 4,222,976 bytes, just above 4 MiB (4,194,304). A 24-bit TGA row takes 3093
  // bytes, which is 5 more than a multiple of 16, so successive rows step through all 16 offsets.
  sizes.emplace_back(1031, 1024);
  for (auto [w, h] : sizes)
    for (int n : {3, 4})
      for (bool top_down : {false, true}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << 8 * n << " bits top_down " << top_down);
        Reference img;
        img.w = w, img.h = h;
        for (int i = 0; i < w * h; ++i) {
          const std::uint8_t r = next(), g = next(), b = next(), a = n == 4 ? next() : 255;
          img.rgba.insert(img.rgba.end(), {r, g, b, a});
        }
        const auto bmp = neckties::decode_bmp(write_bmp(img, 8 * n, top_down));
        ASSERT_TRUE(bmp.has_value());
        EXPECT_TRUE(fixtures::rgba(*bmp) == img.rgba);

        // The same texels as a raw TGA, and as a run-length one whose packets (raw and runs
        // of varied lengths) cross row ends; the image is what the packets say.
        Bytes raw = tga_header(2, w, h, 8 * n, top_down ? 0x20 : 0x00);
        Bytes rle = tga_header(10, w, h, 8 * n, top_down ? 0x20 : 0x00);
        Reference packed;
        packed.w = w, packed.h = h;
        for (int y = 0; y < h; ++y) {
          // Picks the image row that comes y-th in the file: for three rows stored bottom-up the
          // order is 2, 1, 0.
          const int stored_row = top_down ? y : h - 1 - y;
          for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = &img.rgba[(std::size_t(stored_row) * w + x) * 4];
            raw.insert(raw.end(), {px[2], px[1], px[0]});
            if (n == 4) raw.push_back(px[3]);
          }
        }
        std::vector<Bytes> stored;  // texels in stored order
        for (int done = 0, k = 0; done < w * h; ++k) {
          // The lengths cycle through 1, 6, 2, 7, 3, 8, 4, 9, 5, and the minimum cuts the last
          // packet so that the texels add up to exactly w * h.
          const int count = std::min(w * h - done, 1 + (k * 5) % 9);
          // Packets 1, 4, 7 and so on are runs, the others raw. Packet 1 is a run of 6 and gets
          // the byte 0x85.
          const bool run = k % 3 == 1;
          rle.push_back(std::uint8_t((run ? 0x80 : 0) | (count - 1)));
          // A run writes one pixel to the file and `count` texels to `stored`; a raw packet writes
          // `count` pixels and stores each once.
          for (int i = 0; i < (run ? 1 : count); ++i) {
            const std::uint8_t b = next(), g = next(), r = next(), a = n == 4 ? next() : 255;
            rle.insert(rle.end(), {b, g, r});
            if (n == 4) rle.push_back(a);
            for (int j = 0; j < (run ? count : 1); ++j) stored.push_back({r, g, b, a});
          }
          done += count;
        }
        packed.rgba.resize(std::size_t(w) * h * 4);
        for (int i = 0; i < w * h; ++i) {
          // Turns a position in the file into an image row. With w = 5 and h = 3, texel 12 lies in
          // stored row 2, column 2, which is image row 0 when the file is bottom-up.
          const int y = top_down ? i / w : h - 1 - i / w;
          std::memcpy(&packed.rgba[(std::size_t(y) * w + i % w) * 4], stored[i].data(), 4);
        }
        const auto tga_raw = neckties::decode_tga(raw);
        ASSERT_TRUE(tga_raw.has_value());
        EXPECT_TRUE(fixtures::rgba(*tga_raw) == img.rgba);
        const auto tga_rle = neckties::decode_tga(rle);
        ASSERT_TRUE(tga_rle.has_value());
        // The packets carry freshly drawn colours, so this result is compared with `packed` and
        // not with `img`.
        EXPECT_TRUE(fixtures::rgba(*tga_rle) == packed.rgba);
      }
}

}  // namespace
