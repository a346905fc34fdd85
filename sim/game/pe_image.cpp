/*
 * Writes 64-bit PE headers and export directories straight into an image buffer, and turns PE file
 * bytes into that same mapped layout. Offsets inside the image are RVAs, so adding one to the
 * buffer's start gives the address. To build an image, exports_size tells how much room the
 * directory needs, write_exports fills it, and write_headers records its place and size. To load
 * one, read_file supplies the bytes for map_file.
 */
#include "sim/game/pe_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim::pe {

namespace {

// memcpy lets these helpers work on unaligned fields; the bytes are in host order, which matches
// PE's little-endian format on x86-64.
void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
std::uint16_t get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Offset of the PE signature, stored at 0x3C for readers to follow.
constexpr std::uint32_t kNt = 0x80;
constexpr std::uint32_t kOptionalSize = 240;  // 112 + 16 directories

}  // namespace

// Clears kHeadersSize bytes first, so fields not set here read as zero. The section table starts
// at 0x80 + 24 + 240 = 0x188 and takes 40 bytes per section, all of which must fit in the headers.
void write_headers(std::uint8_t* image, const ImageSpec& spec) {
  std::memset(image, 0, kHeadersSize);
  image[0] = 'M';
  image[1] = 'Z';
  put32(image + 0x3C, kNt);
  std::memcpy(image + kNt, "PE\0\0", 4);
  std::uint8_t* file = image + kNt + 4;
  put16(file + 0, 0x8664);
  put16(file + 2, static_cast<std::uint16_t>(spec.sections.size()));
  put32(file + 4, spec.timestamp);
  put16(file + 16, kOptionalSize);
  put16(file + 18, 0x2022);  // executable, large address aware, DLL
  std::uint8_t* opt = file + 20;
  put16(opt + 0, 0x20B);
  put32(opt + 32, 0x1000);  // section alignment
  put32(opt + 36, 0x200);   // file alignment
  put16(opt + 40, 6);       // OS version
  put16(opt + 48, 6);       // subsystem version
  put32(opt + 56, spec.size_of_image);
  put32(opt + 60, kHeadersSize);
  put16(opt + 68, 2);               // subsystem: GUI
  put64(opt + 24, 0x140000000ull);  // image base
  put32(opt + 108, 16);
  // Directory n lies at 112 + n * 8: exports are number 0, exception data number 3.
  put32(opt + 112 + 0 * 8, spec.export_rva);
  put32(opt + 112 + 0 * 8 + 4, spec.export_size);
  put32(opt + 112 + 3 * 8, spec.exception_rva);
  put32(opt + 112 + 3 * 8 + 4, spec.exception_size);
  std::uint8_t* sec = opt + kOptionalSize;
  for (const SectionSpec& s : spec.sections) {
    // Names are cut at eight bytes; a name of exactly eight has no terminator, as the format
    // allows.
    std::memcpy(sec, s.name.data(), std::min<std::size_t>(8, s.name.size()));
    put32(sec + 8, s.size);
    put32(sec + 12, s.rva);
    put32(sec + 16, s.size);
    // The file offset equals the RVA because this image is already laid out as mapped.
    put32(sec + 20, s.rva);
    put32(sec + 36, s.characteristics);
    sec += 40;
  }
}

// Must agree with what write_exports writes: 40 bytes of directory, 10 per export (4 function, 4
// name, 2 ordinal) and the terminated strings. For "a.dll" with one export "Foo" that is 40 + 10 +
// 6 + 4 = 60.
std::uint32_t exports_size(const std::string& dll_name, const std::vector<ExportSpec>& exports) {
  std::uint32_t n =
      40 + static_cast<std::uint32_t>(exports.size()) * 10 + static_cast<std::uint32_t>(dll_name.size()) + 1;
  for (const ExportSpec& e : exports)
    n += static_cast<std::uint32_t>(e.name.size() + 1 + (e.forwarder.empty() ? 0 : e.forwarder.size() + 1));
  return n;
}

