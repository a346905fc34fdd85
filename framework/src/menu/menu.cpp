/*
 * Runs a menu's life: opening, keys, row selection, closing, and the unseen walk that bound rows
 * use. Pages come from the menu's handler and live in menu.state; input becomes a MenuEvent, and
 * deliver hands it to the handler, then reverts a refused change or remembers an accepted one.
 * Entering a submenu also stores the row keys that lead to the new page, which open_unseen later
 * replays from the root. A close that passes the prompt check ends in finish_close, and both kinds
 * of opening go through install_root, so the state starts clean each time.
 */
#include "framework/src/menu/menu.h"

#include "framework-rt/src/log/log.h"
#include "framework/src/game/notification.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {
namespace {

// read_bindings in key_binding.cpp builds this same key from a binding's page key; the two must
// agree, or bindings are skipped when read back.
String nav_key(const Menu& menu, std::string_view page) {
  String key = to_string(kNavPrefix);
  key += menu.prefix;
  key += page;
  return key;
}

std::size_t separators(std::string_view way) {
  std::size_t n = 0;
  for (char c : way)
    if (c == kWaySeparator) ++n;
  return n;
}

void install_root(Runtime& rt, Menu& menu, MenuPage root) {
  menus_changed(rt.menu_progress.settled);
  MenuState& st = menu.state;
  st.pages.clear();
  st.notice.reset();
  st.arm = UnlockArm{};
  st.pending.reset();
  // The unlocked flag outlives a single opening: it is taken from the runtime here and written
  // back by finish_close.
  st.experimental_unlocked = rt.menu_experimental_unlocked;
  replace_rows(root, std::move(root.rows));  // the highlight inside the rows, the window on it
  st.pages.push_back(std::move(root));
  menu.remembered.record_page(menu.prefix, st.top());
}

// The rest of closing once the pages are gone: MenuClosed, `on_closed`, the unlocked flag kept.
void finish_close(RunContext& ctx, Menu& menu) {
  menus_changed(ctx.runtime.menu_progress.settled);
  MenuState& st = menu.state;
  menu.capture.reset();
  st.pages.clear();
  st.pending.reset();
  st.arm = UnlockArm{};
  MenuEvent closed;
  closed.kind = MenuEventKind::MenuClosed;
  // The handler gets this event with no pages left, so it must not rely on a top page.
  Status s = menu.handler->on_event(ctx, st, closed);
  if (s.is_error()) log("menu: {}", s.error().display());
  // The handler does not reopen a menu from its MenuClosed answer.
  st.pages.clear();
  menu.handler->on_closed(ctx);
  if (st.experimental_unlocked) ctx.runtime.menu_experimental_unlocked = true;
  menu.unseen = false;
}

void remember_way(RunContext& ctx, Menu& menu, std::size_t size_before, std::string_view row_key_text) {
  MenuState& st = menu.state;
  // A way is kept only when the step pushed exactly one page; a handler that replaced pages or
  // pushed several gives no single row that leads there.
  if (st.pages.size() != size_before + 1 || size_before == 0) return;
  String way;
  if (size_before > 1) {
    std::optional<std::string_view> below = ctx.runtime.store.get(nav_key(menu, page_key(st.pages[size_before - 1])));
    if (!below) return;  // the page below was reached some other way: its way is unknown
    way = to_string(*below);
  }
  // A way with n separators has n + 1 steps and gets one more here. If the limit were 4, a way
  // with 2 separators would grow to 4 steps and be stored, and one with 3 would be given up.
  if (separators(way) >= kWayMaxSteps - 1) return;
  if (size_before > 1 && !way.empty()) way += kWaySeparator;
  way += row_key_text;
  const String key = nav_key(menu, page_key(st.top()));
  std::optional<std::string_view> held = ctx.runtime.store.get(key);
  // Skips the store write when nothing changed. A page reached by another row gets the newer way.
  if (held && *held == way) return;
  (void)ctx.runtime.store.set(key, way, ctx.now_ms);
}

// Hands one event to the mod and carries out what follows: revert and notice on a refused
// change, remembered values and ways on success. Returns whether the mod took it.
bool deliver(RunContext& ctx, Menu& menu, const MenuEvent& event) {
  menus_changed(ctx.runtime.menu_progress.settled);  // the mod may push or drop pages
  MenuState& st = menu.state;
  // The page count and the row's key are taken before the handler runs, because it may change the
  // pages and the row could not be found again afterwards.
  const std::size_t size_before = st.pages.size();
  bool submenu = false;
  String activated_key;
  if (event.kind == MenuEventKind::Activated && st.open() && event.row < st.top().rows.size()) {
    const MenuRow& row = st.top().rows[event.row];
    submenu = row.kind() == RowKind::Submenu;
    if (submenu) activated_key = row_key(row);
  }
  // Copied along with the row's label, so that the old value and the name for the notice survive
  // whatever the handler does to the state.
  std::optional<PendingChange> pending = st.pending;
  String label;
  std::optional<std::string_view> id;
  if (pending) {
    if (MenuPage* page = st.find_page(pending->page); page && pending->row < page->rows.size()) {
      label = page->rows[pending->row].label;
      id = page->rows[pending->row].id;
    }
  }

  Status s = menu.handler->on_event(ctx, st, event);
  st.pending.reset();
  if (s.is_error()) {
    const String error = s.error().display();
    if (!pending) {
      log("menu: {}", error);
    } else {
      if (MenuPage* page = st.find_page(pending->page); page && pending->row < page->rows.size()) {
        MenuRow& row = page->rows[pending->row];
        // The old value goes back only if the same row still stands at that index; a handler that
        // rebuilt the page keeps its new rows untouched.
        if (row.id == id && row.label == label) row.value = pending->before;
      }
      String notice = StringTable::current().translate("menu.failed", {{"label", label}, {"error", error}});
      log("menu: {}", notice);
      (void)show_notification(notice);
    }
  } else {
    if (pending) {
      if (MenuPage* page = st.find_page(pending->page); page && pending->row < page->rows.size())
        menu.remembered.after_change(ctx.runtime.store, ctx.now_ms, menu.prefix, *page, page->rows[pending->row],
                                     pending->before);
    }
    if (submenu) remember_way(ctx, menu, size_before, activated_key);
  }
  // Pages the mod pushed or rebuilt: their rows' first texts are the defaults.
  for (const MenuPage& page : st.pages) menu.remembered.record_page(menu.prefix, page);
  // A handler closes the menu by dropping its pages, so callers of deliver must check that the
  // menu is open before they touch the top page again.
  if (!st.open()) finish_close(ctx, menu);
  return !s.is_error();
}

}  // namespace

