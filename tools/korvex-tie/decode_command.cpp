/*
 * Runs one image file through the texture decoder and turns the resulting report into a line of
 * text and an exit status. The report alone decides the verdict; the decoded image is touched only
 * when a PNG is asked for. Verdicts go to `out`, usage and file errors to `err`.
 */
#include "tools/korvex-tie/decode_command.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mod/src/textures/texture_load.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace korvex_tools {

int run_decode_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  std::string file;
  std::string png_out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A trailing --png with no value fails this test and the next one, so it ends in the usage
    // error.
    if (args[i] == "--png" && i + 1 < args.size()) {
      png_out = std::string(args[++i]);
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = std::string(args[i]);
    } else {
      err << "usage: decode FILE [--png OUT.png]\n";
      return 2;
    }
  }
  if (file.empty()) {
    err << "usage: decode FILE [--png OUT.png]\n";
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << file << ": cannot open\n";
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  // The extra byte tells a file of exactly the limit from a longer one, which sets `cut` below.
  bytes.resize(neckties::kTextureReadLimit + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read is normal here; gcount gives the bytes that arrived, 0 for an empty file.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const bool cut = bytes.size() > neckties::kTextureReadLimit;

  const std::string name = std::filesystem::path(file).filename().string();
  std::optional<neckties::TextureImage> image;
  const neckties::ImageReport report = neckties::describe_image(bytes, name, &image);
  out << file << ": ";
  const std::string why = std::string(neckties::rejection_text(report.rejection)) + " (" +
                          std::string(neckties::rejection_name(report.rejection)) + ")";
  if (report.format == neckties::ImageFormat::None) {
    out << "no reader: " << why << "\n";
    return 1;
  }
  out << neckties::format_name(report.format);
  if (!report.accepted) {
    out << " rejected: " << why << (cut ? " (read cut at 4 MiB)" : "") << "\n";
    return 1;
  }
  out << " " << report.width << "x" << report.height << (cut ? " (read cut at 4 MiB)" : "") << "\n";
  if (!png_out.empty()) {
    // Rows are packed RGBA, so the stride is width * 4: 256 texels take 1024 bytes.
    const int ok = stbi_write_png(png_out.c_str(), static_cast<int>(image->width), static_cast<int>(image->height), 4,
                                  image->pixels.data(), static_cast<int>(image->width * 4));
    // The verdict line is already printed when this fails.
    if (ok == 0) {
      err << png_out << ": cannot write\n";
      return 2;
    }
  }
  return 0;
}

}  // namespace korvex_tools
