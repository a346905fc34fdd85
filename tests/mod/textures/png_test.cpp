// The PNG reader against libpng's own raw decoding of the PNG test suites, and against small
// files built by hand for the corner cases.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <random>

#include "fuzz/common/zlib_inflate.h"
#include "mod/src/textures/png.h"
#include "tests/mod/textures/fixtures.h"

using fixtures::Bytes;
using neckties::decode_png;

namespace {

// Read position in a file held in memory, handed to libpng as its I/O pointer. The bytes are not
// copied, so they must outlive the read.
struct MemoryReader {
  const Bytes* bytes;
  std::size_t pos = 0;
};

// A libpng read callback has to deliver exactly n bytes or raise an error. png_error does not
// return: it jumps back to the setjmp in libpng_expectation, so the copy below runs only when all
// n bytes are there.
void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->pos + n > r->bytes->size()) png_error(png, "read past end");
  std::memcpy(out, r->bytes->data() + r->pos, n);
  r->pos += n;
}

// What our reader must give for a file, from libpng's header and raw rows: no gamma, no
// transparency, no expansion by libpng; the samples are expanded to RGBA here, palette indices
// past the palette as opaque white, tRNS ignored.
struct Expected {
  // Set only at the very end, so an error raised by libpng at any point leaves it false.
  bool libpng_ok = false;
  // Decided from the header alone. When it is false the rows are not read and rgba stays empty.
  bool accept = false;
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};

// Builds the reference result in two stages: the header decides whether our reader should accept
// the file, then, for accepted files only, the raw rows are expanded to RGBA.
Expected libpng_expectation(const Bytes& file) {
  Expected e;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&file};
  // Declared before setjmp, so an error jump stays inside its scope and its destructor still runs
  // on return.
  std::vector<png_byte> row;
  // setjmp returns 0 at first and the reading goes on below; a libpng error comes back here with a
  // nonzero value. It has to be in place before the first call that can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    e.libpng_ok = false;
    return e;
  }
  png_set_read_fn(png, &reader, read_from_memory);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colour = png_get_color_type(png, info);
  const int interlace = png_get_interlace_type(png, info);
  e.width = w;
  e.height = h;
  // The limits decode_png is held to: 8 bits a sample, no interlacing, sides from 1 to 2048, and
  // the five colour types of the PNG standard.
  e.accept = depth == 8 && interlace == PNG_INTERLACE_NONE && w >= 1 && w <= 2048 && h >= 1 && h <= 2048 &&
             (colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6);
  // The loop below counts on one byte a sample and on rows coming in one pass, which holds only
  // for files that pass this test.
  if (e.accept) {
    png_colorp palette = nullptr;
    int palette_count = 0;
    // The palette stays libpng's own memory, so it may be used only until png_destroy_read_struct.
    if (colour == 3) png_get_PLTE(png, info, &palette, &palette_count);
    row.resize(png_get_rowbytes(png, info));
    e.rgba.reserve(std::size_t{w} * h * 4);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (png_uint_32 x = 0; x < w; ++x) {
        // Starting from opaque white gives grey and RGB pixels their alpha of 255 and leaves a
        // palette index past the end white, since that case writes nothing.
        std::uint8_t px[4] = {255, 255, 255, 255};
        switch (colour) {
          case 0:
            px[0] = px[1] = px[2] = row[x];
            break;
          case 2:
            std::memcpy(px, &row[3 * x], 3);
            break;
          case 3:
            if (row[x] < palette_count) {
              px[0] = palette[row[x]].red;
              px[1] = palette[row[x]].green;
              px[2] = palette[row[x]].blue;
            }
            break;
          case 4:
            px[0] = px[1] = px[2] = row[2 * x];
            px[3] = row[2 * x + 1];
            break;
          case 6:
            std::memcpy(px, &row[4 * x], 4);
            break;
        }
        e.rgba.insert(e.rgba.end(), px, px + 4);
      }
    }
  }
  e.libpng_ok = true;
  png_destroy_read_struct(&png, &info, nullptr);
  return e;
}

