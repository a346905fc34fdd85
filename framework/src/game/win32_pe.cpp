// The PE reader: headers, sections and the export directory of a mapped 64-bit image, every
// read checked against the span.
#include "framework/src/game/win32.h"

namespace korvex::pe {

namespace {

// Reads a 64-bit PE image as it lies in memory once loaded, so that an RVA serves directly as an
// index into the span. parse_headers comes first: its Headers feed section and code_range, while
// find_export and find_export_ordinal call it themselves and both end in function_at. Bytes does
// the reading, and its has must vouch for a range before u16 or u32 touch it, because those two
// check nothing. Input that is malformed or cut short gives an empty result.
struct Bytes {
  std::span<const std::uint8_t> s;

  // Subtracts from the size instead of adding offset and n, so that a huge n cannot wrap round:
  // with 100 bytes, offset 96 and n 8, the test is 8 <= 4 and fails.
  bool has(std::uint64_t offset, std::uint64_t n) const { return offset <= s.size() && n <= s.size() - offset; }
  std::uint16_t u16(std::uint64_t o) const { return static_cast<std::uint16_t>(s[o] | (s[o + 1] << 8)); }
  std::uint32_t u32(std::uint64_t o) const {
    return static_cast<std::uint32_t>(s[o]) | (static_cast<std::uint32_t>(s[o + 1]) << 8) |
           (static_cast<std::uint32_t>(s[o + 2]) << 16) | (static_cast<std::uint32_t>(s[o + 3]) << 24);
  }
  // NUL-terminated text at `o`, at most `limit` bytes before the NUL; nothing when unterminated.
  std::optional<std::string_view> cstr(std::uint64_t o, std::size_t limit) const {
    if (o >= s.size()) return std::nullopt;
    const std::size_t room = s.size() - static_cast<std::size_t>(o);
    // One more than `limit` leaves room for the NUL: a limit of 512 accepts 512 characters with
    // the NUL at index 512.
    const std::size_t max = room < limit + 1 ? room : limit + 1;
    for (std::size_t i = 0; i < max; ++i)
      if (s[o + i] == 0) return std::string_view(reinterpret_cast<const char*>(s.data() + o), i);
    return std::nullopt;
  }
};

constexpr std::uint32_t kOptionalMagic64 = 0x20B;
constexpr std::uint32_t kFileHeaderSize = 20;
constexpr std::uint32_t kDataDirectories = 112;  // offset in the 64-bit optional header
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::size_t kMaxExportName = 4096;

struct ExportDirectory {
  std::uint32_t base;
  std::uint32_t function_count, name_count;
  std::uint32_t functions, names, ordinals;
};

std::optional<ExportDirectory> export_directory(const Bytes& b, const Headers& h) {
  if (h.export_rva == 0 || h.export_size == 0 || !b.has(h.export_rva, 40)) return std::nullopt;
  const std::uint32_t d = h.export_rva;
  ExportDirectory e{b.u32(d + 16), b.u32(d + 20), b.u32(d + 24), b.u32(d + 28), b.u32(d + 32), b.u32(d + 36)};
  // Each array is checked whole here, so later reads below its count need no check of their own.
  // The counts are widened first, since a 32-bit count times 4 could wrap.
  if (!b.has(e.functions, std::uint64_t{e.function_count} * 4)) return std::nullopt;
  if (!b.has(e.names, std::uint64_t{e.name_count} * 4) || !b.has(e.ordinals, std::uint64_t{e.name_count} * 2))
    return std::nullopt;
  return e;
}

Export function_at(const Bytes& b, const Headers& h, const ExportDirectory& e, std::uint32_t index) {
  // The index can come from the image's ordinal array or from a caller's ordinal, neither of which
  // has been compared with the table's length before.
  if (index >= e.function_count) return {};
  const std::uint32_t rva = b.u32(e.functions + std::uint64_t{index} * 4);
  if (rva == 0) return {};
  // An RVA inside the export directory names forwarder text instead of code. With the directory at
  // 0x5000 and size 0x200, 0x51FF is a forwarder and 0x5200 an address.
  if (rva >= h.export_rva && rva - h.export_rva < h.export_size) {
    auto text = b.cstr(rva, 512);
    if (!text || text->empty()) return {};
    return Export{Export::Forwarder, 0, *text};
  }
  if (rva >= b.s.size()) return {};
  return Export{Export::Address, rva, {}};
}

}  // namespace

std::optional<Headers> parse_headers(std::span<const std::uint8_t> image) {
  const Bytes b{image};
  if (!b.has(0, 64) || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  const std::uint32_t nt = b.u32(0x3C);
  // Signature, file header and the two bytes of the optional header's magic: just enough for the
  // reads down to the magic check.
  if (!b.has(nt, 4 + kFileHeaderSize + 2)) return std::nullopt;
  if (image[nt] != 'P' || image[nt + 1] != 'E' || image[nt + 2] != 0 || image[nt + 3] != 0) return std::nullopt;
  const std::uint32_t file = nt + 4;
  const std::uint32_t optional = file + kFileHeaderSize;
  const std::uint16_t optional_size = b.u16(file + 16);
  if (b.u16(optional) != kOptionalMagic64) return std::nullopt;
  // The declared size and the bytes present must both reach the data directories, which also
  // covers the directory count read at offset 108.
  if (optional_size < kDataDirectories || !b.has(optional, kDataDirectories)) return std::nullopt;

  Headers h{};
  h.nt_offset = nt;
  h.section_count = b.u16(file + 2);
  h.timestamp = b.u32(file + 4);
  h.size_of_image = b.u32(optional + 56);
  h.size_of_headers = b.u32(optional + 60);
  const std::uint32_t directory_count = b.u32(optional + 108);
  auto directory = [&](std::uint32_t index, std::uint32_t* rva, std::uint32_t* size) {
    *rva = 0;
    *size = 0;
    const std::uint64_t at = std::uint64_t{optional} + kDataDirectories + std::uint64_t{index} * 8;
    // A directory stays 0, 0 when the count, the declared header size or the span leaves it out.
    // With optional_size 136, entry 0 ends at 120 and is read, while entry 3 would end at 144 and
    // is not.
    if (index >= directory_count || at + 8 > std::uint64_t{optional} + optional_size || !b.has(at, 8)) return;
    *rva = b.u32(at);
    *size = b.u32(at + 4);
  };
  directory(0, &h.export_rva, &h.export_size);
  directory(3, &h.exception_rva, &h.exception_size);
  // The section table follows the optional header at its declared size. Its entries are checked
  // one at a time in section.
  h.section_table = optional + optional_size;
  return h;
}

std::optional<Section> section(std::span<const std::uint8_t> image, const Headers& headers, std::uint16_t index) {
  const Bytes b{image};
  if (index >= headers.section_count) return std::nullopt;
  const std::uint64_t at = std::uint64_t{headers.section_table} + std::uint64_t{index} * kSectionHeaderSize;
  if (!b.has(at, kSectionHeaderSize)) return std::nullopt;
  Section s{};
  __builtin_memcpy(s.name, image.data() + at, 8);
  s.virtual_size = b.u32(at + 8);
  s.rva = b.u32(at + 12);
  s.characteristics = b.u32(at + 36);
  return s;
}

std::optional<CodeRange> code_range(std::span<const std::uint8_t> image, const Headers& headers) {
  static constexpr char kLoaderPrefix[6] = {'.', 'k', 'r', 'v', 'e', 'x'};
  // Start above and end below every possible value, so the first section taken sets both. The
  // result is one span from the lowest start to the highest end, gaps included: 0x1000-0x3000 and
  // 0x8000-0x9000 give 0x1000-0x9000.
  std::uint64_t start = ~std::uint64_t{0};
  std::uint64_t end = 0;
  for (std::uint16_t i = 0; i < headers.section_count; ++i) {
    auto s = section(image, headers, i);
    if (!s) break;
    if ((s->characteristics & kSectionExecute) == 0) continue;
    // Sections whose names begin with this prefix do not widen the range, even when executable.
    if (__builtin_memcmp(s->name, kLoaderPrefix, sizeof kLoaderPrefix) == 0) continue;
    const std::uint64_t from = s->rva;
    const std::uint64_t to = from + s->virtual_size;
    if (to <= from) continue;
    if (from < start) start = from;
    if (to > end) end = to;
  }
  // An end of 0 means no section qualified.
  if (end == 0 || end > 0xFFFFFFFFu) return std::nullopt;
  return CodeRange{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
}

Export find_export(std::span<const std::uint8_t> image, std::string_view name) {
  const Bytes b{image};
  auto headers = parse_headers(image);
  if (!headers) return {};
  auto e = export_directory(b, *headers);
  if (!e) return {};
  // A plain walk in table order, so the names need not be sorted; one that is unterminated or too
  // long is passed over.
  for (std::uint32_t i = 0; i < e->name_count; ++i) {
    const std::uint32_t name_rva = b.u32(e->names + std::uint64_t{i} * 4);
    auto text = b.cstr(name_rva, kMaxExportName);
    if (!text || *text != name) continue;
    // The ordinal array holds direct indexes into the function table, so the base is not
    // subtracted here. find_export_ordinal does subtract it: with base 5, ordinal 7 is index 2.
    return function_at(b, *headers, *e, b.u16(e->ordinals + std::uint64_t{i} * 2));
  }
  return {};
}

Export find_export_ordinal(std::span<const std::uint8_t> image, std::uint32_t ordinal) {
  const Bytes b{image};
  auto headers = parse_headers(image);
  if (!headers) return {};
  auto e = export_directory(b, *headers);
  if (!e || ordinal < e->base) return {};
  return function_at(b, *headers, *e, ordinal - e->base);
}

std::optional<ForwarderTarget> split_forwarder(std::string_view forwarder) {
  // The last dot separates the two parts, so a module name may hold dots itself: "a.b.Fn" splits
  // into "a.b" and "Fn".
  const std::size_t dot = forwarder.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= forwarder.size()) return std::nullopt;
  ForwarderTarget t{forwarder.substr(0, dot), forwarder.substr(dot + 1), std::nullopt};
  if (t.name[0] == '#') {
    std::uint32_t value = 0;
    // A '#' and one to five digits: the value stays at 99999 or below and cannot overflow before
    // the 0xFFFF check, which turns away "#65536".
    if (t.name.size() < 2 || t.name.size() > 6) return std::nullopt;
    for (char c : t.name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    t.ordinal = value;
  }
  return t;
}

}  // namespace korvex::pe
