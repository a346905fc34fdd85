/*
 * Builds the menu that the menu tests drive and gives them a handle on its handler. Registration
 * stores a new `TestMenu` in a static slot and passes the same shared pointer to the menu, so what
 * a test sets through `test_menu()` steers the handler the menu calls. `root_page` builds page 1
 * from the handler's fields. `on_event` records an event, then refuses it if told to, and
 * otherwise pushes a page chosen by the activated row's id or filters the search page.
 */
#include "tests/framework/menu/test_mod.h"

#include "framework/src/menu/menu.h"

namespace korvex::testing {
namespace {

// Holds null until the first registration, so `test_menu()` has nothing to give before that.
std::shared_ptr<TestMenu>& handler_slot() {
  static std::shared_ptr<TestMenu> handler;
  return handler;
}

const char* const kFruit[] = {"Apple", "Apricot", "Banana", "Cherry", "Grape", "Lemon", "Mango", "Peach"};

// Takes the row by value and returns it, so that calls can be nested inside `push_back`.
MenuRow with_id(MenuRow row, std::string_view id) {
  row.id = id;
  return row;
}

}  // namespace

std::shared_ptr<TestMenu> test_menu() { return handler_slot(); }

// Every call replaces the handler, so recorded events, counters and fail switches start afresh. A
// pointer taken from `test_menu()` earlier still refers to the old handler.
void register_test_mod(ModBuilder& builder) {
  handler_slot() = std::make_shared<TestMenu>();
  add_menu(builder, handler_slot(), {KeyChord::make(kKeyF1 + 6).code});
}

// `level` indexes `kKeys` directly, so it must stay within 0..10. The two empty entries only fill
// the places of 0 and 1, so that level 3 finds "level_3".
MenuPage TestMenu::level_page(int level) {
  static constexpr std::string_view kKeys[] = {"",        "",        "level_2", "level_3", "level_4", "level_5",
                                               "level_6", "level_7", "level_8", "level_9", "level_10"};
  Vec<MenuRow> rows;
  // The deepest level gets no way further down: with `deepest` at 7, page 7 has just Switch and
  // Depth.
  if (level < deepest) rows.push_back(with_id(new_row("Deeper", RowValue::submenu()), "deeper"));
  rows.push_back(with_id(new_row("Switch", RowValue::toggle(false)), "switch"));
  rows.push_back(with_id(new_row("Depth", RowValue::int_slider(level, 0, 100, 10)), "depth"));
  MenuPage page = new_page(static_cast<std::uint32_t>(level), "Level " + std::to_string(level), std::move(rows));
  page.key = kKeys[level];
  return page;
}

// Keeps the fruit whose name starts with the filter, whatever the case of its ASCII letters: "aP"
// leaves Apple and Apricot. An empty filter skips the inner loop and so keeps all eight.
MenuPage TestMenu::search_page(std::string_view filter) {
  Vec<MenuRow> rows;
  for (const char* f : kFruit) {
    std::string_view name = f;
    bool match = true;
    for (std::size_t i = 0; i < filter.size(); ++i) {
      // The length is tested first, so a filter longer than the name fails without reading past
      // its end. Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves lower-case letters
      // alone.
      if (i >= name.size() || (name[i] | 0x20) != (filter[i] | 0x20)) match = false;
    }
    if (match) rows.push_back(new_row(name, RowValue::action()));
  }
  MenuPage page = new_page(20, "Find", std::move(rows));
  page.search = String(filter);
  return page;
}

ErrorOr<MenuPage> TestMenu::root_page(RunContext&) {
  // Counted before the failure check, so refused builds count too. Unlike `fail_next`, `fail_root`
  // is not used up: it refuses every build until it is cleared.
  ++root_builds;
  if (fail_root) return Error::with_text(ErrorKind::Failed, String(*fail_root));
  Vec<MenuRow> rows;
  rows.push_back(with_help(with_id(new_row("Say Hello", RowValue::action()), "hello"), "Says hello."));
  rows.push_back(with_help(with_id(new_row("Lights", RowValue::toggle(lights)), "lights"), "Turns the lights on."));
  rows.push_back(with_id(new_row("Volume", RowValue::int_slider(volume, 0, 10, 1)), "volume"));
  rows.push_back(with_id(new_float_row("Speed", 1.0, 0.5, 2.0, 0.25), "speed"));
  rows.push_back(with_id(new_choice_row("Colour", {"Red", "Green", "Blue"}, 0), "colour"));
  MenuRow door = with_help(with_id(new_row("Locked Door", RowValue::action()), "door"), "A door.");
  door.status = RowStatus::Unavailable;
  rows.push_back(std::move(door));
  MenuRow turbo = with_help(with_id(new_row("Turbo", RowValue::toggle(false)), "turbo"), "Goes fast.");
  turbo.status = RowStatus::Experimental;
  rows.push_back(std::move(turbo));
  rows.push_back(with_id(new_row("Deeper", RowValue::submenu()), "deeper"));
  rows.push_back(with_id(new_row("Search", RowValue::submenu()), "search"));
  rows.push_back(with_id(new_row("Custom", RowValue::submenu()), "custom"));
  rows.push_back(new_row("No Id", RowValue::toggle(false)));
  rows.push_back(with_id(new_row("Long List", RowValue::submenu()), "long"));
  rows.push_back(with_id(new_row("Gone", RowValue::submenu()), "gone"));
  return new_page(1, "Test Menu", std::move(rows));
}

// The event is recorded before the refusals, so `events` also holds those the mod refused.
// `fail_next` is looked at before `fail_all` and serves one event.
Status TestMenu::on_event(RunContext&, MenuState& state, const MenuEvent& event) {
  events.push_back(event);
  if (fail_next) {
    // The text has to be copied out first, because `reset()` destroys the string it comes from.
    String text(*fail_next);
    fail_next.reset();
    return Error::with_text(ErrorKind::Failed, std::move(text));
  }
  if (fail_all) return Error::with_static(ErrorKind::Failed, "refused");
  if (event.kind == MenuEventKind::SearchChanged && event.page == 20) {
    MenuPage fresh = search_page(event.text);
    // Only the rows are swapped; the page stays on the stack, and the search text of `fresh` is
    // dropped.
    replace_rows(state.top(), std::move(fresh.rows));
    return {};
  }
  if (event.kind != MenuEventKind::Activated) return {};
  MenuPage* page = state.find_page(event.page);
  // Rows without an id, such as "No Id", end here: recorded and accepted, but without any effect.
  if (page == nullptr || event.row >= page->rows.size() || !page->rows[event.row].id) return {};
  const std::string_view id = *page->rows[event.row].id;
  if (id == "deeper") {
    // Only the root's row obeys `deeper_page`; further down the next page is the number plus one,
    // so page 3 leads to page 4.
    const int next = event.page == 1 ? static_cast<int>(deeper_page) : static_cast<int>(event.page) + 1;
    state.push(level_page(next));
  } else if (id == "search") {
    state.push(search_page(""));
  } else if (id == "custom") {
    MenuPage custom = new_page(30, "Custom", {});
    custom.custom = true;
    for (int i = 0; i < 3; ++i) custom.rows.push_back(new_row("Cell", RowValue::action()));
    state.push(std::move(custom));
  } else if (id == "long") {
    Vec<MenuRow> rows;
    for (int i = 1; i <= 25; ++i) rows.push_back(new_row("Row " + std::to_string(i), RowValue::action()));
    state.push(new_page(40, "Long", std::move(rows)));
  }
  // Ids without a branch, "gone" among them, get here with nothing pushed and still report
  // success.
  return {};
}

}  // namespace korvex::testing