std::uint32_t write_exports(std::uint8_t* image, std::uint32_t rva, const std::string& dll_name,
                            std::vector<ExportSpec> exports, std::uint32_t ordinal_base) {
  // Loaders search the name table by bisection, so it must be sorted; the vector is taken by value
  // and the caller's order stays.
  std::sort(exports.begin(), exports.end(), [](const ExportSpec& a, const ExportSpec& b) { return a.name < b.name; });
  const auto count = static_cast<std::uint32_t>(exports.size());
  const std::uint32_t functions = rva + 40;
  const std::uint32_t names = functions + count * 4;
  const std::uint32_t ordinals = names + count * 4;
  std::uint32_t text = ordinals + count * 2;
  std::uint8_t* d = image + rva;
  std::memset(d, 0, 40);
  put32(d + 16, ordinal_base);
  put32(d + 20, count);
  put32(d + 24, count);
  put32(d + 28, functions);
  put32(d + 32, names);
  put32(d + 36, ordinals);
  put32(d + 12, text);
  std::memcpy(image + text, dll_name.c_str(), dll_name.size() + 1);
  text += static_cast<std::uint32_t>(dll_name.size() + 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    const ExportSpec& e = exports[i];
    put32(image + names + i * 4, text);
    std::memcpy(image + text, e.name.c_str(), e.name.size() + 1);
    text += static_cast<std::uint32_t>(e.name.size() + 1);
    put16(image + ordinals + i * 2, static_cast<std::uint16_t>(i));
    if (!e.forwarder.empty()) {
      // A function RVA that points inside the export directory marks a forwarder, so its text has
      // to lie within the size returned here.
      put32(image + functions + i * 4, text);
      std::memcpy(image + text, e.forwarder.c_str(), e.forwarder.size() + 1);
      text += static_cast<std::uint32_t>(e.forwarder.size() + 1);
    } else {
      put32(image + functions + i * 4, e.rva);
    }
  }
  return text - rva;
}

std::optional<std::vector<std::uint8_t>> map_file(const std::vector<std::uint8_t>& file) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  const std::uint32_t nt = get32(file.data() + 0x3C);
  if (nt + 24 + 112 > file.size() || std::memcmp(file.data() + nt, "PE\0\0", 4) != 0) return std::nullopt;
  const std::uint8_t* fh = file.data() + nt + 4;
  const std::uint16_t sections = get16(fh + 2);
  const std::uint16_t optional_size = get16(fh + 16);
  const std::uint8_t* opt = fh + 20;
  if (get16(opt) != 0x20B) return std::nullopt;
  const std::uint32_t size_of_image = get32(opt + 56);
  const std::uint32_t size_of_headers = get32(opt + 60);
  // An image size of zero or above 1 GiB is rejected before memory is allocated for it.
  if (size_of_image == 0 || size_of_image > (1u << 30)) return std::nullopt;
  std::vector<std::uint8_t> image(size_of_image, 0);
  std::memcpy(image.data(), file.data(), std::min<std::size_t>({size_of_headers, file.size(), image.size()}));
  const std::size_t table = nt + 24 + optional_size;
  for (std::uint16_t i = 0; i < sections; ++i) {
    const std::size_t at = table + i * 40u;
    if (at + 40 > file.size()) return std::nullopt;
    const std::uint32_t vsize = get32(file.data() + at + 8);
    const std::uint32_t rva = get32(file.data() + at + 12);
    const std::uint32_t raw_size = get32(file.data() + at + 16);
    const std::uint32_t raw = get32(file.data() + at + 20);
    // Raw sizes are padded to the file alignment, so the virtual size limits the copy: 0x123
    // virtual with 0x200 raw copies 0x123 bytes. If the virtual size is larger, the rest stays
    // zero.
    std::size_t n = std::min<std::size_t>(raw_size, vsize == 0 ? raw_size : vsize);
    // Skipping these sections also keeps the subtractions below from wrapping.
    if (raw >= file.size() || rva >= image.size()) continue;
    n = std::min<std::size_t>({n, file.size() - raw, image.size() - rva});
    std::memcpy(image.data() + rva, file.data() + raw, n);
  }
  return image;
}

// An empty file gives an empty vector; nullopt means it could not be opened.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace sim::pe
