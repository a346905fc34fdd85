// The view: the ten values the menu movie's "root.korvex_set" gets for the top page.
//
//   0 title    the top page's title in capitals (full Unicode upper-casing)
//   1 search   the page's text field, or none (the movie's null) when it has none
//   2 position "{row} / {rows}", counted from 1; "0 / 0" without rows
//   3 rows     one line per visible row (at most 10, from `scroll_top`), lines joined by LF;
//              six fields joined by TAB: kind letter (a, s, 1/0 for a Toggle on/off, v for
//              value rows), label, right-hand text (detail; on value rows the value text and
//              " " + detail), marker 1/0, status letter ("", u, e unlocked, x locked), key text
//              (the row's key or button pair, "..." while it is being bound)
//   4 highlight the highlighted row's place in the window, -1 without rows
//   5 help     the highlighted row's help with its status text, or the binding instruction
//   6 search_label, 7 no_matches: "menu.search" and "menu.no_matches"
//   8 path     "HOME > PLAYER": "menu.home" and the titles above the root, in capitals
//   9 hints    hint groups joined by LF, hints in a group by TAB; "~" before a dimmed hint;
//              empty groups are left out (no trailing LF)
// In every text TAB, LF and CR become a space and the other control characters (NUL among
// them) are dropped, so the separators stay unambiguous.
//
// There is no view while the menu is closed or a custom page is on top. A `ViewBuilder` keeps
// the translated texts it needs, so that building the view of an unchanged page into the same
// `MenuView` allocates nothing; `same_view` compares two views value by value and row field by
// row field, so the driver calls the movie only when something changed.
#pragma once

#include <cstdint>
#include <optional>

#include "framework-rt/src/host/memory.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/input/keys.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/model.h"

namespace korvex {

// A visible row as the view was made from it, with its key text.
struct ViewRow {
  MenuRow row;
  String key_text;
};

struct MenuView {
  String title;
  std::optional<String> search;
  String position;
  String rows;
  std::int32_t highlight = -1;
  String help;
  String search_label;
  String no_matches;
  String path;
  String hints;
  Vec<ViewRow> visible;  // the rows the lines were made from
};

// Value by value, and the visible rows field by field (kind and value, label, detail, help,
// options, id, marker, wraps, no_remember, status, key text).
bool same_view(const MenuView& a, const MenuView& b);

// What the hints depend on besides the page.
struct ViewStyle {
  bool controller = false;  // the last menu input came from the controller
  ButtonStyle buttons = ButtonStyle::Standard;
  std::optional<KeyChord> bind_key;   // `menu_bind_key`, none for "none"
  std::uint16_t bind_button = 0;      // `menu_bind_button`, 0 for none
  bool binding_offered = false;       // the menu has its own action and no prompt is open
  std::optional<KeyChord> close_key;  // the menu action's key
  std::uint16_t close_chord = 0;      // the controller menu chord, 0 for none
  bool close_hold = false;            // the chord closes after a hold
};

class ViewBuilder {
 public:
  // Builds the view of `menu`'s top page into `out`; false (and `out` untouched) when there is
  // no view. Texts come from `strings`' language.
  bool build(const Menu& menu, const ViewStyle& style, const StringTable& strings, MenuView& out);

  // The translated texts of one language, kept between builds.
  struct Texts {
    int language = -1;
    String on, off, unavailable, experimental, locked;
    String search, no_matches, home_upper;
    String navigate, page, adjust, back, select, open, toggle, next, unlock;
    String bind, bind_hold, unbind, unbind_hold, close, close_hold;
    String filter, text, erase, capture_keys, capture_pad, cancel, remove;
    String bind_keys, bind_pad;
  };

 private:
  void load_texts(const StringTable& strings);
  Texts texts_;
  String scratch_;  // {keys} texts
  String scratch2_;
};

// Replaces TAB, LF and CR by a space and drops the other control characters; appends to `out`.
void append_clean(String& out, std::string_view text);

}  // namespace korvex
