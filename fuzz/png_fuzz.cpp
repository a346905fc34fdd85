// The PNG reader on arbitrary bytes: no crash, no leak, no undefined behaviour, every answer
// well formed, and the same answer (pixels, or the reason for refusing) whether the image data
// is inflated by the reader's own inflate (libdeflate) or by zlib, except on the few codes that
// libdeflate decodes and zlib refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/common/zlib_inflate.h"
#include "fuzz/fuzz_image_check.h"
#include "mod/src/textures/png.h"

namespace {

// A stream that ends exactly where the output block does may be called too long by one inflate
// and corrupt by the other; both refuse it.
neckties::ImageRejection comparable(neckties::ImageRejection r) {
  return r == neckties::ImageRejection::ImageDataTooLong ? neckties::ImageRejection::CorruptImageData : r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static volatile unsigned sink;
  const std::span<const std::uint8_t> bytes(data, size);
  const neckties::ImageResult ours = neckties::decode_png(bytes);
  const neckties::ImageResult reference = neckties::decode_png_with(bytes, fuzz_support::zlib_inflate);
  sink = fuzz_support::check_image(ours);
  sink = fuzz_support::check_image(reference);
  // Streams that libdeflate decodes and zlib refuses (see zlib_refused_what_libdeflate_takes):
  // any answer of ours is well formed (checked above), none is compared.
  if (reference.rejection() == neckties::ImageRejection::CorruptImageData &&
      fuzz_support::zlib_refused_what_libdeflate_takes())
    return 0;
  if (ours.has_value() != reference.has_value()) std::abort();
  if (comparable(ours.rejection()) != comparable(reference.rejection())) std::abort();
  if (ours &&
      (ours->width != reference->width || ours->height != reference->height || ours->pixels != reference->pixels))
    std::abort();
  return 0;
}
