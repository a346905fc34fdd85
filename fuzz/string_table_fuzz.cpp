// String-table scanning, placeholder filling and language resolution on arbitrary bytes.
// Input: the first byte picks how the rest is split into a table text and a key / setting.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/src/i18n/languages.h"
#include "framework/src/i18n/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t cut = data[0] % (all.size() + 1);
  std::string_view table = all.substr(0, cut);
  std::string_view key = all.substr(cut);

  std::optional<korvex::String> v = korvex::find_table_value(table, key);
  korvex::Vec<korvex::TableLine> lines = korvex::table_lines(table);
  // Whatever the scan lists must be found again by key, with the same verdict as decoding the
  // first line of that key.
  if (!lines.empty()) {
    const korvex::TableLine& first = lines.front();
    bool decodes = korvex::decode_basic_string(first.value).has_value();
    if (korvex::find_table_value(table, first.key).has_value() != decodes) std::abort();
  }
  const korvex::TextArg args[] = {{"keys", key}, {"label", "L"}, {"what", ""}};
  korvex::String filled = korvex::fill_placeholders(v ? std::string_view(*v) : table, args);
  (void)filled;

  int index = korvex::resolve_language(key);
  if (index < 0 || index >= korvex::kLanguageCount) std::abort();
  korvex::StringTable t(index, table, *korvex::embedded_table_text("en"));
  korvex::String text = t.translate(key, {{"keys", "K"}});
  (void)text;
  return 0;
}
