// Settings written by the writer read back through the config reader to the same entries.
// Input: NUL-separated key, value, key, value...; pairs with a key that is not a setting key
// are skipped, as are values the reader unwraps on purpose (starting, after CRs, with a quote
// or a backslash). A CR in a value is dropped by the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework-rt/src/config/settings_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  korvex::Vec<std::string_view> parts;
  for (std::size_t start = 0; start <= in.size();) {
    std::size_t end = in.find('\0', start);
    if (end == std::string_view::npos) end = in.size();
    parts.push_back(in.substr(start, end - start));
    start = end + 1;
  }
  korvex::ConfigEntries live;
  korvex::Vec<korvex::ConfigEntry> saved;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::string_view value = parts[i + 1];
    const std::size_t first = value.find_first_not_of('\r');  // CRs are dropped before the reader sees it
    if (first != std::string_view::npos && (value[first] == '"' || value[first] == '\'' || value[first] == '\\'))
      continue;
    if (korvex::set_setting(live, saved, parts[i], value).is_error() && korvex::valid_setting_key(parts[i]))
      __builtin_trap();
  }
  const korvex::TomlResult back = korvex::read_toml(korvex::settings_text(saved));
  if (!back.errors.empty()) __builtin_trap();
  // The reader groups entries by section, so compare per full key: each once, same value.
  if (back.config.entries.size() != saved.size()) __builtin_trap();
  for (const korvex::ConfigEntry& e : saved) {
    korvex::String expected;
    for (char c : e.value)
      if (c != '\r') expected.push_back(c);
    const auto got = back.config.lookup(e.key);
    if (!got || *got != std::string_view(expected)) __builtin_trap();
  }
  return 0;
}
