// The test mod running in-process: the simulated loader and game, the runtime started with the
// test mod's registration, and helpers that work its menu as the player would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/src/menu/menu.h"
#include "framework/src/menu/view.h"
#include "framework/src/runtime/run_context.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "tests/framework/menu/test_mod.h"

namespace korvex::testing {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes "korvex.toml" (call before `start`).
  void write_config(const std::string& text);
  void write_store(const std::string& lines);  // lines after the header
  // Ticks until the runtime runs.
  void start();
  void tick(int frames = 1, std::uint64_t ms = 1);
  // Unloads and starts a fresh copy on the same game folder (the store written first).
  void restart();

  // The menu action, as its key would.
  void toggle();
  void key(MenuKey k, bool repeat = false);
  void keys(std::initializer_list<MenuKey> list);
  void type(const std::string& text);
  // Highlights the row with `label` on the top page and selects it.
  void select(const std::string& label);
  RunContext context();
  Menu& menu();
  MenuState& state() { return menu().state; }
  MenuPage& top() { return state().top(); }
  TestMenu& mod() { return *test_menu(); }
  MenuView view(const ViewStyle& style = {});

  std::vector<std::string> log_lines() const;
  std::vector<std::string> log_lines_with(const std::string& part) const;
  const std::vector<std::string>& notifications() const { return game_->notifications(); }
  std::optional<std::string> stored(const std::string& key);

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
};

}  // namespace korvex::testing
