// The PE reader on arbitrary bytes: headers, sections, code range, exports by name and ordinal,
// forwarder text splitting. Nothing may read outside the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/src/game/win32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  if (auto headers = korvex::pe::parse_headers(image)) {
    for (std::uint16_t i = 0; i < headers->section_count && i < 64; ++i) (void)korvex::pe::section(image, *headers, i);
    (void)korvex::pe::code_range(image, *headers);
  }
  for (std::string_view name : {"f", "GetTickCount", "VirtualAlloc", ""}) {
    const korvex::pe::Export e = korvex::pe::find_export(image, name);
    if (e.kind == korvex::pe::Export::Forwarder) (void)korvex::pe::split_forwarder(e.forwarder);
    if (e.kind == korvex::pe::Export::Address && e.rva >= size) __builtin_trap();
  }
  for (std::uint32_t ordinal = 0; ordinal < 4; ++ordinal) (void)korvex::pe::find_export_ordinal(image, ordinal);
  (void)korvex::pe::split_forwarder(std::string_view(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
  return 0;
}
