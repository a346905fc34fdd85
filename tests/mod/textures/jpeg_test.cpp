// The JPEG reader on files written by ImageMagick, against libjpeg-turbo's decoding.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <cstdio>

#include <stb_image.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "mod/src/textures/jpeg.h"
#include "mod/src/textures/texture_load.h"
#include "tests/mod/textures/fixtures.h"

using fixtures::Bytes;

namespace {

struct Reference {
  int w = 0, h = 0;
  Bytes rgba;
};

Reference libjpeg_rgba(const Bytes& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Reference r;
  r.w = static_cast<int>(cinfo.output_width);
  r.h = static_cast<int>(cinfo.output_height);
  std::vector<JSAMPLE> row(std::size_t(r.w) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
    for (int x = 0; x < r.w; ++x) r.rgba.insert(r.rgba.end(), {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255});
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return r;
}

class Jpeg : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(fixtures::work_dir("jpeg"));
    const std::string d = dir_->string() + "/";
    ASSERT_TRUE(fixtures::run("convert -seed 5 -size 301x203 plasma:fractal -depth 8 PNG24:" + d + "src.png"));
    struct Variant {
      const char* name;
      const char* args;
    };
    const Variant variants[] = {
        {"baseline-420.jpg", "-quality 90 -sampling-factor 2x2,1x1,1x1 -interlace none"},
        {"baseline-444.jpg", "-quality 90 -sampling-factor 1x1,1x1,1x1 -interlace none"},
        {"baseline-422.jpg", "-quality 75 -sampling-factor 2x1,1x1,1x1 -interlace none"},
        {"progressive.jpg", "-quality 85 -interlace Plane"},
        {"grey.jpg", "-colorspace Gray -quality 90"},
        {"low-quality.jpg", "-quality 20"},
    };
    for (const Variant& v : variants)
      ASSERT_TRUE(fixtures::run("convert " + d + "src.png -strip " + v.args + " " + d + v.name));
    ASSERT_TRUE(fixtures::run("convert -size 4000x3000 gradient:navy-gold -quality 80 " + d + "4000x3000.jpg"));
    ASSERT_TRUE(fixtures::run("convert -size 2048x8 gradient:red-blue -quality 80 " + d + "2048x8.jpg"));
    ASSERT_TRUE(fixtures::run("convert -size 8x2049 gradient:red-blue -quality 80 " + d + "8x2049.jpg"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path* dir_;
};
std::filesystem::path* Jpeg::dir_ = nullptr;

TEST_F(Jpeg, ImageMagickFilesDecodeCloseToLibjpegTurbo) {
  for (const char* name : {"baseline-420.jpg", "baseline-444.jpg", "baseline-422.jpg", "progressive.jpg", "grey.jpg",
                           "low-quality.jpg", "2048x8.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes f = fixtures::read_file(*dir_ / name);
    const Reference ref = libjpeg_rgba(f);
    const auto got = neckties::decode_jpeg(f);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(int(got->width), ref.w);
    ASSERT_EQ(int(got->height), ref.h);
    ASSERT_EQ(got->pixels.size(), ref.rgba.size());
    int worst = 0;
    double total = 0;
    for (std::size_t i = 0; i < ref.rgba.size(); ++i) {
      const int d = std::abs(int(got->pixels[i]) - int(ref.rgba[i]));
      worst = std::max(worst, d);
      total += d;
    }
    // Two IDCTs and chroma upsamplers: small differences, no shifted or swapped pixels.
    EXPECT_LE(worst, 24);
    EXPECT_LT(total / ref.rgba.size(), 1.0);
    for (std::size_t i = 3; i < ref.rgba.size(); i += 4) ASSERT_EQ(got->pixels[i], 255);
  }
}

TEST_F(Jpeg, PicturesLargerThan2048AreRejected) {
  for (const char* name : {"4000x3000.jpg", "8x2049.jpg"}) {
    const Bytes f = fixtures::read_file(*dir_ / name);
    ASSERT_GT(libjpeg_rgba(f).w, 0);
    EXPECT_EQ(neckties::decode_jpeg(f).rejection(), neckties::ImageRejection::SizeOutOfRange) << name;
    const auto report = neckties::describe_image(f, name);
    EXPECT_EQ(report.format, neckties::ImageFormat::Jpeg);
    EXPECT_FALSE(report.accepted);
    EXPECT_EQ(report.rejection, neckties::ImageRejection::SizeOutOfRange);
  }
}

TEST_F(Jpeg, HuffmanTableOfMoreThan256CodesIsRefused) {
  Bytes f = fixtures::read_file(*dir_ / "baseline-420.jpg");
  std::size_t dht = 0;
  for (std::size_t i = 2; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xC4) {
      dht = i;
      break;
    }
  ASSERT_NE(dht, 0u);
  // The first table's code counts (after length and class/id) raised to 17 x 16 = 272 codes.
  for (int i = 0; i < 16; ++i) f[dht + 5 + i] = 17;
  EXPECT_EQ(neckties::decode_jpeg(f).rejection(), neckties::ImageRejection::OversizedHuffmanTable);
  // The committed fuzzer case that made stb_image write past its table.
  const Bytes found =
      fixtures::read_file(std::filesystem::path(KORVEX_SOURCE_DIR) / "fuzz/corpus/jpeg/dht-over-256-codes.jpg");
  EXPECT_FALSE(neckties::decode_jpeg(found).has_value());

  // Such a table anywhere in the file, here after the end of the image, at every alignment and
  // cut short by the end of the file; a table of 16 codes in the same place does no harm.
  const Bytes good = fixtures::read_file(*dir_ / "baseline-420.jpg");
  for (std::size_t pad = 0; pad < 40; ++pad)
    for (int count : {0x81, 0x01})
      for (std::size_t cut : {std::size_t{0}, std::size_t{14}}) {
        Bytes g = good;
        g.insert(g.end(), pad, 0x00);
        g.insert(g.end(), {0xFF, 0xC4, 0x01, 0x13, 0x00});
        g.insert(g.end(), 16 - cut, std::uint8_t(count));
        const bool oversized = count * (16 - int(cut)) > 256;
        EXPECT_EQ(neckties::decode_jpeg(g).has_value(), !oversized) << pad << " " << count << " " << cut;
      }
}

TEST_F(Jpeg, EveryPrefixFailsCleanly) {
  const Bytes f = fixtures::read_file(*dir_ / "progressive.jpg");
  int decoded = 0;
  for (std::size_t n = 0; n < f.size(); n += (n < 700 ? 1 : 37)) {
    const auto got = neckties::decode_jpeg(std::span<const std::uint8_t>(f.data(), n));
    if (got) {
      ++decoded;  // stb_image pads a cut scan; the size is still the header's
      EXPECT_EQ(got->width, 301u);
      EXPECT_EQ(got->pixels.size(), 301u * 203 * 4);
    }
  }
  // Headers cut before the frame are refused.
  for (std::size_t n = 0; n < 100; ++n)
    EXPECT_FALSE(neckties::decode_jpeg(std::span<const std::uint8_t>(f.data(), n)).has_value());
  (void)decoded;
}

// The reader decodes into the image's own buffer, which is not cleared first: every byte must
// come from the decoder. The buffer is taken from a heap just filled with a pattern, and the
// result must be stb_image's own decoding, byte for byte, every time.
TEST_F(Jpeg, DecodesAsStbImageDoesIntoAReusedBuffer) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const char* name :
       {"baseline-420.jpg", "baseline-444.jpg", "baseline-422.jpg", "progressive.jpg", "grey.jpg", "2048x8.jpg"})
    files.emplace_back(name, fixtures::read_file(*dir_ / name));
  for (const auto& [name, f] : files) {
    SCOPED_TRACE(name);
    int w = 0, h = 0, c = 0;
    stbi_uc* ref = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &c, 4);
    ASSERT_NE(ref, nullptr);
    const Bytes want(ref, ref + std::size_t(w) * h * 4);
    stbi_image_free(ref);
    for (int round = 0; round < 3; ++round) {
      for (std::size_t size : {want.size() + 1, want.size(), std::size_t(w) * 2 + 15}) {
        void* used = ::operator new(size);
        std::memset(used, 0xA5 + round, size);
        ::operator delete(used);
      }
      const auto got = neckties::decode_jpeg(f);
      ASSERT_TRUE(got.has_value());
      ASSERT_EQ(int(got->width), w);
      ASSERT_EQ(int(got->height), h);
      EXPECT_TRUE(fixtures::rgba(*got) == want) << "round " << round;
    }
  }
}

// Decodes on several threads at once each get their own picture, whole.
TEST_F(Jpeg, DecodesOnSeveralThreadsAtOnce) {
  const Bytes a = fixtures::read_file(*dir_ / "baseline-420.jpg");
  const Bytes b = fixtures::read_file(*dir_ / "baseline-444.jpg");
  const auto want_a = neckties::decode_jpeg(a);
  const auto want_b = neckties::decode_jpeg(b);
  ASSERT_TRUE(want_a && want_b);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool first = (t + i) % 2 == 0;
        const auto got = neckties::decode_jpeg(first ? a : b);
        if (!got || fixtures::rgba(*got) != fixtures::rgba(first ? *want_a : *want_b)) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
