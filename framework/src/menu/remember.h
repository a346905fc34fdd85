// Remembered values: row values the player changed, kept in the mod's store across game starts.
//
// A row is rememberable when it has an `id`, is a Toggle, IntSlider, FloatSlider or Choice row,
// and has `no_remember` off. Its store key is "remember." + the menu's prefix + page key + "." +
// row id. When a page is pushed, each rememberable row's stored text is recorded once as that
// key's default (the first text seen wins) and as the last known text. After a successful change
// whose stored text differs from the last known one, the key is removed when the text equals the
// default, else written (unless the store already holds it): the store only ever holds values
// that differ from what the mod builds. Home thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/menu/model.h"
#include "framework/src/storage/store.h"

namespace korvex {

inline constexpr std::string_view kRememberPrefix = "remember.";

bool rememberable(const MenuRow& row);
// "remember." + menu prefix + page key + "." + row id.
String remember_key(std::string_view menu_prefix, const MenuPage& page, const MenuRow& row);

class RememberedValues {
 public:
  // Records the defaults and last known texts of every rememberable row of `page`.
  void record_page(std::string_view menu_prefix, const MenuPage& page);
  // After a successful change of `row` on `page` from `before`.
  void after_change(Store& store, std::uint64_t now_ms, std::string_view menu_prefix, const MenuPage& page,
                    const MenuRow& row, const RowValue& before);

 private:
  struct Entry {
    String key;
    String default_text;
    String last_text;
  };
  Entry* find(std::string_view key);
  Vec<Entry> entries_;
};

}  // namespace korvex
