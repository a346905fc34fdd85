#include "framework/src/menu/menus_stage.h"

#include "framework-rt/src/log/log.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/menu/key_binding.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/remember.h"
#include "framework/src/menu/values.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {
namespace {

void read_back_bindings(Runtime& rt) {
  std::size_t total = 0;
  bool pad = false;
  for (Menu& m : rt.menus) {
    total += read_bindings(rt.store, m);
    for (const RowBinding& b : m.bindings) pad = pad || b.pad;
  }
  if (!rt.menus.empty()) log("menu: {} row(s) on keys", total);
  if (pad) rt.input.controller_bindings = true;
}

}  // namespace

std::size_t hand_back_remembered(RunContext& ctx, Menu& menu) {
  Store& store = ctx.runtime.store;
  String nav_prefix = to_string(kNavPrefix);
  nav_prefix += menu.prefix;
  String remember_prefix = to_string(kRememberPrefix);
  remember_prefix += menu.prefix;
  // The pages with a remembered way, in the store's order.
  struct Way {
    String page;
    String way;
  };
  Vec<Way> ways;
  bool any_remembered = false;
  for (const String& key : store.keys()) {
    const std::string_view k = key;
    if (k.substr(0, remember_prefix.size()) == remember_prefix) any_remembered = true;
    if (k.substr(0, nav_prefix.size()) != nav_prefix) continue;
    std::optional<std::string_view> way = store.get(key);
    if (way) ways.push_back(Way{to_string(k.substr(nav_prefix.size())), to_string(*way)});
  }
  if (!any_remembered) return 0;
  std::size_t handed = 0;
  for (const Way& w : ways) {
    // Only pages with remembered values are walked.
    String page_prefix = remember_prefix;
    page_prefix += w.page;
    page_prefix += '.';
    bool wanted = false;
    for (const String& key : store.keys())
      if (std::string_view(key).substr(0, page_prefix.size()) == page_prefix) wanted = true;
    if (!wanted || !open_unseen(ctx, menu, w.page, w.way)) continue;
    for (std::uint32_t i = 0; menu.state.open() && i < menu.state.top().rows.size(); ++i) {
      const MenuPage& page = menu.state.top();
      const MenuRow& row = page.rows[i];
      if (!rememberable(row) || !row_usable(row, menu.state.experimental_unlocked)) continue;
      const String key = remember_key(menu.prefix, page, row);
      std::optional<std::string_view> held = store.get(key);
      if (!held) continue;
      const String text = to_string(*held);
      std::optional<RowValue> value = parse_stored_text(row.value, text);
      if (!value || *value == row.value) continue;
      log("menu: remembered `{}` = {}", key, text);
      (void)set_row_value(ctx, menu, i, *value);
      ++handed;
    }
    if (menu.state.open()) close_menu(ctx, menu);
  }
  log("menu: {} remembered value(s) handed back", handed);
  return handed;
}

namespace {

// The stage with something that may be left to do.
[[gnu::noinline]] void follow_menus(RunContext& ctx) {
  Runtime& rt = ctx.runtime;
  MenusProgress& progress = rt.menu_progress;
  if (rt.menus.empty()) {
    progress.settled.progress = true;  // until a menu is added (the picker), which opens it
    return;
  }
  if (!progress.started) {
    progress.started = true;
    progress.first_ms = ctx.now_ms;
    read_back_bindings(rt);
  }
  if (!progress.handed_back && !any_menu_open(rt) && ctx.now_ms - progress.first_ms >= kHandBackAfterMs) {
    progress.handed_back = true;
    for (Menu& m : rt.menus) (void)hand_back_remembered(ctx, m);
  }
  bool bound = false;  // rows on keys: without any there is nothing to dispatch
  for (const Menu& m : rt.menus) bound = bound || !m.bindings.empty();
  if (!bound) {
    // Read back, handed back and nothing on keys: nothing to do until rows are put on keys.
    progress.settled.progress = progress.handed_back;
    return;
  }
  const bool held_back = controls_held_back(ctx.now_ms, any_menu_open(rt));
  for (Menu& m : rt.menus) dispatch_bindings(ctx, m, held_back);
}

}  // namespace

void menus_stage(RunContext& ctx) {
  // Read back, handed back and nothing on keys at the last look (settled.h).
  if (ctx.runtime.menu_progress.settled.progress) return;
  follow_menus(ctx);
}

}  // namespace korvex
