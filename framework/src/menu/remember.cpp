/*
 * Decides when a changed row value is written to the store and when its key is dropped. Recording
 * a page gives each key an entry with a default and a last known text; a later change is compared
 * with that entry, so both paths must build the key and the text in the same way. Entries stay for
 * the life of the object.
 */
#include "framework/src/menu/remember.h"

#include "framework/src/menu/values.h"

namespace korvex {

bool rememberable(const MenuRow& row) { return row.id && row.is_value_row() && row.no_remember == 0; }

String remember_key(std::string_view menu_prefix, const MenuPage& page, const MenuRow& row) {
  String key = to_string(kRememberPrefix);
  key += menu_prefix;
  key += page_key(page);
  key += '.';
  if (row.id) key += *row.id;
  return key;
}

RememberedValues::Entry* RememberedValues::find(std::string_view key) {
  for (Entry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

void RememberedValues::record_page(std::string_view menu_prefix, const MenuPage& page) {
  for (const MenuRow& row : page.rows) {
    if (!rememberable(row)) continue;
    std::optional<String> text = stored_text(row.value);
    if (!text) continue;
    String key = remember_key(menu_prefix, page, row);
    if (Entry* e = find(key)) {
      // A page pushed again refreshes only the last known text; the default stays as first
      // recorded, whatever the row shows now.
      e->last_text = std::move(*text);
      continue;
    }
    entries_.push_back(Entry{std::move(key), *text, *text});
  }
}

void RememberedValues::after_change(Store& store, std::uint64_t now_ms, std::string_view menu_prefix,
                                    const MenuPage& page, const MenuRow& row, const RowValue& before) {
  if (!rememberable(row)) return;
  std::optional<String> text = stored_text(row.value);
  if (!text) return;
  String key = remember_key(menu_prefix, page, row);
  Entry* e = find(key);
  if (e == nullptr) {
    // A row the mod put on the page after it was pushed: what it showed first is its default.
    std::optional<String> first = before.kind == row.value.kind ? stored_text(before) : std::nullopt;
    entries_.push_back(Entry{key, first ? *first : *text, first ? *first : *text});
    e = &entries_.back();
  }
  if (e->last_text == *text) return;
  e->last_text = *text;
  // With default "5", a change to 7 stores "7", and a change back to 5 removes the key.
  if (*text == e->default_text) {
    store.remove(key, now_ms);
    return;
  }
  std::optional<std::string_view> held = store.get(key);
  if (held && *held == *text) return;
  (void)store.set(key, *text, now_ms);
}

}  // namespace korvex
