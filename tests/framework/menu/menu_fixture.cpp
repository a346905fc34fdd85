#include "tests/framework/menu/menu_fixture.h"

#include <filesystem>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/i18n/languages.h"
#include "framework/src/input/controller.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "sim/scenario/scenario.h"

namespace korvex::testing {
namespace {

std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double, double,
                                 double) {
  return 0;
}

}  // namespace

void MenuTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir =
      std::string(KORVEX_BINARY_DIR) + "/test-sandbox/menu/" + info->test_suite_name() + "." + info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  fs_ = std::make_unique<sim::SandboxFs>(dir);
  game_ = std::make_unique<sim::Game>(fs_.get());
  sim::HostOptions options;
  options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
  options.game_base = game_->base();
  options.game_timestamp = game_->timestamp();
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
  set_accepted_game_table(nullptr);
  reset_win32_caches();
  reset_input_for_tests();  // the held-back time and the press counts are process-wide
  game_->set_local_player(game_->spawn_ped(sim::PedOptions{}));
  game_->set_notifications_ready(true);
  sim::Host::set_thread_id(1);
  set_registration_for_tests(&register_test_mod);
}

void MenuTest::TearDown() {
  lifecycle_reset_for_tests();
  reset_log_for_tests();
  set_registration_for_tests(nullptr);
  TestMenu::deepest = 7;
  set_current_language(kEnglish);
  reset_win32_caches();
  host_.reset();
  game_.reset();
  fs_.reset();
}

void MenuTest::write_config(const std::string& text) { fs_->write_text("korvex.toml", text); }

void MenuTest::write_store(const std::string& lines) {
  fs_->write_text("mods/korvex-neckties/store.txt", "# Korvex store 1\n" + lines);
}

void MenuTest::tick(int frames, std::uint64_t ms) {
  for (int i = 0; i < frames; ++i) {
    game_->advance_frame();
    host_->advance_ms(ms);
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
  }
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

RunContext MenuTest::context() { return RunContext{*lifecycle_runtime(), host_->clock_us() / 1000}; }

Menu& MenuTest::menu() { return lifecycle_runtime()->menus.at(0); }

void MenuTest::toggle() {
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

std::vector<std::string> MenuTest::log_lines() const {
  return sim::strip_timestamps(fs_->read_text("korvex.log").value_or(""));
}

std::vector<std::string> MenuTest::log_lines_with(const std::string& part) const {
  std::vector<std::string> out;
  for (auto& l : log_lines())
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

std::optional<std::string> MenuTest::stored(const std::string& key) {
  std::optional<std::string_view> v = lifecycle_runtime()->store.get(key);
  if (!v) return std::nullopt;
  return std::string(*v);
}

}  // namespace korvex::testing
