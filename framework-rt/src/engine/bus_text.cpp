/*
 * Moves text in and out of fixed-size byte fields, with one cutting rule that also serves callers
 * needing a bounded prefix.
 */
#include "framework-rt/src/engine/bus_text.h"

#include "framework-rt/src/config/text_file.h"

namespace korvex::bus {

std::string_view read_field(const char* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  const std::string_view text(field, n);
  return valid_utf8_text(text) ? text : std::string_view();
}

std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[n] is the first byte dropped. For "aé" (61 C3 A9) and limit 2 it is A9, so n steps back
  // to 1 and "a" remains.
  std::size_t n = limit;
  // Step back over continuation bytes so that no character is split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void write_field(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return;
  const std::string_view kept = cut_at_boundary(text, size - 1);
  std::size_t i = 0;
  for (; i < kept.size(); ++i) field[i] = kept[i];
  for (; i < size; ++i) field[i] = '\0';
}

}  // namespace korvex::bus