Vec<Menu>& menus(Runtime& runtime) { return runtime.menus; }

bool any_menu_open(const Runtime& runtime) {
  // An unseen walk does not count as an open menu.
  for (const Menu& m : runtime.menus)
    if (m.state.open() && !m.unseen) return true;
  return false;
}

void add_menu(ModBuilder& builder, std::shared_ptr<MenuHandler> handler, Vec<std::uint32_t> default_keys) {
  Vec<Menu>& list = builder.runtime().menus;
  const std::uint32_t number = static_cast<std::uint32_t>(list.size());
  Menu menu;
  menu.handler = std::move(handler);
  menu.number = number;
  // The first menu is "menu" with the prefix "menu:", the second "menu_2" with "menu_2:". Stored
  // bindings and ways contain the prefix, so changing the order in which menus are added detaches
  // them from their menu.
  menu.action = number == 0 ? String("menu") : format("menu_{}", number + 1);
  menu.prefix = menu.action;
  menu.prefix += ':';
  String action = menu.action;
  list.push_back(std::move(menu));
  // The action captures the index, not a reference, since the list may move its elements when
  // another menu is added. Menus must therefore keep their place in it.
  builder.action(action, std::move(default_keys), [number](RunContext& ctx) -> Status {
    toggle_menu(ctx, ctx.runtime.menus[number]);
    return {};
  });
}

bool open_menu(RunContext& ctx, Menu& menu) {
  Runtime& rt = ctx.runtime;
  menus_changed(rt.menu_progress.settled);  // tried: the menu may be new (the picker)
  if (menu.state.open() && !menu.unseen) return true;
  // At most one menu is visible at a time, so another visible one makes this fail without a
  // notice.
  for (const Menu& other : rt.menus)
    if (&other != &menu && other.state.open() && !other.unseen) return false;
  if (menu.unsupported) {
    log("menu: not opened, it can't be shown (see the earlier `menu:` line)");
    (void)show_notification(translate("runtime.menu_unsupported"));
    return false;
  }
  if (menu.state.open()) close_menu(ctx, menu);  // an unseen walk left open
  ErrorOr<MenuPage> root = menu.handler->root_page(ctx);
  if (root.is_error()) {
    log("menu: can't open: {}", root.error().display());
    return false;
  }
  install_root(rt, menu, root.release_value());
  menu.unseen = false;
  menu.openings += 1;
  // The root page needs a stored way as well, because read_bindings skips bindings to pages that
  // have none.
  const String root_nav = nav_key(menu, page_key(menu.state.top()));
  std::optional<std::string_view> held = rt.store.get(root_nav);
  if (!held || !held->empty()) (void)rt.store.set(root_nav, "", ctx.now_ms);
  log("menu opened; {}", input_summary(rt.input.controller, rt.input.keyboard));
  return true;
}

void close_menu(RunContext& ctx, Menu& menu) {
  // An active text prompt takes the close request: it is ended without a text, and this call does
  // not go on to finish_close.
  if (menu.prompt) {
    end_prompt(ctx, menu, std::nullopt);
    return;
  }
  if (!menu.state.open()) return;
  finish_close(ctx, menu);
}