// Walks the suite folders and holds decode_png to libpng in both directions: the same size and
// pixels where the header is within the limits, no image where it is not.
TEST(PngSuite, EveryEightBitImageMatchesLibpngAndEveryOtherIsRejected) {
  const std::filesystem::path root = std::filesystem::path(KORVEX_SOURCE_DIR) / "tests" / "data" / "png";
  int accepted = 0;
  int rejected = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
    const Bytes file = fixtures::read_file(entry.path());
    const Expected e = libpng_expectation(file);
    // The folder must hold only .png files that libpng can read; a damaged one stops the test here
    // instead of counting as a rejection.
    ASSERT_TRUE(e.libpng_ok) << entry.path();
    const auto image = decode_png(file);
    SCOPED_TRACE(entry.path().string());
    if (e.accept) {
      ++accepted;
      ASSERT_TRUE(image.has_value());
      EXPECT_EQ(image->width, e.width);
      EXPECT_EQ(image->height, e.height);
      EXPECT_TRUE(fixtures::rgba(*image) == e.rgba);
    } else {
      ++rejected;
      EXPECT_FALSE(image.has_value());
    }
  }
  // Both suites are there: 8-bit files of each colour type, and the other depths and Adam7.
  EXPECT_GE(accepted, 40);
  // Lower bounds rather than exact counts. Without them the test would pass on a folder with few
  // or no images in it.
  EXPECT_GE(rejected, 80);
}

// A small RGBA image with distinct, varied bytes.
Bytes varied_pixels(std::uint32_t w, std::uint32_t h, int bpp, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so a failing case gives the same
  // bytes on every run.
  std::mt19937 rng(seed);
  Bytes px(std::size_t{w} * h * bpp);
  // A steady step of 37 plus a random jump of 0 to 4 times 51, kept to one byte. With a draw of 3,
  // byte 2 is 74 + 153 = 227.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37 + (rng() % 5) * 51) & 0xFF);
  return px;
}

// Works out the expected RGBA straight from the unfiltered samples, without either decoder. Grey
// with alpha {9, 128} becomes {9, 9, 9, 128}. px must hold whole pixels, as each step reads all
// bytes of one.
Bytes expand(const Bytes& px, int colour) {
  Bytes out;
  const int bpp = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
  for (std::size_t i = 0; i < px.size(); i += bpp) {
    switch (colour) {
      case 0:
        out.insert(out.end(), {px[i], px[i], px[i], 255});
        break;
      case 2:
        out.insert(out.end(), {px[i], px[i + 1], px[i + 2], 255});
        break;
      case 4:
        out.insert(out.end(), {px[i], px[i], px[i], px[i + 1]});
        break;
      default:
        out.insert(out.end(), {px[i], px[i + 1], px[i + 2], px[i + 3]});
        break;
    }
  }
  return out;
}

TEST(PngFilters, EveryFilterOnEveryDirectColourTypeRoundTrips) {
  struct Case {
    int colour, bpp;
  };
  for (Case c : {Case{0, 1}, Case{2, 3}, Case{4, 2}, Case{6, 4}}) {
    // Widths below, at and past the row loops' blocks of 4, 8 and 16 pixels.
    for (std::uint32_t w : {1u, 2u, 5u, 17u, 33u, 70u}) {
      // More rows than the nine filters of the longest list below, so there is a row for each
      // entry.
      const std::uint32_t h = 11;
      const Bytes px = varied_pixels(w, h, c.bpp, w * 7 + c.colour);
      // Each filter alone, all five mixed row by row (every filter then meets every other
      // filter's row above it), and runs of Average or Paeth rows of every length from 1 to 3.
      for (std::vector<int> filters : {std::vector<int>{0},
                                       {1},
                                       {2},
                                       {3},
                                       {4},
                                       {4, 3, 2, 1, 0, 3, 4},
                                       {3, 3, 0, 3, 3, 3, 1},
                                       {4, 4, 2, 4, 4, 4, 3, 3, 4}}) {
        const Bytes file = fixtures::png_file(
            {fixtures::ihdr(w, h, 8, static_cast<std::uint8_t>(c.colour)),
             fixtures::chunk("IDAT", fixtures::zlib(fixtures::filter_rows(px, w, h, c.bpp, filters))),
             fixtures::chunk("IEND", {})});
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " width " << w << " filter " << filters[0] << " of "
                                        << filters.size());
        const auto image = decode_png(file);
        ASSERT_TRUE(image.has_value());
        // The file was filtered from px, so equality shows that decoding undid every filter and
        // then expanded the samples correctly.
        EXPECT_TRUE(fixtures::rgba(*image) == expand(px, c.colour));
        // The hand-made file is sound: libpng reads the same pixels.
        EXPECT_TRUE(libpng_expectation(file).rgba == expand(px, c.colour));
      }
    }
  }
}

