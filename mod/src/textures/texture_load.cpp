/*
 * Turns a texture's name or its raw bytes into a decoded image. The leading bytes, and failing
 * those the name's ending, pick one decoder, whose result carries either an image or a rejection.
 * Loading by name joins the game folder, a texture folder and the name into a path, reads that
 * file up to a limit and decodes it, moving on to the next folder until one yields an image. A
 * separate path decodes bytes already in memory and reports format, size and rejection.
 */
#include "mod/src/textures/texture_load.h"

#include <cstring>

#include "framework-rt/src/host/utf.h"
#include "mod/src/textures/bmp_tga.h"
#include "mod/src/textures/jpeg.h"
#include "mod/src/textures/paths.h"
#include "mod/src/textures/png.h"

namespace neckties {
namespace {

bool ends_with_tga(std::string_view name) {
  if (name.size() < 4) return false;
  // The length test above must come first: for a shorter name, size() - 4 would wrap around and
  // substr would throw.
  const std::string_view tail = name.substr(name.size() - 4);
  constexpr std::string_view kTga = ".tga";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTga[i]) return false;
  }
  return true;
}

constexpr std::size_t kFirstReadSize = 64 * 1024;

}  // namespace

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpeg";
    case ImageFormat::Bmp:
      return "bmp";
    case ImageFormat::Tga:
      return "tga";
    case ImageFormat::None:
      break;
  }
  return "none";
}

ImageFormat choose_format(std::span<const std::uint8_t> bytes, std::string_view name) {
  // Content outranks the name: PNG bytes in a file called "x.tga" go to the PNG decoder. Each size
  // test guards the byte reads after it, so empty input falls through to the name.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return ImageFormat::Png;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ImageFormat::Jpeg;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ImageFormat::Bmp;
  return ends_with_tga(name) ? ImageFormat::Tga : ImageFormat::None;
}

ImageResult decode_image(std::span<const std::uint8_t> bytes, std::string_view name) {
  switch (choose_format(bytes, name)) {
    case ImageFormat::Png:
      return decode_png(bytes);
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes);
    case ImageFormat::Bmp:
      return decode_bmp(bytes);
    case ImageFormat::Tga:
      return decode_tga(bytes);
    case ImageFormat::None:
      break;
  }
  return ImageRejection::NoReader;
}

bool texture_name_ok(std::string_view name) {
  // The dots are matched anywhere, so "a..b.png" is refused as well.
  return !name.empty() && name.find("..") == std::string_view::npos && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

ImageReport describe_image(std::span<const std::uint8_t> bytes, std::string_view name,
                           std::optional<TextureImage>* image) {
  if (bytes.size() > kTextureReadLimit) bytes = bytes.first(kTextureReadLimit);
  ImageReport report;
  report.format = choose_format(bytes, name);
  ImageResult decoded = decode_image(bytes, name);
  report.rejection = decoded.rejection();
  if (decoded) {
    report.accepted = true;
    report.width = decoded->width;
    report.height = decoded->height;
  }
  // Comes last because it moves the image out of `decoded`, whose width and height are read above.
  if (image != nullptr) *image = std::move(decoded).take();
  return report;
}

FileAccess file_access_from_link() {
  const korvex::LinkTable& link = korvex::link_table();
  if (!korvex::link_valid(link)) return {};
  return korvex::file_read_functions(link);
}

std::optional<PixelBytes> read_file_prefix(const FileAccess& files, const char16_t* path, std::size_t limit) {
  PixelBytes data;
  // Every outcome other than Read becomes nullopt, so callers can't tell a missing file from a
  // failed read.
  if (korvex::read_file_bytes(files, path, limit, data, nullptr, kFirstReadSize) != korvex::FileRead::Read)
    return std::nullopt;
  return data;
}

std::optional<TextureImage> load_custom_texture(std::string_view name, std::string_view game_folder,
                                                const FileAccess& files) {
  if (!texture_name_ok(name) || game_folder.empty()) return std::nullopt;
  for (std::string_view folder : kTextureFolders) {
    korvex::String path(game_folder.data(), game_folder.size());
    // No separator is added between the two folders, so one of them has to supply it.
    path.append(folder.data(), folder.size());
    path.push_back('\\');
    path.append(name.data(), name.size());
    const korvex::U16String wide = korvex::utf16(path);
    std::optional<PixelBytes> bytes = read_file_prefix(files, wide.c_str(), kTextureReadLimit);
    if (!bytes) continue;
    ImageResult image = decode_image(*bytes, name);
    // A file that is read but rejected doesn't end the search; the next folder is still tried.
    if (image) return std::move(image).take();
  }
  return std::nullopt;
}

std::optional<TextureImage> load_custom_texture(std::string_view name, std::string_view game_folder) {
  return load_custom_texture(name, game_folder, file_access_from_link());
}

}  // namespace neckties
