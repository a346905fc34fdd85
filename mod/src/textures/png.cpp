#include "mod/src/textures/png.h"

#include <zlib.h>

#include <cstring>

#include "framework-rt/src/host/memory.h"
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
// arithmetic fails the file. The same walk runs twice (header pass, then image data), so both
// passes see the same chunks.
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
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colour = 0;
};

int samples_per_pixel(std::uint8_t colour) {
  switch (colour) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

voidpf z_alloc(voidpf, uInt items, uInt size) { return ::operator new(std::size_t{items} * size); }
void z_free(voidpf, voidpf p) { ::operator delete(p); }

// The inflate state, ended on every path out.
struct Inflater {
  z_stream z{};
  bool live = false;
  Inflater() {
    z.zalloc = z_alloc;
    z.zfree = z_free;
    live = inflateInit(&z) == Z_OK;
  }
  ~Inflater() {
    if (live) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// Rows are inflated in batches of about this many bytes, then unfiltered and expanded.
constexpr std::size_t kBatchBytes = 128 * 1024;

void expand_row(std::uint8_t colour, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                const std::uint8_t (*lut)[4]) {
  switch (colour) {
    case 0:
      for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
        const std::uint8_t g = src[x];
        dst[0] = g;
        dst[1] = g;
        dst[2] = g;
        dst[3] = 255;
      }
      break;
    case 2:
      for (std::uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
      }
      break;
    case 3:
      for (std::uint32_t x = 0; x < width; ++x, dst += 4) std::memcpy(dst, lut[src[x]], 4);
      break;
    case 4:
      for (std::uint32_t x = 0; x < width; ++x, src += 2, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[0];
        dst[2] = src[0];
        dst[3] = src[1];
      }
      break;
    default:
      break;  // RGBA rows are unfiltered straight into the output
  }
}

}  // namespace

std::optional<TextureImage> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kPngSignature, 8) != 0) return std::nullopt;

  // Pass 1: header and palette. Only the first 256 palette entries can ever be indexed by an
  // 8-bit sample, so later ones are counted but not kept.
  Header header;
  std::uint8_t palette[256][3] = {};
  std::size_t palette_count = 0;
  {
    ChunkWalk walk(bytes);
    Chunk c;
    while (walk.next(c)) {
      if (c.type == kIhdr) {
        if (c.length < 13) continue;
        if (c.body[12] != 0) return std::nullopt;  // interlaced
        header.width = be32(c.body);
        header.height = be32(c.body + 4);
        header.depth = c.body[8];
        header.colour = c.body[9];
      } else if (c.type == kPlte) {
        for (std::size_t i = 0; i + 3 <= c.length && palette_count < 256; i += 3, ++palette_count)
          std::memcpy(palette[palette_count], c.body + i, 3);
      }
    }
    if (walk.failed()) return std::nullopt;
  }

  const int bpp = samples_per_pixel(header.colour);
  if (header.width < 1 || header.width > kMaxImageSide || header.height < 1 || header.height > kMaxImageSide ||
      header.depth != 8 || bpp == 0)
    return std::nullopt;

  const std::uint32_t width = header.width;
  const std::uint32_t height = header.height;
  const std::size_t stride = std::size_t{width} * bpp;
  const std::size_t row_bytes = stride + 1;
  std::size_t batch_rows = kBatchBytes / row_bytes;
  if (batch_rows < 1) batch_rows = 1;
  if (batch_rows > height) batch_rows = height;

  // One scratch block: the inflated batch, a zero row (the row above the first), and two
  // unfiltered rows for the colour types that are expanded afterwards.
  korvex::Vec<std::uint8_t> scratch(batch_rows * row_bytes + 3 * stride + 16, 0);
  std::uint8_t* batch = scratch.data();
  const std::uint8_t* zero_row = batch + batch_rows * row_bytes;
  std::uint8_t* rows[2] = {batch + batch_rows * row_bytes + stride, batch + batch_rows * row_bytes + 2 * stride};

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

  TextureImage image = make_image(width, height);
  const std::size_t out_stride = std::size_t{width} * 4;

  Inflater inflater;
  if (!inflater.live) return std::nullopt;
  z_stream& z = inflater.z;

  // Pass 2: the image data, chunk after chunk, as one zlib stream.
  ChunkWalk walk(bytes);
  auto refill = [&]() -> bool {
    Chunk c;
    while (walk.next(c)) {
      if (c.type == kIdat && c.length > 0) {
        z.next_in = const_cast<Bytef*>(c.body);
        z.avail_in = static_cast<uInt>(c.length);
        return true;
      }
    }
    return false;
  };

  const std::uint8_t* prev = zero_row;
  std::uint32_t y = 0;
  while (y < height) {
    const std::size_t n = (height - y < batch_rows) ? height - y : batch_rows;
    z.next_out = batch;
    z.avail_out = static_cast<uInt>(n * row_bytes);
    while (z.avail_out > 0) {
      if (z.avail_in == 0 && !refill()) return std::nullopt;  // image data ends early
      const int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        if (z.avail_out > 0) return std::nullopt;
        break;
      }
      if (r == Z_BUF_ERROR && z.avail_in == 0) continue;
      if (r != Z_OK) return std::nullopt;
    }
    for (std::size_t i = 0; i < n; ++i, ++y) {
      const std::uint8_t* src = batch + i * row_bytes;
      const std::uint8_t filter = src[0];
      if (filter > 4) return std::nullopt;
      std::uint8_t* out = image.pixels.data() + y * out_stride;
      if (bpp == 4) {
        unfilter_row(filter, 4, src + 1, prev, out, stride);
        prev = out;
      } else {
        std::uint8_t* cur = rows[y & 1];
        unfilter_row(filter, bpp, src + 1, prev, cur, stride);
        expand_row(header.colour, cur, out, width, lut);
        prev = cur;
      }
    }
  }
  return image;
}

}  // namespace neckties