// Builds an indexed PNG with one PLTE chunk for each entry of plte, which lets a test split the
// palette. indices must hold at least w * h values.
Bytes palette_file(std::uint32_t w, std::uint32_t h, const Bytes& indices, std::initializer_list<Bytes> plte) {
  Bytes raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    // Row y is the slice from y * w up to (y + 1) * w, placed after its filter byte 0.
    raw.insert(raw.end(), indices.begin() + y * w, indices.begin() + (y + 1) * w);
  }
  // Gives the signature and IHDR only; the remaining chunks are appended in file order, palette
  // before image data.
  Bytes file = fixtures::png_file({fixtures::ihdr(w, h, 8, 3)});
  for (const Bytes& p : plte) {
    const Bytes c = fixtures::chunk("PLTE", p);
    file.insert(file.end(), c.begin(), c.end());
  }
  for (const Bytes& c : {fixtures::chunk("IDAT", fixtures::zlib(raw)), fixtures::chunk("IEND", {})})
    file.insert(file.end(), c.begin(), c.end());
  return file;
}

TEST(PngPalette, IndexPastThePaletteIsOpaqueWhite) {
  // Twelve bytes make four entries, 0 to 3, so index 7 lies past the end.
  const auto image = palette_file(1, 1, {7}, {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
  const auto decoded = decode_png(image);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(fixtures::rgba(*decoded), (Bytes{255, 255, 255, 255}));
}

TEST(PngPalette, TwoPaletteChunksAreJoinedInOrder) {
  // The two chunks hold 6 and 7 bytes. Joined they are 13 bytes, that is four whole entries; the
  // odd byte 99 makes no colour. Index 2 is the first entry of the second chunk, 30, 31, 32.
  const auto decoded =
      decode_png(palette_file(4, 1, {0, 1, 2, 3}, {Bytes{10, 11, 12, 20, 21, 22}, Bytes{30, 31, 32, 40, 41, 42, 99}}));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(fixtures::rgba(*decoded), (Bytes{10, 11, 12, 255, 20, 21, 22, 255, 30, 31, 32, 255, 40, 41, 42, 255}));
}

TEST(PngPalette, TransparencyChunkIsIgnored) {
  Bytes file = palette_file(2, 1, {0, 1}, {Bytes{10, 11, 12, 20, 21, 22}});
  // tRNS after PLTE, before IDAT.
  const Bytes trns = fixtures::chunk("tRNS", Bytes{0, 128});
  // Offset 51: the signature (8), the whole IHDR chunk (25), then PLTE with 12 bytes of length,
  // type and CRC around its 6 bytes of data. If honoured, the tRNS put there would give alphas of
  // 0 and 128.
  const std::size_t at = 8 + 25 + 12 + 6;
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), trns.begin(), trns.end());
  const auto decoded = decode_png(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(fixtures::rgba(*decoded), (Bytes{10, 11, 12, 255, 20, 21, 22, 255}));
}

// An RGB file with every row filtered by Sub. Tests cut it by offset and count on its layout: 8
// bytes of signature, 25 of IHDR, one IDAT chunk, and 12 of IEND at the end.
Bytes rgb_file(std::uint32_t w, std::uint32_t h, int level = 6) {
  const Bytes px = varied_pixels(w, h, 3, 99);
  const std::vector<int> filters{1};
  return fixtures::png_file(
      {fixtures::ihdr(w, h, 8, 2),
       fixtures::chunk("IDAT", fixtures::zlib(fixtures::filter_rows(px, w, h, 3, filters), level)),
       fixtures::chunk("IEND", {})});
}

// Each side is tried at both ends of its range and one step outside, with the other side valid, so
// a refusal is down to one side alone.
TEST(PngLimits, SidesFromOneTo2048AreAccepted) {
  struct Case {
    std::uint32_t w, h;
    bool ok;
  };
  for (Case c : {Case{2048, 2048, true}, Case{1, 1, true}, Case{2049, 1, false}, Case{1, 2049, false},
                 Case{0, 1, false}, Case{1, 0, false}}) {
    // Zero-sized rows still need an inflatable stream; build from a 1x1 body when a side is 0.
    const Bytes px = varied_pixels(c.w ? c.w : 1, c.h ? c.h : 1, 3, 5);
    const std::vector<int> f{0};
    const Bytes file = fixtures::png_file(
        {fixtures::ihdr(c.w, c.h, 8, 2),
         fixtures::chunk("IDAT", fixtures::zlib(fixtures::filter_rows(px, c.w ? c.w : 1, c.h ? c.h : 1, 3, f), 1)),
         fixtures::chunk("IEND", {})});
    const auto decoded = decode_png(file);
    EXPECT_EQ(decoded.has_value(), c.ok) << c.w << "x" << c.h;
    if (decoded) {
      EXPECT_EQ(decoded->width, c.w);
      // Four bytes a pixel and no row padding: 2048x2048 gives 16,777,216 bytes.
      EXPECT_EQ(decoded->pixels.size(), std::size_t{c.w} * c.h * 4);
    }
  }
}

TEST(PngWalk, CrcsAreNotCheckedAndAMissingLastCrcStillDecodes) {
  const Bytes good = rgb_file(9, 7);
  const auto expected = decode_png(good);
  ASSERT_TRUE(expected.has_value());

  Bytes bad_crcs = good;
  // Every chunk's CRC inverted.
  for (std::size_t p = 8; p + 12 <= bad_crcs.size();) {
    const std::uint32_t len =
        std::uint32_t(bad_crcs[p]) << 24 | bad_crcs[p + 1] << 16 | bad_crcs[p + 2] << 8 | bad_crcs[p + 3];
    for (std::size_t i = 0; i < 4; ++i) bad_crcs[p + 8 + len + i] ^= 0xFF;
    p += 12 + len;
  }
  const auto a = decode_png(bad_crcs);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(fixtures::rgba(*a) == fixtures::rgba(*expected));

  // The last four bytes are IEND's CRC; its length and type are still there.
  const Bytes no_last_crc(good.begin(), good.end() - 4);
  const auto b = decode_png(no_last_crc);
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(fixtures::rgba(*b) == fixtures::rgba(*expected));
}

TEST(PngWalk, ImageDataSplitOverManyChunksAndUnknownChunksBetween) {
  const std::uint32_t w = 40, h = 30;
  const Bytes px = varied_pixels(w, h, 4, 3);
  const std::vector<int> f{4, 1, 3};
  const Bytes z = fixtures::zlib(fixtures::filter_rows(px, w, h, 4, f));
  Bytes file = fixtures::png_file({fixtures::ihdr(w, h, 8, 6), fixtures::chunk("tEXt", Bytes{'a', 0, 'b'})});
  // Cuts the stream into pieces of 7 bytes, each followed by an empty IDAT and an unknown chunk.
  // The reader must join the pieces in order, and neither an empty IDAT nor a foreign chunk may
  // end the image data.
  for (std::size_t i = 0; i < z.size(); i += 7) {
    const Bytes part(z.begin() + i, z.begin() + std::min(z.size(), i + 7));
    for (const Bytes& c :
         {fixtures::chunk("IDAT", part), fixtures::chunk("IDAT", {}), fixtures::chunk("zzZz", Bytes{1, 2})})
      file.insert(file.end(), c.begin(), c.end());
  }
  const Bytes end = fixtures::chunk("IEND", {});
  file.insert(file.end(), end.begin(), end.end());
  const auto decoded = decode_png(file);
  ASSERT_TRUE(decoded.has_value());
  // Colour type 6 is already RGBA, so the source pixels can be compared without expand.
  EXPECT_TRUE(fixtures::rgba(*decoded) == px);
}

TEST(PngWalk, RejectedVariants) {
  const std::uint32_t w = 3, h = 2;
  const Bytes px = varied_pixels(w, h, 3, 1);
  const std::vector<int> none{0};
  // Two rows of 1 + 9 bytes, 20 in all. The variants below change these rows before they are
  // compressed, so their zlib streams stay valid and only the rows are wrong.
  const Bytes raw = fixtures::filter_rows(px, w, h, 3, none);
  Bytes bad_filter = raw;
  // Filter types run from 0 to 4, so 5 on the first row is the smallest invalid one.
  bad_filter[0] = 5;
  Bytes extra = raw;
  extra.insert(extra.end(), {1, 2, 3, 4, 5});
  const Bytes short_raw(raw.begin(), raw.end() - 1);
  auto file = [&](Bytes hdr, const Bytes& data) {
    return fixtures::png_file({hdr, fixtures::chunk("IDAT", fixtures::zlib(data)), fixtures::chunk("IEND", {})});
  };
  const Bytes plain = file(fixtures::ihdr(w, h, 8, 2), raw);
  Bytes corrupt = plain;
  // Offset 43: signature (8), IHDR (25), IDAT's length and type (8), then the 2-byte zlib header.
  // The flipped bits are in the first byte of the deflate data.
  corrupt[8 + 25 + 8 + 2] ^= 0x55;  // inside the deflate data
  Bytes not_png = file(fixtures::ihdr(w, h, 8, 2), raw);
  not_png[1] = 'Q';
  Bytes huge_length = file(fixtures::ihdr(w, h, 8, 2), raw);
  // IHDR's chunk claims 0xFFFFFFF0 bytes: the walk stops before the image data.
  huge_length[8] = 0xFF, huge_length[9] = 0xFF, huge_length[10] = 0xFF, huge_length[11] = 0xF0;

  using R = neckties::ImageRejection;
  struct Case {
    const char* what;
    Bytes bytes;
    R why;  // None: accepted
  };
  // Each file differs from the plain one in one respect, so the reason given can be tied to it.
  // The 32-byte case is one byte short of the signature and IHDR chunk, 8 + 25 = 33.
  const Case cases[] = {
      {"plain", file(fixtures::ihdr(w, h, 8, 2), raw), R::None},
      {"extra inflated bytes are ignored", file(fixtures::ihdr(w, h, 8, 2), extra), R::None},
      {"one inflated byte short", file(fixtures::ihdr(w, h, 8, 2), short_raw), R::ImageDataShort},
      {"filter byte 5", file(fixtures::ihdr(w, h, 8, 2), bad_filter), R::BadFilter},
      {"corrupt deflate data", corrupt, R::CorruptImageData},
      {"interlaced", file(fixtures::ihdr(w, h, 8, 2, 1), raw), R::Interlaced},
      {"depth 16", file(fixtures::ihdr(w, h, 16, 2), raw), R::UnsupportedDepth},
      {"depth 4", file(fixtures::ihdr(w, h, 4, 2), raw), R::UnsupportedDepth},
      {"colour type 1", file(fixtures::ihdr(w, h, 8, 1), raw), R::UnsupportedColourType},
      {"colour type 5", file(fixtures::ihdr(w, h, 8, 5), raw), R::UnsupportedColourType},
      {"colour type 7", file(fixtures::ihdr(w, h, 8, 7), raw), R::UnsupportedColourType},
      {"width 0", file(fixtures::ihdr(0, h, 8, 2), raw), R::SizeOutOfRange},
      {"no header",
       fixtures::png_file({fixtures::chunk("IDAT", fixtures::zlib(raw)), fixtures::chunk("IEND", {}),
                           fixtures::chunk("zzzz", Bytes(20, 0))}),
       R::NoHeader},
      {"no image data", fixtures::png_file({fixtures::ihdr(w, h, 8, 2), fixtures::chunk("IEND", {})}), R::NoImageData},
      {"signature wrong", not_png, R::BadSignature},
      {"chunk length past the file", huge_length, R::NoHeader},
      {"32 bytes", Bytes(plain.begin(), plain.begin() + 32), R::TooShort},
  };
  for (const Case& c : cases) {
    const neckties::ImageResult got = decode_png(c.bytes);
    // An image and a reason exclude each other: has_value() must be true exactly when rejection()
    // is None.
    EXPECT_EQ(got.has_value(), c.why == R::None) << c.what;
    EXPECT_EQ(got.rejection(), c.why) << c.what;
  }
}

TEST(PngWalk, ImageDataAfterIendIsNotRead) {
  const Bytes good = rgb_file(4, 4);
  // Move IEND before IDAT: the walk stops at IEND and finds no image data.
  const std::size_t idat_at = 8 + 25;
  // The whole IDAT chunk, from offset 33 up to the 12 bytes of IEND. It goes back in unchanged, so
  // only the order of the chunks can cause the refusal.
  const Bytes idat(good.begin() + idat_at, good.end() - 12);
  Bytes file(good.begin(), good.begin() + idat_at);
  const Bytes iend = fixtures::chunk("IEND", {});
  file.insert(file.end(), iend.begin(), iend.end());
  file.insert(file.end(), idat.begin(), idat.end());
  EXPECT_FALSE(decode_png(file).has_value());
}

TEST(PngTruncation, EveryPrefixFailsCleanlyUntilTheImageDataIsWhole) {
  // Level 0 keeps the rows in stored blocks and level 9 compresses them, so the cuts fall inside
  // both kinds of deflate data.
  for (int level : {0, 9}) {
    const Bytes good = rgb_file(13, 9, level);
    const auto full = decode_png(good);
    ASSERT_TRUE(full.has_value());
    const std::size_t idat_end = good.size() - 12;  // one IDAT, then IEND
    for (std::size_t n = 0; n < good.size(); ++n) {
      const Bytes prefix(good.begin(), good.begin() + n);
      const auto got = decode_png(prefix);
      // idat_end includes the CRC of IDAT, so a prefix that lacks only part of that CRC must fail
      // as well. Past this point a prefix may decode or not, but if it does, the pixels must be
      // those of the full file.
      if (n < idat_end) {
        EXPECT_FALSE(got.has_value()) << n;
      } else if (got) {
        EXPECT_TRUE(fixtures::rgba(*got) == fixtures::rgba(*full)) << n;
      }
    }
  }
}

// The image data's zlib stream in the shapes that tell inflates apart, each decoded with the
// reader's own inflate and with zlib's: the same pixels or the same reason.
TEST(PngInflate, TheStreamMustBeWholeAndAgreesWithZlib) {
  using R = neckties::ImageRejection;
  const std::uint32_t w = 5, h = 4;
  const Bytes px = varied_pixels(w, h, 3, 5);
  const std::vector<int> f{1, 4, 3, 2};
  // Four rows of 1 filter byte and 15 sample bytes each.
  const Bytes raw = fixtures::filter_rows(px, w, h, 3, f);  // 64 bytes of rows
  Bytes want;
  for (std::size_t i = 0; i < px.size(); i += 3) want.insert(want.end(), {px[i], px[i + 1], px[i + 2], 255});
  // Appends n bytes of value v after the last row, so the stream inflates to 64 + n bytes.
  auto with_extra = [&](std::size_t n, std::uint8_t v) {
    Bytes b = raw;
    b.insert(b.end(), n, v);
    return b;
  };
  const Bytes z = fixtures::zlib(raw);
  Bytes bad_adler = z;
  // The stream ends with its Adler-32 checksum, so this spoils the checksum and leaves the deflate
  // data intact.
  bad_adler.back() ^= 1;
  Bytes dictionary = z;  // FDICT set, FCHECK kept valid
  // Sets FDICT, bit 5, and clears the five FCHECK bits below it, keeping the level bits on top.
  dictionary[1] = static_cast<std::uint8_t>((dictionary[1] | 0x20) & 0xE0);
  // The two header bytes, read as one big-endian number, must be a multiple of 31; otherwise the
  // stream would be refused for its header and not for the dictionary. From 0x78 0x9C the line
  // above leaves 0x78A0 = 30880, remainder 4, so 27 is added: 0x78BB = 30907 = 31 * 997. The outer
  // % 31 adds nothing when the remainder is already 0.
  dictionary[1] = static_cast<std::uint8_t>(dictionary[1] + (31 - ((dictionary[0] << 8 | dictionary[1]) % 31)) % 31);
  Bytes junk_after = z;
  junk_after.insert(junk_after.end(), {1, 2, 3});

  struct Case {
    const char* what;
    Bytes stream;
    R why;
  };
  // The limit cases pin the exact edge: 64 bytes of rows and 64 + 65,536 extra, 65,664 inflated
  // bytes in all, still pass, and one more is ImageDataTooLong. Bytes after the checksum are
  // ignored, but the checksum itself must be there, complete and right. One row short leaves 48
  // bytes of the 64 needed.
  const Case cases[] = {
      {"exact", z, R::None},
      {"exact, stored blocks", fixtures::zlib(raw, 0), R::None},
      {"bytes after the checksum", junk_after, R::None},
      {"a few extra bytes", fixtures::zlib(with_extra(7, 9)), R::None},
      {"extra bytes in a stored block across the end of the rows", fixtures::zlib(with_extra(40000, 3), 0), R::None},
      {"extra bytes up to the limit", fixtures::zlib(with_extra(64 + 65536, 0)), R::None},
      {"one extra byte past the limit", fixtures::zlib(with_extra(64 + 65536 + 1, 0)), R::ImageDataTooLong},
      {"checksum missing", Bytes(z.begin(), z.end() - 4), R::CorruptImageData},
      {"checksum cut by one byte", Bytes(z.begin(), z.end() - 1), R::CorruptImageData},
      {"checksum wrong", bad_adler, R::CorruptImageData},
      {"preset dictionary", dictionary, R::CorruptImageData},
      {"one row short", fixtures::zlib(Bytes(raw.begin(), raw.end() - 16)), R::ImageDataShort},
  };
  for (const Case& c : cases) {
    const Bytes file = fixtures::png_file(
        {fixtures::ihdr(w, h, 8, 2), fixtures::chunk("IDAT", c.stream), fixtures::chunk("IEND", {})});
    const neckties::ImageResult ours = decode_png(file);
    // The same file through the same reader with zlib doing the inflating, so a difference between
    // the two results points to the inflate step.
    const neckties::ImageResult reference = neckties::decode_png_with(file, fuzz_support::zlib_inflate);
    EXPECT_EQ(ours.rejection(), c.why) << c.what;
    EXPECT_EQ(reference.rejection(), c.why) << c.what;
    // The checks above do not stop the test on failure, so both results are tested before they are
    // dereferenced.
    if (c.why == R::None && ours && reference) {
      EXPECT_TRUE(fixtures::rgba(*ours) == want) << c.what;
      EXPECT_TRUE(fixtures::rgba(*reference) == want) << c.what;
    }
  }
}

}  // namespace
