/*
 * Decides whether a stored page key and row key name a given page and row, by one shared test for
 * finished bindings and for captures, and writes a binding's keys out as text.
 */
#include "framework/src/menu/bindings.h"

#include <charconv>

namespace korvex {

namespace {

bool names(std::string_view pk, std::string_view rk, std::string_view menu_prefix, const MenuPage& page,
           const MenuRow& row) {
  if (pk.substr(0, menu_prefix.size()) != menu_prefix) return false;
  pk.remove_prefix(menu_prefix.size());
  if (page.key) {
    if (pk != *page.key) return false;
  } else {
    // A page without a key goes by its number: under the prefix "menu:" page 3 is named "menu:p3".
    if (pk.empty() || pk.front() != 'p') return false;
    char digits[12];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, page.number);
    if (ec != std::errc() || pk.substr(1) != std::string_view(digits, static_cast<std::size_t>(end - digits)))
      return false;
  }
  // A row that has an id matches by that id alone, so a binding stored as "~" plus its label no
  // longer matches once the row is given an id.
  if (row.id) return rk == *row.id;
  return !rk.empty() && rk.front() == '~' && rk.substr(1) == row.label;
}

}  // namespace

bool binding_names(const RowBinding& b, std::string_view menu_prefix, const MenuPage& page, const MenuRow& row) {
  return names(b.page_key, b.row_key, menu_prefix, page, row);
}

bool binding_names_capture(const BindCapture& c, std::string_view menu_prefix, const MenuPage& page,
                           const MenuRow& row) {
  return names(c.page_key, c.row_key, menu_prefix, page, row);
}

bool chord_types_character(KeyChord chord) {
  if (chord.ctrl() || chord.alt()) return false;
  const std::uint8_t k = chord.key();
  return k == 9 || (k >= 20 && k <= 55) || k == 68 || k == 69 || (k >= 83 && k <= 85);
}

void append_binding_text(String& out, const RowBinding& b, ButtonStyle style) {
  if (!b.pad) {
    append_key_chord(out, b.keys);
    return;
  }
  out += button_display_name(b.buttons.held, style);
  out += '+';
  out += button_display_name(b.buttons.pressed, style);
}

}  // namespace korvex
