/*
 * Starts the runtime with the test mod on the simulated game and works its menu for the tests.
 * SetUp registers the mod, `start` ticks until the runtime exists, and the other helpers reach the
 * menu through that runtime, so they need `start` first. TearDown stops the runtime before it
 * clears the registration and the shared test state.
 */
#include "tests/framework/menu/menu_fixture.h"

#include "framework/src/i18n/languages.h"

namespace korvex::testing {

void MenuTest::SetUp() {
  SimGameTest::SetUp();
  set_registration_for_tests(&register_test_mod);
}

void MenuTest::TearDown() {
  stop_runtime();
  set_registration_for_tests(nullptr);
  // Static, so a test's change would carry over into the next one.
  TestMenu::deepest = 7;
  set_current_language(kEnglish);
  release_world();
}

void MenuTest::write_config(const std::string& text) { fs_->write_text("korvex.toml", text); }

void MenuTest::write_store(const std::string& lines) {
  fs_->write_text("mods/korvex-neckties/store.txt", "# Korvex store 1\n" + lines);
}

void MenuTest::start() {
  tick();
  ASSERT_NE(lifecycle_runtime(), nullptr) << "the runtime did not start";
}

void MenuTest::restart() {
  tick(1, 2000);  // the store's quiet second
  ASSERT_EQ(korvex_unload(), 0);
  lifecycle_reset_for_tests();
  reset_win32_caches();
  start();
}

Menu& MenuTest::menu() { return lifecycle_runtime()->menus.at(0); }

void MenuTest::toggle() {
  // The second argument is the length of the name.
  ASSERT_EQ(korvex_queue_action("menu", 4), 0);
  tick();
}

void MenuTest::key(MenuKey k, bool repeat) {
  RunContext ctx = context();
  menu_key(ctx, menu(), k, repeat);
}

void MenuTest::keys(std::initializer_list<MenuKey> list) {
  for (MenuKey k : list) key(k);
}

void MenuTest::type(const std::string& text) {
  // Goes byte by byte, so it suits ASCII only; other characters need `char_key` with the whole
  // code point.
  for (unsigned char c : text) key(char_key(c));
}

void MenuTest::select(const std::string& label) {
  MenuPage& page = top();
  for (std::uint32_t i = 0; i < page.rows.size(); ++i)
    if (std::string_view(page.rows[i].label) == label) {
      page.selected = i;
      follow_window(page);
      key(MenuKey::Select);
      return;
    }
  ADD_FAILURE() << "no row " << label << " on page " << page.title;
}

MenuView MenuTest::view(const ViewStyle& style) {
  ViewBuilder builder;
  MenuView v;
  EXPECT_TRUE(builder.build(menu(), style, StringTable::current(), v));
  return v;
}

std::optional<std::string> MenuTest::stored(const std::string& key) {
  std::optional<std::string_view> v = lifecycle_runtime()->store.get(key);
  if (!v) return std::nullopt;
  return std::string(*v);
}

}  // namespace korvex::testing
