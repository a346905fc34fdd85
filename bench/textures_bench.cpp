// The fabric image readers beside their peers on 2048 x 2048 images: stb_image for every
// format, libspng and libpng for PNG, libjpeg-turbo for JPEG, and a copy of the output-sized
// buffer into a fresh allocation as the ceiling. Every reader makes RGBA8 output.
//
// Images: bench/images/make-images.sh writes them into <build>/bench-images on
// first use (ImageMagick); the 32-bit BI_RGB bitmap, which ImageMagick cannot write, is made
// here from the RGBA photo.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mod/src/textures/bmp_tga.h"
#include "mod/src/textures/jpeg.h"
#include "mod/src/textures/png.h"

#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<std::uint8_t>;

// The static local runs the lambda once per process, so the script is started at most once. A
// failure is only printed: the folder is returned anyway, and a file missing from it is reported
// later by run.
std::filesystem::path images_dir() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d = std::filesystem::path(KORVEX_BINARY_DIR) / "bench-images";
    // One file stands for the whole set: while it exists the script is not run, so after changing
    // the script this file or the folder has to be deleted to get new images.
    if (!std::filesystem::exists(d / "photo-24rle.tga")) {
      const std::string cmd =
          std::string("sh ") + KORVEX_SOURCE_DIR + "/bench/images/make-images.sh " + d.string() + " > /dev/null";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "make-images.sh failed\n");
    }
    return d;
  }();
  return dir;
}

// A file that can't be opened gives an empty buffer rather than an error; run turns that into a
// skipped benchmark.
Bytes read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lowest byte first, whatever the host's byte order: 54 is stored as 36 00 00 00 in hex. The
// caller makes sure that at + 4 lies within the buffer.
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// 32-bit BI_RGB, bottom-up, 40-byte header, from the RGBA photo.
Bytes bmp32_from_photo() {
  const Bytes png = read(images_dir() / "photo-rgba.png");
  auto img = neckties::decode_png(png);
  if (!img) return {};
  const std::size_t w = img->width, h = img->height;
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also sets the fields
  // not written below, among them the compression field, where 0 means BI_RGB. Rows need no
  // padding, since four bytes a pixel already end on a 4-byte boundary.
  Bytes f(54 + w * h * 4, 0);
  f[0] = 'B', f[1] = 'M';
  put_le32(f, 2, static_cast<std::uint32_t>(f.size()));
  put_le32(f, 10, 54);
  put_le32(f, 14, 40);
  put_le32(f, 18, static_cast<std::uint32_t>(w));
  // A positive height marks the rows as bottom-up, which the flipped row index in the loop depends
  // on.
  put_le32(f, 22, static_cast<std::uint32_t>(h));
  // One plane and 32 bits a pixel; both are 16-bit fields whose high byte stays zero.
  f[26] = 1, f[28] = 32;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* s = &img->pixels[(y * w + x) * 4];
      // Source row 0 goes to the last row of the file: with h = 2048, y = 0 lands in row 2047 and
      // y = 2047 in row 0.
      std::uint8_t* d = &f[54 + ((h - 1 - y) * w + x) * 4];
      // RGBA becomes the BGRA order of the bitmap.
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
  return f;
}

// Each file is loaded once and shared by its readers. A std::map doesn't move its elements on
// insertion, so references given out earlier stay valid. An empty result is cached too, so a
// missing file is not tried again.
const Bytes& image(const std::string& name) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Bytes b = name == "photo-32-rgb.bmp" ? bmp32_from_photo() : read(images_dir() / name);
  return cache.emplace(name, std::move(b)).first->second;
}

// --- the readers ----------------------------------------------------------------------------

std::size_t ours(const Bytes& f, const std::string& name) {
  // The extension alone picks the decoder, and any name that is not .png, .jpg or .bmp goes to the
  // TGA one. A rejected image gives 0.
  const neckties::ImageResult img = name.ends_with(".png")   ? neckties::decode_png(f)
                                    : name.ends_with(".jpg") ? neckties::decode_jpeg(f)
                                    : name.ends_with(".bmp") ? neckties::decode_bmp(f)
                                                             : neckties::decode_tga(f);
  return img ? img->pixels.size() : 0;
}

std::size_t stb(const Bytes& f) {
  int w, h, c;
  // The final 4 asks for four channels whatever the file holds; c receives the file's own channel
  // count and is not used.
  stbi_uc* p = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &c, 4);
  if (p == nullptr) return 0;
  benchmark::DoNotOptimize(p[0]);
  stbi_image_free(p);
  return std::size_t(w) * h * 4;
}

std::size_t spng(const Bytes& f) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, f.data(), f.size());
  std::size_t size = 0;
  // The output size must be known before the buffer is made, since the decoder writes into memory
  // the caller owns.
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0) {
    spng_ctx_free(ctx);
    return 0;
  }
  neckties::PixelBytes out(size);
  const int r = spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, 0);
  spng_ctx_free(ctx);
  return r == 0 ? size : 0;
}

// The read position in the file's bytes, which it borrows; it must outlive the reads made through
// it.
struct PngSource {
  const Bytes* f;
  std::size_t pos;
};
void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  // png_error does not return: it jumps back to the setjmp in libpng, so the copy below is not
  // reached past the end.
  if (s->pos + n > s->f->size()) png_error(png, "eof");
  std::memcpy(out, s->f->data() + s->pos, n);
  s->pos += n;
}

