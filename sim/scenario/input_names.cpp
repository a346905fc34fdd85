/*
 * Translates the words and characters of a scenario into key codes, controller bits and key
 * presses. The lookups go through the framework's tables and return nullopt when nothing matches.
 */
#include "sim/scenario/input_names.h"

#include "framework/src/input/key_table.h"

namespace sim {
namespace {

struct SideKey {
  std::string_view name;
  std::uint8_t vk;
};
// Windows virtual-key codes of the left and right modifiers; key_vk tries them only after the
// framework's table.
constexpr SideKey kSideKeys[] = {{"LShift", 0xA0}, {"RShift", 0xA1}, {"LCtrl", 0xA2},
                                 {"RCtrl", 0xA3},  {"LAlt", 0xA4},   {"RAlt", 0xA5}};

}  // namespace

std::optional<std::uint8_t> key_vk(std::string_view name) {
  // Entry 0 is a valid key, so only a negative number means that the name was not found.
  if (const int key = korvex::key_number_of(name); key >= 0) return korvex::kKeyTable[static_cast<std::size_t>(key)].vk;
  for (const SideKey& k : kSideKeys)
    if (korvex::equal_ignoring_case(name, k.name)) return k.vk;
  return std::nullopt;
}

std::optional<std::uint16_t> button_bit(std::string_view name) {
  if (const std::uint16_t bit = korvex::button_bit_of(name); bit != 0) return bit;
  return std::nullopt;
}

std::optional<TypedKey> key_for_character(char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  // Relies on kKeyTable holding the letters in order from index 30 and the digits from index 20:
  // `c` gives entry 32 and `7` gives entry 27. Reordering that table would break typing.
  if (upper || (c >= 'a' && c <= 'z'))
    return TypedKey{korvex::kKeyTable[30 + (korvex::ascii_lower(c) - 'a')].name, upper};
  if (c >= '0' && c <= '9') return TypedKey{korvex::kKeyTable[20 + (c - '0')].name, false};
  switch (c) {
    case ' ':
      return TypedKey{"Space", false};
    case ',':
      return TypedKey{"Comma", false};
    case '.':
      return TypedKey{"Period", false};
    case '-':
      return TypedKey{"Minus", false};
    case '_':
      return TypedKey{"Minus", true};
    default:
      return std::nullopt;
  }
}

}  // namespace sim
