// The store file reader on any bytes: whatever it keeps must survive a write and a read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework-rt/src/config/text_file.h"
#include "framework/src/storage/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Invalid UTF-8 is replaced before the first parse, so the round trip below starts from valid
  // text.
  const korvex::String text = korvex::replace_invalid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const korvex::StoreParse first = korvex::parse_store_text(text);
  const korvex::String written = korvex::store_text(first.entries);
  const korvex::StoreParse second = korvex::parse_store_text(written);
  // The first parse may count unreadable input, but the second reads only what the writer
  // produced, so nothing there may be unreadable. Equal sizes also keep the index into second
  // valid in the loop.
  if (second.unreadable != 0 || second.entries.size() != first.entries.size()) __builtin_trap();
  for (std::size_t i = 0; i < first.entries.size(); ++i) {
    if (first.entries[i].key.empty()) __builtin_trap();
    if (second.entries[i].key != first.entries[i].key || second.entries[i].value != first.entries[i].value)
      __builtin_trap();
  }
  return 0;
}
