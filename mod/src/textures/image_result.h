// What an image reader answers: the decoded image, or the reason it refused the file.
//
// Every refusal of the PNG, JPEG, BMP and TGA readers (and of the loader, when no reader fits)
// has one code of `ImageRejection`, with a short name ("bad_filter") and a short text ("a row
// filter other than 0 to 4") that tools print. The result reads like an optional image
// (`has_value`, `*`, `->`); `rejection()` is `None` exactly when it holds an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "mod/src/textures/image.h"

namespace neckties {

// code, name, text
#define NECKTIES_IMAGE_REJECTIONS(X)                                                                       \
  X(None, "none", "accepted")                                                                              \
  X(NoReader, "no_reader", "not a PNG, JPEG or BMP file, and not named .tga")                              \
  X(TooShort, "too_short", "too short for its header")                                                     \
  X(BadSignature, "bad_signature", "the file does not start with the format's signature")                  \
  X(BadChunkLength, "bad_chunk_length", "a chunk length runs past the end of any file")                    \
  X(NoHeader, "no_header", "no IHDR chunk")                                                                \
  X(Interlaced, "interlaced", "interlaced")                                                                \
  X(SizeOutOfRange, "size_out_of_range", "width or height outside 1 to 2048")                              \
  X(UnsupportedDepth, "unsupported_depth", "bit depth other than 8")                                       \
  X(UnsupportedColourType, "unsupported_colour_type",                                                      \
    "colour type other than grey, RGB, palette, grey + alpha or RGBA")                                     \
  X(NoImageData, "no_image_data", "no image data")                                                         \
  X(CorruptImageData, "corrupt_image_data", "the image data does not inflate (corrupt zlib stream)")       \
  X(ImageDataShort, "image_data_short", "the image data is shorter than its rows")                         \
  X(ImageDataTooLong, "image_data_too_long", "the image data inflates to more than twice its rows")        \
  X(BadFilter, "bad_filter", "a row filter other than 0 to 4")                                             \
  X(UnsupportedBitmap, "unsupported_bitmap", "not a 24- or 32-bit uncompressed bitmap")                    \
  X(UnsupportedPixelDepth, "unsupported_pixel_depth", "pixel depth other than 24 or 32")                   \
  X(UnsupportedImageType, "unsupported_image_type", "image type other than raw or run-length true-colour") \
  X(Truncated, "truncated", "the pixel data runs past the end of the file")                                \
  X(OversizedHuffmanTable, "oversized_huffman_table", "a Huffman table with more codes than it can hold")  \
  X(CorruptJpeg, "corrupt_jpeg", "not a JPEG this reader can decode")

enum class ImageRejection : std::uint8_t {
#define NECKTIES_X(code, name, text) code,
  NECKTIES_IMAGE_REJECTIONS(NECKTIES_X)
#undef NECKTIES_X
};

inline constexpr int kImageRejectionCount = 0
#define NECKTIES_X(code, name, text) +1
    NECKTIES_IMAGE_REJECTIONS(NECKTIES_X)
#undef NECKTIES_X
    ;

// "bad_filter"
constexpr std::string_view rejection_name(ImageRejection r) {
  switch (r) {
#define NECKTIES_X(code, name, text) \
  case ImageRejection::code:         \
    return name;
    NECKTIES_IMAGE_REJECTIONS(NECKTIES_X)
#undef NECKTIES_X
  }
  return "unknown";
}

// "a row filter other than 0 to 4"
constexpr std::string_view rejection_text(ImageRejection r) {
  switch (r) {
#define NECKTIES_X(code, name, text) \
  case ImageRejection::code:         \
    return text;
    NECKTIES_IMAGE_REJECTIONS(NECKTIES_X)
#undef NECKTIES_X
  }
  return "unknown";
}

class [[nodiscard]] ImageResult {
 public:
  ImageResult(TextureImage image) : image_(std::move(image)) {}
  // `why` is never None (an accepted file carries its image).
  ImageResult(ImageRejection why) : why_(why) {}

  bool has_value() const { return image_.has_value(); }
  explicit operator bool() const { return image_.has_value(); }
  TextureImage& operator*() & { return *image_; }
  const TextureImage& operator*() const& { return *image_; }
  TextureImage* operator->() { return &*image_; }
  const TextureImage* operator->() const { return &*image_; }
  ImageRejection rejection() const { return why_; }
  // The image, moved out (none when the file was refused).
  std::optional<TextureImage> take() && { return std::move(image_); }

 private:
  std::optional<TextureImage> image_;
  ImageRejection why_ = ImageRejection::None;
};

}  // namespace neckties
