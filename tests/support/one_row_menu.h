// A menu of one page titled TITLE with one action row "Row" that does nothing: for tests that
// need a menu to exist, open and close.
#pragma once

#include <string>
#include <utility>

#include "framework/src/menu/menu.h"

namespace korvex::testing {

class OneRowMenu : public MenuHandler {
 public:
  explicit OneRowMenu(std::string title = "Test") : title_(std::move(title)) {}
  ErrorOr<MenuPage> root_page(RunContext&) override {
    Vec<MenuRow> rows;
    rows.push_back(new_row("Row", RowValue::action()));
    return new_page(1, title_, std::move(rows));
  }
  Status on_event(RunContext&, MenuState&, const MenuEvent&) override { return {}; }

 private:
  std::string title_;
};

}  // namespace korvex::testing
