// One mod's menu in the running copy: its handler and state, opening and closing, keys given to
// the open menu, and the menu opened unseen along a remembered way.
//
// A mod owns a menu by calling `add_menu` from its registration with its `MenuHandler`
// (model.h): that registers the action "menu" ("menu_2", "menu_3"... for later menus), which
// opens the menu and, pressed again, closes it. Everything else the framework does:
//   - opening calls `root_page` (an error is logged as "menu: can't open: {}"), installs it as
//     the only page and logs "menu opened; " with the input summary. Only one menu is open at a
//     time; a menu whose movie can't be shown only tells the player so;
//   - `menu_key` applies one navigation code (navigation.h), hands the event to `on_event`, puts
//     a refused value change back with the "Couldn't change {label}: {error}" notice, remembers
//     values (remember.h) and the way to each submenu ("nav." keys), and shows notices;
//   - closing (Back on the root page, the action again, or from outside) drops every page,
//     sends MenuClosed exactly once, runs `on_closed`, and keeps experimental options unlocked
//     until the game restarts;
//   - `open_unseen` walks a remembered way without showing anything (bound rows and the
//     hand-back of remembered values use it).
// Store keys carry the menu's prefix (its action name and ":") before every page key. Home
// thread only, inside a tick.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/menu/bindings.h"
#include "framework/src/menu/model.h"
#include "framework/src/menu/navigation.h"
#include "framework/src/menu/prompt.h"
#include "framework/src/menu/remember.h"

namespace korvex {

class ModBuilder;
struct Runtime;

inline constexpr char kWaySeparator = '\x1F';
inline constexpr std::size_t kWayMaxSteps = 8;
inline constexpr std::string_view kNavPrefix = "nav.";

struct Menu {
  std::shared_ptr<MenuHandler> handler;
  String action;             // "menu", "menu_2", ...
  std::uint32_t number = 0;  // 0 for the mod's first menu
  String prefix;             // before every page key in store keys: action + ":"
  MenuState state;
  RememberedValues remembered;
  Vec<RowBinding> bindings;            // rows on keys, read back from the store
  std::optional<BindCapture> capture;  // a row being bound
  std::optional<TextPrompt> prompt;    // the text prompt shown in this menu
  bool unsupported = false;            // its movie can't be shown in this game: opening only says so
  bool unseen = false;                 // opened unseen (nothing is drawn, no input is read)
  std::uint32_t openings = 0;          // counts seen openings; the input driver resets itself on a change
};

// Registration: adds a menu for `handler` and its action ("menu" for the first).
void add_menu(ModBuilder& builder, std::shared_ptr<MenuHandler> handler, Vec<std::uint32_t> default_keys = {});

// The runtime's menus and whether any of them is open (seen).
Vec<Menu>& menus(Runtime& runtime);
bool any_menu_open(const Runtime& runtime);

// Opens the menu for the player; false when it stays closed.
bool open_menu(RunContext& ctx, Menu& menu);
// Closes an open menu (seen or unseen): pages dropped, MenuClosed, `on_closed`.
void close_menu(RunContext& ctx, Menu& menu);
// The menu action: opens a closed menu, closes an open one.
void toggle_menu(RunContext& ctx, Menu& menu);

// One navigation code for the open menu's top page, with everything that follows from it.
void menu_key(RunContext& ctx, Menu& menu, MenuKey key, bool repeat = false);
// Select on row `row` of the top page (highlighted first), as for a real press. True when an
// event went to the mod and it took it.
bool select_menu_row(RunContext& ctx, Menu& menu, std::uint32_t row);
// Gives row `row` of the top page `value` (its kind) and hands the change to the mod as if the
// player had made it; true when the value changed and the mod took it.
bool set_row_value(RunContext& ctx, Menu& menu, std::uint32_t row, const RowValue& value);

// Shows the waiting notice as a game notification and clears it.
void show_notice(MenuState& state);

// The way to a page: the row keys of the Submenu rows from the root, joined by 0x1F.
std::optional<String> stored_way(Runtime& runtime, const Menu& menu, std::string_view page_key);
// Opens the menu unseen along `way` to the page `wanted` (a page key without the prefix);
// false (logged, menu closed again) when the way is gone or leads elsewhere.
bool open_unseen(RunContext& ctx, Menu& menu, std::string_view wanted, std::string_view way);

}  // namespace korvex
