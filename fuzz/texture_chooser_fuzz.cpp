// The loader's choice of reader on arbitrary bytes. The first byte picks the file name the
// bytes are offered under (TGA files are recognised by name only); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fuzz/fuzz_image_check.h"
#include "mod/src/textures/texture_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  constexpr std::string_view kNames[] = {"fabric.tga", "fabric.TGA",  "fabric.bmp", "fabric.png",
                                         "fabric.jpg", "fabric.jpeg", "tga",        "x.tga.png"};
  const std::string_view name = kNames[data[0] % 8];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  std::optional<neckties::TextureImage> image;
  const neckties::ImageReport report = neckties::describe_image(file, name, &image);
  // The report agrees with the image and names a reason exactly when it refused, and no reader
  // accepts what the chooser did not send it.
  if (report.accepted != image.has_value()) std::abort();
  if (report.accepted != (report.rejection == neckties::ImageRejection::None)) std::abort();
  if (report.format == neckties::ImageFormat::None && report.rejection != neckties::ImageRejection::NoReader)
    std::abort();
  if (image && (report.width != image->width || report.height != image->height)) std::abort();
  if (report.format == neckties::ImageFormat::None && report.accepted) std::abort();
  if (report.format != neckties::choose_format(file, name)) std::abort();
  static volatile unsigned sink;
  if (image) sink = fuzz_support::check_image(neckties::ImageResult(std::move(*image)));
  return 0;
}
