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
  if (image != nullptr) *image = std::move(decoded).take();
  return report;
}

FileAccess file_access_from_link() {
  const korvex::LinkTable& link = korvex::link_table();
  FileAccess f;
  if (!korvex::link_valid(link)) return f;
  if (link.create_file != nullptr) f.create_file = *link.create_file;
  if (link.read_file != nullptr) f.read_file = *link.read_file;
  if (link.close_handle != nullptr) f.close_handle = *link.close_handle;
  return f;
}

std::optional<PixelBytes> read_file_prefix(const FileAccess& files, const char16_t* path, std::size_t limit) {
  if (files.create_file == nullptr || files.read_file == nullptr || files.close_handle == nullptr) return std::nullopt;
  void* h = files.create_file(path, korvex::kGenericRead, korvex::kShareAll, nullptr, korvex::kOpenExisting,
                              korvex::kAttributeNormal, nullptr);
  if (!korvex::handle_ok(h)) return std::nullopt;
  PixelBytes data;
  std::size_t size = 0;
  bool ok = true;
  while (size < limit) {
    if (size == data.size()) {
      std::size_t grown = data.empty() ? kFirstReadSize : data.size() * 2;
      if (grown > limit) grown = limit;
      data.resize(grown);
    }
    std::size_t want = data.size() - size;
    if (want > 0x40000000u) want = 0x40000000u;
    std::uint32_t done = 0;
    if (files.read_file(h, data.data() + size, static_cast<std::uint32_t>(want), &done, nullptr) == 0) {
      ok = false;
      break;
    }
    if (done == 0) break;
    size += done > want ? want : done;
  }
  files.close_handle(h);
  if (!ok) return std::nullopt;
  data.resize(size);
  return data;
}

std::optional<TextureImage> load_custom_texture(std::string_view name, std::string_view game_folder,
                                                const FileAccess& files) {
  if (!texture_name_ok(name) || game_folder.empty()) return std::nullopt;
  for (std::string_view folder : kTextureFolders) {
    korvex::String path(game_folder.data(), game_folder.size());
    path.append(folder.data(), folder.size());
    path.push_back('\\');
    path.append(name.data(), name.size());
    const korvex::U16String wide = korvex::utf16(path);
    std::optional<PixelBytes> bytes = read_file_prefix(files, wide.c_str(), kTextureReadLimit);
    if (!bytes) continue;
    ImageResult image = decode_image(*bytes, name);
    if (image) return std::move(image).take();
  }
  return std::nullopt;
}

std::optional<TextureImage> load_custom_texture(std::string_view name, std::string_view game_folder) {
  return load_custom_texture(name, game_folder, file_access_from_link());
}

}  // namespace neckties
