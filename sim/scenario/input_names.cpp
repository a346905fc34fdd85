#include "sim/scenario/input_names.h"

#include "framework/src/input/key_table.h"

namespace sim {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Lower case with every space, "-" and "_" left out.
bool same_button_name(std::string_view given, std::string_view name) {
  std::size_t j = 0;
  for (char c : given) {
    if (c == ' ' || c == '-' || c == '_') continue;
    if (j >= name.size() || lower(c) != lower(name[j])) return false;
    ++j;
  }
  return j == name.size();
}

struct SideKey {
  std::string_view name;
  std::uint8_t vk;
};
constexpr SideKey kSideKeys[] = {{"LShift", 0xA0}, {"RShift", 0xA1}, {"LCtrl", 0xA2},
                                 {"RCtrl", 0xA3},  {"LAlt", 0xA4},   {"RAlt", 0xA5}};

}  // namespace

std::optional<std::uint8_t> key_vk(std::string_view name) {
  for (const korvex::KeyInfo& k : korvex::kKeyTable)
    if (same_ascii_case(name, k.name) || (!k.alias.empty() && same_ascii_case(name, k.alias))) return k.vk;
  for (const SideKey& k : kSideKeys)
    if (same_ascii_case(name, k.name)) return k.vk;
  return std::nullopt;
}

std::optional<std::uint16_t> button_bit(std::string_view name) {
  for (const korvex::ButtonInfo& b : korvex::kButtonTable)
    for (std::string_view n : b.names)
      if (!n.empty() && same_button_name(name, n)) return b.bit;
  return std::nullopt;
}

std::optional<TypedKey> key_for_character(char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  if (upper || (c >= 'a' && c <= 'z')) return TypedKey{korvex::kKeyTable[30 + (lower(c) - 'a')].name, upper};
  if (c >= '0' && c <= '9') return TypedKey{korvex::kKeyTable[20 + (c - '0')].name, false};
  switch (c) {
    case ' ': return TypedKey{"Space", false};
    case ',': return TypedKey{"Comma", false};
    case '.': return TypedKey{"Period", false};
    case '-': return TypedKey{"Minus", false};
    case '_': return TypedKey{"Minus", true};
    default: return std::nullopt;
  }
}

}  // namespace sim
