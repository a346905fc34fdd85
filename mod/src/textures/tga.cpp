/*
 * Decodes true-colour TGA data of 24 or 32 bits per pixel into RGBA texels. decode_tga checks the
 * header and creates the image, then takes one of two paths: read_raw converts uncompressed rows
 * directly, while read_rle parses packets and hands their pixels to a TexelSink. Both place each
 * stored row straight at its final output row. Both paths end in finish_texel_writes before
 * decode_tga returns.
 */
#include <cstddef>
#include <cstdint>

#include "mod/src/textures/bmp_tga.h"
#include "mod/src/textures/texel_convert.h"

namespace neckties {
namespace {

// The low byte comes first: bytes 0x00, 0x01 give 256.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// One stored pixel (B, G, R[, A]) as an RGBA texel.
template <int N>
inline void put(const std::uint8_t* src, std::uint8_t* dst) {
  dst[0] = src[2];
  dst[1] = src[1];
  dst[2] = src[0];
  // Pixels of 24 bits carry no alpha and become fully opaque.
  dst[3] = N == 4 ? src[3] : 255;
}

template <int N>
inline void convert(const std::uint8_t* src, std::uint8_t* dst, std::size_t count, TexelWrites writes) {
  if (N == 4)
    bgra_to_rgba(src, dst, count, writes);
  else
    bgr_to_rgba(src, dst, count, writes);
}

// Where decoded texels go: stored rows in order, each landing on its output row (reversed for
// bottom-up files), so that no second pass flips the image. Texels arrive in spans that are cut
// at row ends.
class TexelSink {
 public:
  // Keeps a pointer into the image's pixels, so the image must outlive the sink and its pixel
  // buffer must not be reallocated meanwhile.
  TexelSink(TextureImage& image, bool top_down, TexelWrites writes)
      : base_(image.pixels.data()), width_(image.width), height_(image.height), top_down_(top_down), writes_(writes) {
    start_row();
  }
  std::size_t remaining() const { return total() - written_; }
  // `count` stored pixels from `src`; count is at most remaining().
  template <int N>
  void write(const std::uint8_t* src, std::size_t count) {
    while (count > 0) {
      // At least 1 while texels remain, because advance() has already moved on from a full row;
      // this is what makes the loop end.
      const std::size_t k = span(count);
      convert<N>(src, row_ + 4 * x_, k, writes_);
      src += k * N;
      count -= k;
      advance(k);
    }
  }
  // The texel `rgba` `count` times; count is at most remaining().
  void repeat(const std::uint8_t* rgba, std::size_t count) {
    while (count > 0) {
      const std::size_t k = span(count);
      fill_texels(row_ + 4 * x_, rgba, k, writes_);
      count -= k;
      advance(k);
    }
  }

