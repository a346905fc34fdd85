// Turning a listed texture name into a decoded custom fabric.
//
// The name must hold no "..", '/' or '\'. The file is looked for in "\mods\ties\" and then
// "\mods\korvex-neckties\ties\" under the game folder; the first that opens is read (at most
// 4 MiB, longer files are cut) and decoded by the reader its content selects: the PNG
// signature, FF D8 (JPEG), "BM" (BMP), else TGA but only for a name ending in ".tga". A file
// that gives no image passes the turn to the next folder. No image at all means the tie keeps
// its procedural fabric; nothing is reported or logged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/host/file_read.h"
#include "framework-rt/src/host/link.h"
#include "mod/src/textures/image_result.h"

namespace neckties {

inline constexpr std::size_t kTextureReadLimit = 4194304;

enum class ImageFormat : std::uint8_t { None, Png, Jpeg, Bmp, Tga };

// "none", "png", "jpeg", "bmp", "tga".
std::string_view format_name(ImageFormat format);

// The reader the content selects; `name` matters only for TGA, which has no signature.
ImageFormat choose_format(std::span<const std::uint8_t> bytes, std::string_view name);

// Decodes `bytes` with the reader chosen by `choose_format`, and no other (NoReader when none
// fits).
ImageResult decode_image(std::span<const std::uint8_t> bytes, std::string_view name);

// False for names holding "..", '/' or '\' (and for the empty name).
bool texture_name_ok(std::string_view name);

// What the loader makes of a file's bytes: the reader it picks and, when that reader accepts
// the image, its size, else the reason it refused. The bytes are cut at the read limit first,
// as the loader does.
struct ImageReport {
  ImageFormat format = ImageFormat::None;
  bool accepted = false;
  ImageRejection rejection = ImageRejection::None;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
ImageReport describe_image(std::span<const std::uint8_t> bytes, std::string_view name,
                           std::optional<TextureImage>* image = nullptr);

// The platform's file functions used to read texture files.
using FileAccess = korvex::FileReadFunctions;

// The file services of the host link table (null members when the link lacks them).
FileAccess file_access_from_link();

// Reads at most `limit` bytes of the file at `path` (zero-terminated UTF-16). None when the
// file cannot be opened or a read fails.
std::optional<PixelBytes> read_file_prefix(const FileAccess& files, const char16_t* path, std::size_t limit);

// The custom fabric for `name`, looked up under `game_folder` (UTF-8, as the runtime gives it).
std::optional<TextureImage> load_custom_texture(std::string_view name, std::string_view game_folder,
                                                const FileAccess& files);
std::optional<TextureImage> load_custom_texture(std::string_view name, std::string_view game_folder);

}  // namespace neckties
