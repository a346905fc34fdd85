// The controller picker "Korvex Mods": when the bus lists more than one mod's menu, the copy
// hosting the pad chord opens this page of its own instead of its menu. One Submenu row per
// menu published on the bus (export kind 3, running owners, table order), labelled with the
// menu's display name. Choosing a row closes the picker; this mod's own row opens its menu,
// another mod's row queues that mod's menu action through its command entry (request 3), so
// that the other mod opens its own menu. Either way "pad menu: picked {}" names the row.
#pragma once

#include <cstdint>

#include "framework/src/input/keys.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

struct Runtime;
struct Menu;

// The picker joins the runtime's menus the first time it opens (never published).
void add_picker(Runtime& rt);
// The menus on the bus the picker would list (0 without the bus).
int bus_menu_count(Runtime& rt, std::uint64_t now_ms);
// Opens the picker; false when it is not there or stays closed.
bool open_picker(RunContext& ctx);
// Whether `index` of the runtime's menus is the picker.
bool is_picker(const Runtime& rt, std::size_t index);
bool is_picker_menu(const Menu& menu);
// The picker's button names: the bus is looked at again at most once every 2000 ms.
inline constexpr std::uint64_t kPickerStyleEveryMs = 2000;
ButtonStyle picker_button_style(Runtime& rt, std::uint64_t now_ms);

}  // namespace korvex