void toggle_menu(RunContext& ctx, Menu& menu) {
  // An unseen menu counts as closed here, so the key opens it visibly; open_menu first ends the
  // walk.
  if (menu.prompt || (menu.state.open() && !menu.unseen))
    close_menu(ctx, menu);
  else
    (void)open_menu(ctx, menu);
}

void show_notice(MenuState& state) {
  if (!state.notice) return;
  (void)show_notification(*state.notice);
  state.notice.reset();
}

void menu_key(RunContext& ctx, Menu& menu, MenuKey key, bool repeat) {
  if (menu.prompt) {
    prompt_key(ctx, menu, key, repeat);
    return;
  }
  MenuState& st = menu.state;
  if (!st.open()) return;
  // A leftover pending change would make deliver revert or remember the wrong row, so it is
  // cleared before page_logic can set a new one.
  st.pending.reset();
  std::optional<MenuEvent> event = page_logic(st, key, repeat, StringTable::current());
  if (event) {
    // finish_close sends MenuClosed itself; going through deliver would give the handler the event
    // twice.
    if (event->kind == MenuEventKind::MenuClosed)
      finish_close(ctx, menu);
    else
      deliver(ctx, menu, *event);
  }
  show_notice(st);
}

bool select_menu_row(RunContext& ctx, Menu& menu, std::uint32_t row) {
  MenuState& st = menu.state;
  if (!st.open()) return false;
  MenuPage& page = st.top();
  if (row < page.rows.size()) {
    // select_row takes no index and works on the highlighted row, so the highlight is moved first.
    page.selected = row;
    follow_window(page);
  }
  st.pending.reset();
  std::optional<MenuEvent> event = select_row(st, StringTable::current());
  const bool taken = event && deliver(ctx, menu, *event);
  show_notice(st);
  return taken;
}

bool set_row_value(RunContext& ctx, Menu& menu, std::uint32_t row, const RowValue& value) {
  MenuState& st = menu.state;
  if (!st.open() || row >= st.top().rows.size()) return false;
  MenuPage& page = st.top();
  MenuRow& r = page.rows[row];
  // A value of another kind, an unchanged value or a row without a value sends no event and
  // returns false.
  if (r.kind() != value.kind || r.value == value || !r.is_value_row()) return false;
  // The old value must be saved before it is overwritten: when a change from 3 to 5 is refused,
  // deliver puts the 3 back from here.
  st.pending = PendingChange{r.value, row, page.number};
  r.value = value;
  MenuEvent event = change_event_for(r, row, page.number);
  const bool taken = deliver(ctx, menu, event);
  show_notice(st);
  return taken;
}

std::optional<String> stored_way(Runtime& runtime, const Menu& menu, std::string_view page) {
  std::optional<std::string_view> way = runtime.store.get(nav_key(menu, page));
  if (!way) return std::nullopt;
  // Returned as its own text, so the caller can walk it while the steps write ways to the store.
  return to_string(*way);
}

bool open_unseen(RunContext& ctx, Menu& menu, std::string_view wanted, std::string_view way) {
  if (menu.state.open()) close_menu(ctx, menu);
  ErrorOr<MenuPage> root = menu.handler->root_page(ctx);
  if (root.is_error()) {
    log("menu: can't open it unseen: {}", root.error().display());
    return false;
  }
  install_root(ctx.runtime, menu, root.release_value());
  // Set before the first step, so any_menu_open does not report the menu during the walk.
  menu.unseen = true;
  MenuState& st = menu.state;
  std::string_view rest = way;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(kWaySeparator);
    const std::string_view step = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    bool walked = false;
    if (st.open()) {
      MenuPage& page = st.top();
      for (std::uint32_t i = 0; i < page.rows.size(); ++i) {
        // Each step must match a Submenu row of the current top page by its key, so moved rows are
        // still found, while a removed or renamed one ends the walk.
        if (page.rows[i].kind() != RowKind::Submenu || row_key(page.rows[i]) != step) continue;
        page.selected = i;
        follow_window(page);
        const std::size_t size = st.pages.size();
        st.pending.reset();
        std::optional<MenuEvent> event = select_row(st, StringTable::current());
        // Nobody sees this page, so a notice raised by the step is dropped.
        st.notice.reset();
        if (!event) break;
        // An error from the mod is logged by the delivery; the step then fails.
        deliver(ctx, menu, *event);
        walked = st.open() && st.pages.size() == size + 1;
        // Leaves the row loop at once, because the delivery may have changed the pages and the
        // page reference can no longer be used.
        break;
      }
    }
    if (!walked) {
      log("menu: the way to page `{}` is gone (at `{}`)", wanted, step);
      close_menu(ctx, menu);
      return false;
    }
  }
  // The steps may all succeed and still end on a different page if the mod rearranged its
  // submenus; without this check a row of the wrong page could be worked.
  if (page_key(st.top()) != wanted) {
    log("menu: the way to page `{}` leads elsewhere now", wanted);
    close_menu(ctx, menu);
    return false;
  }
  return true;
}

}  // namespace korvex