std::size_t libpng(const Bytes& f) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngSource src{&f, 0};
  neckties::PixelBytes out;
  // Reached a second time, with a non-zero value, when libpng reports an error; both structs are
  // then freed and 0 is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  png_set_read_fn(png, &src, png_read_mem);
  png_read_info(png, info);
  // RGBA8 out, as the others: palette and grey expanded, opaque alpha added.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Makes the info describe the transformed rows; without it the row layout would still be that of
  // the file. A grey pixel, for example, goes from one byte to three and then four.
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  out.resize(std::size_t(w) * h * 4);
  std::vector<png_bytep> rows(h);
  // The row pointers point into out, so it must have its final size before this and not grow
  // afterwards.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.data() + std::size_t(y) * w * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return out.size();
}

std::size_t turbo(const Bytes& f) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, f.data(), f.size());
  jpeg_read_header(&cinfo, TRUE);
  // Must come after the header is read, which sets the default colour space, and before
  // decompression starts, which fixes the output format.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = std::size_t(cinfo.output_width) * 4;
  neckties::PixelBytes out(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, which both moves the row pointer and ends the
    // loop.
    JSAMPROW row = out.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out.size();
}

// src must not be empty, or the loop would never advance; run returns early for an empty file.
// With bytes = 10 and a 4-byte source the copies are 4, 4 and 2.
std::size_t copy_ceiling(std::size_t bytes, const Bytes& src) {
  neckties::PixelBytes out(bytes);
  // The source is the file, repeated as needed: one read and one write of every output byte.
  for (std::size_t at = 0; at < bytes;) {
    const std::size_t n = std::min(bytes - at, src.size());
    std::memcpy(out.data() + at, src.data(), n);
    at += n;
  }
  benchmark::DoNotOptimize(out.data());
  return bytes;
}

enum Reader { kOurs, kStb, kSpng, kLibpng, kTurbo, kCopy };

// Loading the file and one decode by our own reader happen before the timed loop. That decode
// gives the size the other readers are checked against and the number of bytes kCopy writes.
void run(benchmark::State& state, std::string name, Reader reader) {
  const Bytes& f = image(name);
  if (f.empty()) {
    state.SkipWithError("image missing");
    return;
  }
  const std::size_t expected = ours(f, name);
  if (expected == 0 && reader != kStb) {
    state.SkipWithError("our reader rejects this image");
    return;
  }
  std::size_t out = 0;
  for (auto _ : state) {
    switch (reader) {
      case kOurs:
        out = ours(f, name);
        break;
      case kStb:
        out = stb(f);
        break;
      case kSpng:
        out = spng(f);
        break;
      case kLibpng:
        out = libpng(f);
        break;
      case kTurbo:
        out = turbo(f);
        break;
      case kCopy:
        out = copy_ceiling(expected, f);
        break;
    }
    benchmark::DoNotOptimize(out);
  }
  // Compares the byte count of the last iteration only, not the pixels. Throughput counts decoded
  // bytes, not file bytes, so a 2048 x 2048 image is 16,777,216 bytes an iteration for every
  // reader.
  if (out != expected) state.SkipWithError("output size differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}

// Registers 7 x 5 PNG, 2 x 4 JPEG and 4 x 3 bitmap and TGA benchmarks, 55 in all. Only names are
// stored here; an image is loaded when its benchmark first runs.
void register_all() {
  const char* pngs[] = {"photo-rgba.png",       "photo-rgb.png", "photo-pal.png",    "photo-grey.png",
                        "photo-rgba-paeth.png", "flat-rgba.png", "small512-rgba.png"};
  for (const char* n : pngs) {
    // The first element spells out std::pair so that the list's type can be deduced; the bare
    // braces after it take that type.
    for (auto [reader, label] :
         {std::pair{kOurs, "ours"}, {kSpng, "libspng"}, {kLibpng, "libpng"}, {kStb, "stb_image"}, {kCopy, "memcpy"}})
      benchmark::RegisterBenchmark((std::string(n) + "/" + label).c_str(), run, std::string(n), reader)
          ->Unit(benchmark::kMillisecond);
  }
  for (const char* n : {"photo-q90-420.jpg", "photo-q90-444.jpg"})
    for (auto [reader, label] :
         {std::pair{kOurs, "ours"}, {kTurbo, "libjpeg-turbo"}, {kStb, "stb_image"}, {kCopy, "memcpy"}})
      benchmark::RegisterBenchmark((std::string(n) + "/" + label).c_str(), run, std::string(n), reader)
          ->Unit(benchmark::kMillisecond);
  for (const char* n : {"photo-24.bmp", "photo-32-rgb.bmp", "photo-32.tga", "photo-24rle.tga"})
    for (auto [reader, label] : {std::pair{kOurs, "ours"}, {kStb, "stb_image"}, {kCopy, "memcpy"}})
      benchmark::RegisterBenchmark((std::string(n) + "/" + label).c_str(), run, std::string(n), reader)
          ->Unit(benchmark::kMillisecond);
}

// Registers during static initialisation, before main can start the benchmarks; the comma
// expression only supplies an int to initialise.
const int registered = (register_all(), 0);

}  // namespace
