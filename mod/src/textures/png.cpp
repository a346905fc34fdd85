#include "mod/src/textures/png.h"

#include <cstring>

#include "framework-rt/src/host/memory.h"
#include "mod/src/textures/png_expand.h"
#include "mod/src/textures/png_filter.h"

namespace neckties {
namespace {

constexpr std::uint32_t tag(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16 |
         std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}
constexpr std::uint32_t kIhdr = tag('I', 'H', 'D', 'R');
constexpr std::uint32_t kPlte = tag('P', 'L', 'T', 'E');
constexpr std::uint32_t kIdat = tag('I', 'D', 'A', 'T');
constexpr std::uint32_t kIend = tag('I', 'E', 'N', 'D');

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
  std::uint32_t type = 0;
  const std::uint8_t* body = nullptr;
  std::size_t length = 0;
};

// The chunk walk from offset 8. It stops at IEND, at a chunk whose CRC would lie beyond the
// file, or when no room for one more empty chunk follows; a length that overflows the offset
// arithmetic fails the file. The same walk runs twice (header pass, then joining the image
// data), so both passes see the same chunks.
class ChunkWalk {
 public:
  explicit ChunkWalk(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool next(Chunk& out) {
    if (done_) return false;
    const std::size_t size = bytes_.size();
    const std::size_t p = pos_;  // p + 12 <= size holds here (start and continuation rule)
    const std::uint32_t length = be32(bytes_.data() + p);
    std::size_t end = 0;
    if (__builtin_add_overflow(p + 8, std::size_t{length}, &end)) {
      failed_ = true;
      done_ = true;
      return false;
    }
    if (end > size || size - end < 4) {
      done_ = true;
      return false;
    }
    out.type = be32(bytes_.data() + p + 4);
    out.body = bytes_.data() + p + 8;
    out.length = length;
    if (out.type == kIend || size - end < 16)
      done_ = true;
    else
      pos_ = end + 4;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 8;
  bool done_ = false;
  bool failed_ = false;
};

struct Header {
  bool seen = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colour = 0;
};

int samples_per_pixel(std::uint8_t colour) {
  switch (colour) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

// The row above the first one.
constexpr std::uint8_t kZeroRow[kMaxImageSide * 4] = {};

// At most this much more than the rows may the image data inflate to: as much again as the
// rows, plus 64 KiB.
std::size_t inflate_limit(std::size_t needed) { return 2 * needed + 65536; }

// Inflates the image data into `dst` (`needed` bytes). A stream longer than `needed` is
// inflated again into a scratch block large enough for the extra bytes, which are ignored.
ImageRejection inflate_rows(InflateFn inflate, std::span<const std::uint8_t> data, std::uint8_t* dst,
                            std::size_t needed) {
  std::size_t written = 0;
  switch (inflate(data, std::span<std::uint8_t>(dst, needed), written)) {
    case InflateStatus::Ok:
      return written < needed ? ImageRejection::ImageDataShort : ImageRejection::None;
    case InflateStatus::Corrupt:
      return ImageRejection::CorruptImageData;
    case InflateStatus::TooLong:
      break;
  }
  PixelBytes scratch;
  scratch.resize(inflate_limit(needed));
  switch (inflate(data, std::span<std::uint8_t>(scratch.data(), scratch.size()), written)) {
    case InflateStatus::Ok:
      if (written < needed) return ImageRejection::ImageDataShort;
      std::memcpy(dst, scratch.data(), needed);
      return ImageRejection::None;
    case InflateStatus::Corrupt:
      return ImageRejection::CorruptImageData;
    case InflateStatus::TooLong:
      break;
  }
  return ImageRejection::ImageDataTooLong;
}

}  // namespace

ImageResult decode_png(std::span<const std::uint8_t> bytes) { return decode_png_with(bytes, inflate_zlib); }

ImageResult decode_png_with(std::span<const std::uint8_t> bytes, InflateFn inflate) {
  if (bytes.size() < 33) return ImageRejection::TooShort;
  if (std::memcmp(bytes.data(), kPngSignature, 8) != 0) return ImageRejection::BadSignature;

  // Pass 1: header, palette and the size of the image data. Only the first 256 palette entries
  // can ever be indexed by an 8-bit sample, so later ones are not kept.
  Header header;
  std::uint8_t palette[256][3] = {};
  std::size_t palette_count = 0;
  std::size_t data_size = 0;
  std::size_t data_chunks = 0;
  const std::uint8_t* only_body = nullptr;
  {
    ChunkWalk walk(bytes);
    Chunk c;
    while (walk.next(c)) {
      if (c.type == kIhdr) {
        if (c.length < 13) continue;
        if (c.body[12] != 0) return ImageRejection::Interlaced;
        header.seen = true;
        header.width = be32(c.body);
        header.height = be32(c.body + 4);
        header.depth = c.body[8];
        header.colour = c.body[9];
      } else if (c.type == kPlte) {
        for (std::size_t i = 0; i + 3 <= c.length && palette_count < 256; i += 3, ++palette_count)
          std::memcpy(palette[palette_count], c.body + i, 3);
      } else if (c.type == kIdat && c.length > 0) {
        data_size += c.length;  // every body lies inside the file: no overflow
        ++data_chunks;
        only_body = c.body;
      }
    }
    if (walk.failed()) return ImageRejection::BadChunkLength;
  }

  if (!header.seen) return ImageRejection::NoHeader;
  if (header.width < 1 || header.width > kMaxImageSide || header.height < 1 || header.height > kMaxImageSide)
    return ImageRejection::SizeOutOfRange;
  if (header.depth != 8) return ImageRejection::UnsupportedDepth;
  const int bpp = samples_per_pixel(header.colour);
  if (bpp == 0) return ImageRejection::UnsupportedColourType;
  if (data_size == 0) return ImageRejection::NoImageData;

  // The image data as one stream: read in place from a single chunk, else joined once.
  PixelBytes joined;  // uninitialised: every byte is copied over
  std::span<const std::uint8_t> data(only_body, data_size);
  if (data_chunks > 1) {
    joined.resize(data_size);
    std::size_t at = 0;
    ChunkWalk walk(bytes);
    Chunk c;
    while (walk.next(c)) {
      if (c.type != kIdat || c.length == 0) continue;
      std::memcpy(joined.data() + at, c.body, c.length);
      at += c.length;
    }
    data = std::span<const std::uint8_t>(joined.data(), data_size);
  }

  const std::uint32_t width = header.width;
  const std::uint32_t height = header.height;
  const std::size_t stride = std::size_t{width} * bpp;
  const std::size_t row_bytes = stride + 1;
  const std::size_t needed = row_bytes * height;
  const std::size_t out_stride = std::size_t{width} * 4;
  const std::size_t out_size = out_stride * height;

  // RGBA: the filtered rows (one byte longer each) fill the image's buffer from its start, and
  // each row is unfiltered to its final place, y + 1 bytes before where it was read. The other
  // colour types are narrower than RGBA: their filtered rows sit at the end of the image's
  // buffer, are unfiltered where they lie and widened into the rows before them.
  TextureImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(needed > out_size ? needed : out_size);
  std::uint8_t* const base = image.pixels.data();
  std::uint8_t* const rows = bpp == 4 ? base : base + (out_size - needed);

  if (const ImageRejection r = inflate_rows(inflate, data, rows, needed); r != ImageRejection::None) return r;
  joined = {};

  // Two Average or two Paeth rows in a row (the filters photographs get) are unfiltered
  // together.
  auto pairs = [row_bytes](const std::uint8_t* row) {
    return (row[0] == 3 || row[0] == 4) && row[row_bytes] == row[0];
  };
  if (bpp == 4) {
    const std::uint8_t* prev = kZeroRow;
    for (std::uint32_t y = 0; y < height;) {
      const std::uint8_t* src = rows + y * row_bytes;
      if (src[0] > 4) return ImageRejection::BadFilter;
      std::uint8_t* out = base + y * out_stride;
      if (y + 1 < height && pairs(src)) {
        // The second row is unfiltered where it lies (its final place still holds the end of
        // the first row's input), then moved y + 2 bytes down to its place.
        std::uint8_t* next = rows + (y + 1) * row_bytes + 1;
        unfilter_pair(src[0], 4, src + 1, prev, out, next, next, stride);
        std::memmove(out + out_stride, next, stride);
        prev = out + out_stride;
        y += 2;
      } else {
        unfilter_row(src[0], 4, src + 1, prev, out, stride);
        prev = out;
        y += 1;
      }
    }
    image.pixels.resize(out_size);
    return image;
  }

  std::uint8_t lut[256][4];
  if (header.colour == 3) {
    for (std::size_t i = 0; i < 256; ++i) {
      if (i < palette_count) {
        lut[i][0] = palette[i][0];
        lut[i][1] = palette[i][1];
        lut[i][2] = palette[i][2];
      } else {
        lut[i][0] = lut[i][1] = lut[i][2] = 255;
      }
      lut[i][3] = 255;
    }
  }
  // Row y + 1 is unfiltered (against row y) before row y is widened, which may overwrite the
  // start of row y's own bytes but never row y + 1's.
  std::uint32_t unfiltered = 0;  // rows unfiltered so far
  auto unfilter_next = [&]() -> bool {
    std::uint8_t* row = rows + unfiltered * row_bytes;
    const std::uint8_t* prev = unfiltered == 0 ? kZeroRow : row - row_bytes + 1;
    if (row[0] > 4) return false;
    if (unfiltered + 1 < height && pairs(row)) {
      unfilter_pair(row[0], bpp, row + 1, prev, row + 1, row + row_bytes + 1, row + row_bytes + 1, stride);
      unfiltered += 2;
    } else {
      unfilter_row(row[0], bpp, row + 1, prev, row + 1, stride);
      unfiltered += 1;
    }
    return true;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    while (unfiltered < height && unfiltered < y + 2)
      if (!unfilter_next()) return ImageRejection::BadFilter;
    expand_row(header.colour, rows + y * row_bytes + 1, base + y * out_stride, width, lut);
  }
  return image;
}

}  // namespace neckties
