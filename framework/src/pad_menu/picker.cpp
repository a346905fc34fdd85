/*
 * Builds a menu page from the menus that running mods list on the bus and turns a chosen row into
 * that mod's menu action. open_picker makes sure the picker is among the runtime's menus and opens
 * it; the page then fills its own rows, and an activated row is looked up in those same rows.
 * Listing and counting both refill the scratch list rt.bus.export_list, so its entries must not be
 * held across calls. Without the bus the page has no rows and the count is 0.
 */
#include "framework/src/pad_menu/picker.h"

#include <memory>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/menu/menu.h"
#include "framework/src/registry/action_queue.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

namespace {

constexpr std::string_view kPickerName = "pad_picker";

struct PickerRow {
  int owner_slot;
  bus::FixedText<bus::kNameField> owner;
  bus::FixedText<bus::kNameField> action;
  bus::FixedText<bus::kValueField> label;
};

void collect(Runtime& rt, std::uint64_t now_ms, Vec<PickerRow>& out) {
  out.clear();
  if (!rt.bus.joined) return;
  bus::list_exports(rt.bus.view, now_ms, rt.bus.export_list, bus::kinds_of(bus::ExportKind::Menu, bus::ExportKind::Menu));
  for (const bus::ExportInfo& e : rt.bus.export_list) {
    // Keep this test the same as in bus_menu_count, so that the count and the rows agree. An owner
    // that is not running could not be reached by queue_bus_action.
    if (!e.owner_running || e.kind != static_cast<std::uint8_t>(bus::ExportKind::Menu)) continue;
    PickerRow& r = out.emplace_back();
    r.owner_slot = e.owner_slot;
    r.owner = e.owner;
    r.action.set(e.name.view());
    r.label = e.value;
  }
}

class PickerMenu : public MenuHandler {
 public:
  ErrorOr<MenuPage> root_page(RunContext& ctx) override {
    collect(ctx.runtime, ctx.now_ms, rows_);
    Vec<MenuRow> rows;
    // One menu row per entry in the same order: on_event uses event.row as an index into rows_.
    for (const PickerRow& r : rows_) rows.push_back(new_row(r.label.view(), RowValue::submenu()));
    return new_page(kPickerPageNumber, translate("pad.picker_title"), std::move(rows));
  }

  Status on_event(RunContext& ctx, MenuState& state, const MenuEvent& event) override {
    if (event.kind != MenuEventKind::Activated || event.row >= rows_.size()) return {};
    // A copy, so that the steps below do not depend on rows_, which root_page refills.
    const PickerRow row = rows_[event.row];
    state.pages.clear();  // the picker closes first
    log("pad menu: picked {}", row.label.view());
    Runtime& rt = ctx.runtime;
    if (row.owner_slot == rt.bus.slot) {
      // This mod's own menu opens on the next tick, once the picker is gone.
      queue_push(row.action.view());
      return {};
    }
    return queue_bus_action(ctx, row.owner.view(), row.action.view());
  }

 private:
  Vec<PickerRow> rows_;
};

}  // namespace

void add_picker(Runtime& rt) {
  for (const Menu& m : rt.menus)
    if (m.action == kPickerName) return;
  Menu menu;
  menu.handler = std::make_shared<PickerMenu>();
  // The position it is about to get, so it must be taken before the push: with two menus present
  // the picker gets number 2.
  menu.number = static_cast<std::uint32_t>(rt.menus.size());
  menu.action = to_string(kPickerName);
  menu.prefix = format("{}:", kPickerName);
  rt.menus.push_back(std::move(menu));
}

bool is_picker(const Runtime& rt, std::size_t index) {
  return index < rt.menus.size() && is_picker_menu(rt.menus[index]);
}

bool is_picker_menu(const Menu& menu) { return menu.action == kPickerName; }

ButtonStyle picker_button_style(Runtime& rt, std::uint64_t now_ms) {
  BusState& b = rt.bus;
  // Read at 5000 ms, the style is kept through 6999 ms and read again at 7000 ms; a clock that
  // went back also counts as due.
  const bool due = !b.picker_style_known || now_ms < b.picker_style_ms || now_ms - b.picker_style_ms >= kPickerStyleEveryMs;
  if (due) {
    b.picker_style = bus_button_style(rt, now_ms);
    b.picker_style_ms = now_ms;
    b.picker_style_known = true;
  }
  return b.picker_style;
}

int bus_menu_count(Runtime& rt, std::uint64_t now_ms) {
  if (!rt.bus.joined) return 0;
  bus::list_exports(rt.bus.view, now_ms, rt.bus.export_list, bus::kinds_of(bus::ExportKind::Menu, bus::ExportKind::Menu));
  int n = 0;
  for (const bus::ExportInfo& e : rt.bus.export_list)
    if (e.owner_running && e.kind == static_cast<std::uint8_t>(bus::ExportKind::Menu)) ++n;
  return n;
}

bool open_picker(RunContext& ctx) {
  Runtime& rt = ctx.runtime;
  add_picker(rt);
  for (std::size_t i = 0; i < rt.menus.size(); ++i)
    if (is_picker(rt, i)) return open_menu(ctx, rt.menus[i]);
  return false;
}

}  // namespace korvex