 private:
  // With width 5, x_ at 3 and 4 texels to place, the first span is 2 and the next row takes the
  // other 2.
  std::size_t span(std::size_t count) const { return count < width_ - x_ ? count : width_ - x_; }
  void advance(std::size_t k) {
    written_ += k;
    x_ += k;
    // After the last texel no new row is started: for a bottom-up image the row number would drop
    // below zero and wrap.
    if (x_ == width_ && written_ < total()) {
      x_ = 0;
      ++stored_row_;
      start_row();
    }
  }
  std::size_t total() const { return std::size_t{width_} * height_; }
  void start_row() {
    // In a bottom-up image of height 4, stored row 0 lands on output row 3 and stored row 3 on
    // output row 0.
    const std::size_t out_row = top_down_ ? stored_row_ : height_ - 1 - stored_row_;
    row_ = base_ + out_row * width_ * 4;
  }
  std::uint8_t* base_;
  std::uint8_t* row_ = nullptr;
  std::uint32_t width_;
  std::uint32_t height_;
  bool top_down_;
  TexelWrites writes_;
  std::size_t x_ = 0;
  std::size_t stored_row_ = 0;
  std::size_t written_ = 0;
};

template <int N>
void read_raw(const std::uint8_t* p, TextureImage& image, bool top_down, TexelWrites writes) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  for (std::size_t r = 0; r < h; ++r, p += w * N)
    convert<N>(p, image.pixels.data() + (top_down ? r : h - 1 - r) * w * 4, w, writes);
}

template <int N>
bool read_rle(const std::uint8_t* p, const std::uint8_t* end, TexelSink& sink) {
  // Stops as soon as the image is full, so bytes after the last needed packet are ignored.
  while (sink.remaining() > 0 && p < end) {
    const std::uint8_t h = *p++;
    // The low seven bits hold the count less one: 0x83 is a run of 4 equal pixels, 0x03 is 4
    // separate pixels.
    const std::size_t count = (h & 0x7Fu) + 1;
    // A packet may reach past the end of the image; the surplus pixels are dropped.
    const std::size_t fits = count < sink.remaining() ? count : sink.remaining();
    if (h & 0x80u) {
      if (static_cast<std::size_t>(end - p) < N) return false;
      std::uint8_t texel[4];
      put<N>(p, texel);
      sink.repeat(texel, fits);
      p += N;
    } else {
      // The whole packet must be present, including pixels that would be dropped as surplus.
      if (static_cast<std::size_t>(end - p) < count * N) return false;
      sink.write<N>(p, fits);
      p += count * N;
    }
  }
  // False when the input ended on a packet boundary before the image was full.
  return sink.remaining() == 0;
}

}  // namespace

ImageResult decode_tga(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* d = bytes.data();
  // The fixed header is 18 bytes long, and the reads of d[0] to d[17] below rely on this check.
  if (bytes.size() < 18) return ImageRejection::TooShort;
  const std::size_t id_length = d[0];
  const std::uint8_t type = d[2];
  const std::uint32_t width = le16(d + 12);
  const std::uint32_t height = le16(d + 14);
  const std::uint8_t depth = d[16];
  // Bit 5 of the descriptor byte marks rows stored from the top; without it the first stored row
  // is the bottom one.
  const bool top_down = (d[17] & 0x20u) != 0;
  // The order of the checks decides the reason given: a file with both a bad size and an
  // unsupported type is refused for its size.
  if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide) return ImageRejection::SizeOutOfRange;
  if (type != 2 && type != 10) return ImageRejection::UnsupportedImageType;
  if (depth != 24 && depth != 32) return ImageRejection::UnsupportedPixelDepth;

  const std::size_t n = depth / 8;
  // The id field sits between header and pixels: an id of 10 bytes puts the first pixel at offset
  // 28.
  const std::size_t start = 18 + id_length;
  const std::size_t texels = std::size_t{width} * height;
  // A 2 by 2 image at 24 bits without an id needs 18 + 12 = 30 bytes. read_raw does no bounds
  // checks of its own and relies on this.
  if (type == 2 && bytes.size() < start + n * texels) return ImageRejection::Truncated;
  if (bytes.size() < start && type == 10) return ImageRejection::Truncated;  // no pixel data at all

  TextureImage image = make_image(width, height);
  const TexelWrites writes = texel_writes_for(image.pixels.size());
  const std::uint8_t* p = d + start;
  if (type == 2) {
    if (n == 4)
      read_raw<4>(p, image, top_down, writes);
    else
      read_raw<3>(p, image, top_down, writes);
    finish_texel_writes(writes);
    return image;
  }
  TexelSink sink(image, top_down, writes);
  const std::uint8_t* end = d + bytes.size();
  const bool ok = n == 4 ? read_rle<4>(p, end, sink) : read_rle<3>(p, end, sink);
  // Comes before the result is looked at, so the writes are finished on the truncated path too.
  finish_texel_writes(writes);
  if (!ok) return ImageRejection::Truncated;
  return image;
}

}  // namespace neckties
