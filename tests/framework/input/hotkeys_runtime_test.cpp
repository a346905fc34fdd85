// Hotkeys through the whole runtime: a chord bound in korvex.toml runs its action once per press
// from the game's key table or from Windows' key state, the keyboard source is logged once per
// change, and a steady tick with a hotkey table allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/menu/menu.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "sim/scenario/scenario.h"
#include "tests/framework/input/input_fixture.h"
#include "tests/support/one_row_menu.h"

namespace korvex::testing {
namespace {

constexpr std::uint8_t kVkF5 = 0x74, kVkF6 = 0x75, kVkK = 0x4B, kVkLeftCtrl = 0xA2;

std::atomic<int> g_wear{0}, g_width{0}, g_toggle{0};

// A menu of one row, so that a real open menu holds the hotkeys still.
void registration(ModBuilder& b) {
  add_menu(b, std::make_shared<OneRowMenu>("Menu"));
  b.action("wear_style", {}, [](RunContext&) -> Status {
    g_wear.fetch_add(1);
    return {};
  });
  b.action("cycle_width", {KeyChord::make(kKeyF1 + 5).code}, [](RunContext&) -> Status {  // F6 by default
    g_width.fetch_add(1);
    return {};
  });
  b.action("toggle_tie", {}, [](RunContext&) -> Status {
    g_toggle.fetch_add(1);
    return {};
  });
}

std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double, double,
                                 double) {
  return 7;
}

class HotkeysRuntime : public InputTest {
 protected:
  void SetUp() override {
    g_wear = g_width = g_toggle = 0;
    set_registration_for_tests(&registration);
  }
  void TearDown() override {
    lifecycle_reset_for_tests();
    reset_log_for_tests();
    set_registration_for_tests(nullptr);
    InputTest::TearDown();
  }
  // The game, loader and modules; korvex.toml; the first hook call starts the runtime.
  void begin(const std::string& korvex_toml) {
    start();
    // The loader's input handler: the hook forwards to it.
    host_->table().input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
    fs_->write_text("korvex.toml", korvex_toml);
    sim::Host::set_thread_id(1);
    frame();
    ASSERT_NE(lifecycle_runtime(), nullptr);
  }
  // One game frame and one hook call, 16 ms later.
  void frame() {
    host_->advance_ms(16);
    game_->advance_frame();
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void key(std::uint8_t vk, bool down) {
    game_->set_key(vk, down);
    modules_->set_key(vk, down);
  }
  std::vector<std::string> log_lines() const {
    return sim::strip_timestamps(fs_->read_text("korvex.log").value_or(""));
  }
  std::vector<std::string> source_lines() const {
    std::vector<std::string> out;
    for (const auto& l : log_lines())
      if (l.rfind("hotkeys: ", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(HotkeysRuntime, ABoundChordRunsItsActionOncePerPressFromTheGamesKeyTable) {
  begin("[keys]\nwear_style = Ctrl+F5\ntoggle_tie = F5\n");
  const auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "action `wear_style` on Ctrl+F5"), lines.end());
  frames(2);
  key(kVkLeftCtrl, true);
  frames(3);
  key(kVkF5, true);
  frames(10);
  EXPECT_EQ(g_wear.load(), 1);
  EXPECT_EQ(g_toggle.load(), 0);  // F5 alone is another chord
  key(kVkF5, false);
  frames(5);
  key(kVkF5, true);
  frames(5);
  EXPECT_EQ(g_wear.load(), 2);
  key(kVkLeftCtrl, false);  // F5 still held: now the plain chord
  key(kVkF5, false);
  frames(5);
  key(kVkF6, true);  // cycle_width's default key
  frames(2);
  EXPECT_EQ(g_wear.load(), 2);
  EXPECT_EQ(g_toggle.load(), 0);
  EXPECT_EQ(g_width.load(), 1);
  EXPECT_EQ(source_lines(), std::vector<std::string>{"hotkeys: reading the keyboard from game_table"});
}

TEST_F(HotkeysRuntime, TheKeyboardSourceIsLoggedOncePerChange) {
  begin("[keys]\ntoggle_tie = K\n");
  frames(5);
  modules_->set_foreground(sim::Foreground::OwnWindow);
  frames(5);
  key(kVkK, true);
  frames(3);
  EXPECT_EQ(g_toggle.load(), 1);  // read from Windows now
  key(kVkK, false);
  frames(3);
  modules_->set_foreground(sim::Foreground::OtherProcess);
  frames(5);
  modules_->set_foreground(sim::Foreground::None);  // no foreground window: still the game table
  frames(5);
  EXPECT_EQ(source_lines(), (std::vector<std::string>{"hotkeys: reading the keyboard from game_table",
                                                      "hotkeys: reading the keyboard from async",
                                                      "hotkeys: reading the keyboard from game_table"}));
  EXPECT_EQ(lifecycle_runtime()->keyboard_source_shown, 2);
}

TEST_F(HotkeysRuntime, NothingFiresWhileTheControlsAreHeldBack) {
  begin("[keys]\ntoggle_tie = K\n");
  frames(2);
  hold_back_controls_until(host_->clock_us() / 1000 + 100);
  key(kVkK, true);
  frames(3);
  key(kVkK, false);
  frames(10);  // past the held-back time
  EXPECT_EQ(g_toggle.load(), 0);
  key(kVkK, true);
  frames(2);
  EXPECT_EQ(g_toggle.load(), 1);
  const std::string menu = "menu";
  korvex_queue_action(menu.data(), menu.size());
  frames(1);
  ASSERT_TRUE(lifecycle_runtime()->input.menu_open);
  key(kVkK, false);
  frames(5);
  key(kVkK, true);
  frames(5);
  EXPECT_EQ(g_toggle.load(), 1);
}

TEST_F(HotkeysRuntime, TheStandInKernelbaseRecordsTheReadGuardUntilUnload) {
  begin("");
  const auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "read veh: active"), lines.end());
  EXPECT_EQ(modules_->vectored_handlers().size(), 1u);
  EXPECT_EQ(korvex_unload(), 0);
  EXPECT_TRUE(modules_->vectored_handlers().empty());
}

class SteadyHotkeys : public HotkeysRuntime, public ::testing::WithParamInterface<sim::Foreground> {};

TEST_P(SteadyHotkeys, ASteadyTickWithAHotkeyTableAllocatesNothing) {
  begin("[keys]\nwear_style = Ctrl+F5, K\ntoggle_tie = F5\ncycle_width = Shift+K\n");
  modules_->set_foreground(GetParam());
  frames(10);  // the source line and everything built once
  const std::uint64_t before = host_->allocations();
  for (int round = 0; round < 20; ++round) {
    key(kVkK, true);
    frames(3);
    key(kVkK, false);
    key(kVkF5, true);
    frames(3);
    key(kVkF5, false);
    frames(2);
  }
  EXPECT_EQ(host_->allocations(), before);
  EXPECT_EQ(g_wear.load(), 20);
  EXPECT_EQ(g_toggle.load(), 20);
  EXPECT_EQ(g_width.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, SteadyHotkeys, ::testing::Values(sim::Foreground::None, sim::Foreground::OwnWindow),
                         [](const auto& info) {
                           return info.param == sim::Foreground::None ? std::string("GameTable") : std::string("Async");
                         });

}  // namespace
}  // namespace korvex::testing
