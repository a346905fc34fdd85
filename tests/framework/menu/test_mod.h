// A small mod that owns a menu of every row kind and status, for tests of the framework's menu
// as a mod uses it.
//
// Page 1 "Test Menu" (the root, 13 rows): Action "Say Hello" (id "hello"), Toggle "Lights"
// ("lights"), IntSlider "Volume" 5 in 0..10 step 1 ("volume"), FloatSlider "Speed" 1 in 0.5..2
// step 0.25 ("speed"), Choice "Colour" Red/Green/Blue ("colour"), Action "Locked Door"
// (Unavailable, "door"), Toggle "Turbo" (Experimental, "turbo"), Submenu "Deeper" ("deeper",
// pages 2-7 six deep), Submenu "Search" ("search", page 20 with a text field filtering fruit),
// Submenu "Custom" ("custom", page 30, driven by the mod), Toggle "No Id" (no id), Submenu
// "Long List" ("long", page 40 of 25 rows), Submenu "Gone" ("gone": opens nothing).
// Pages 2-7 "Level N" (key "level_N"): Submenu "Deeper" (id "deeper", not on page 7), Toggle
// "Switch" (id "switch"), IntSlider "Depth" (id "depth", N in 0..100 step 10); `deepest` takes
// the levels further (up to 10).
//
// The handler records every event and can be told to refuse events.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/src/menu/model.h"
#include "framework/src/registry/mod_builder.h"

namespace korvex::testing {

class TestMenu : public MenuHandler {
 public:
  ErrorOr<MenuPage> root_page(RunContext& ctx) override;
  Status on_event(RunContext& ctx, MenuState& state, const MenuEvent& event) override;
  void on_closed(RunContext&) override { ++closed_calls; }

  static MenuPage level_page(int level);
  static MenuPage search_page(std::string_view filter);

  std::vector<MenuEvent> events;
  int closed_calls = 0;
  int root_builds = 0;
  // Refuse events: the next one (`fail_next`), or every one of these kinds.
  std::optional<std::string> fail_next;
  std::optional<std::string> fail_root;
  bool fail_all = false;
  // Page 1 rows built with these values (what "the mod builds by default").
  bool lights = false;
  std::int64_t volume = 5;
  // The root's "Deeper" row leads to a page with this number instead (a way that leads elsewhere).
  std::uint32_t deeper_page = 2;
  // The deepest level page (7: six submenus deep); kept across restarts.
  static inline int deepest = 7;
};

// The handler the last registration made.
std::shared_ptr<TestMenu> test_menu();
// Registers the test mod's menu (action "menu", default key F7).
void register_test_mod(ModBuilder& builder);

}  // namespace korvex::testing
