// Writing and mapping 64-bit PE images for the simulated process.
//
// `write_headers` lays DOS and PE headers, data directories and section headers into an image
// in memory; `write_exports` adds an export directory (names sorted as a loader expects,
// forwarders as text inside the directory). `map_file` maps a PE file from disk the way the
// loader places it in memory (headers, then each section at its RVA), so that images no one here
// wrote can be read at their RVAs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::pe {

struct SectionSpec {
  std::string name;  // at most 8 bytes
  std::uint32_t rva;
  std::uint32_t size;
  std::uint32_t characteristics;
};
inline constexpr std::uint32_t kCode = 0x00000020;
inline constexpr std::uint32_t kData = 0x00000040;
inline constexpr std::uint32_t kExecute = 0x20000000;
inline constexpr std::uint32_t kRead = 0x40000000;
inline constexpr std::uint32_t kWrite = 0x80000000;

struct ImageSpec {
  std::uint32_t timestamp = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t export_rva = 0, export_size = 0;
  std::uint32_t exception_rva = 0, exception_size = 0;
  std::vector<SectionSpec> sections;
};

inline constexpr std::uint32_t kHeadersSize = 0x400;

// Writes the headers into the first kHeadersSize bytes of `image`.
void write_headers(std::uint8_t* image, const ImageSpec& spec);

struct ExportSpec {
  std::string name;
  std::uint32_t rva = 0;  // the function, or 0 with a forwarder
  std::string forwarder;  // "module.name" or "module.#ordinal"
};
// Writes an export directory at `rva` (the image must have room for it); returns its size.
std::uint32_t write_exports(std::uint8_t* image, std::uint32_t rva, const std::string& dll_name,
                            std::vector<ExportSpec> exports, std::uint32_t ordinal_base = 1);
// Bytes an export directory for these names will take.
std::uint32_t exports_size(const std::string& dll_name, const std::vector<ExportSpec>& exports);

// A PE file mapped as the loader would (no relocations, no imports resolved); nothing when the
// file is not a PE image.
std::optional<std::vector<std::uint8_t>> map_file(const std::vector<std::uint8_t>& file);
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);

}  // namespace sim::pe
