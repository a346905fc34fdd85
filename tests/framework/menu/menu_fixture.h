// The test mod running in-process on the simulated platform (tests/support/sim_game_test.h),
// the runtime started with the test mod's registration, and helpers that work its menu as the player would.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/src/menu/menu.h"
#include "framework/src/menu/view.h"
#include "tests/framework/menu/test_mod.h"
#include "tests/support/sim_game_test.h"

namespace korvex::testing {

class MenuTest : public SimGameTest {
 protected:
  MenuTest() : SimGameTest("menu") {}
  void SetUp() override;
  void TearDown() override;

  // Writes "korvex.toml" (call before `start`).
  void write_config(const std::string& text);
  void write_store(const std::string& lines);  // lines after the header
  // Ticks until the runtime runs.
  void start();
  // Unloads and starts a fresh copy on the same game folder (the store written first).
  void restart();

  // The menu action, as its key would.
  void toggle();
  void key(MenuKey k, bool repeat = false);
  void keys(std::initializer_list<MenuKey> list);
  void type(const std::string& text);
  // Highlights the row with `label` on the top page and selects it.
  void select(const std::string& label);
  Menu& menu();
  MenuState& state() { return menu().state; }
  MenuPage& top() { return state().top(); }
  TestMenu& mod() { return *test_menu(); }
  MenuView view(const ViewStyle& style = {});
  std::optional<std::string> stored(const std::string& key);
};

}  // namespace korvex::testing
