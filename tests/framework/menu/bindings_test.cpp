// Rows on keys through the test mod: capture and its refusals, the bind.N entries, reading them
// back, and a bound row worked from the keyboard while the menu is closed.
#include <gtest/gtest.h>

#include "framework/src/menu/key_binding.h"
#include "framework/src/menu/view_style.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "tests/framework/menu/menu_fixture.h"

namespace korvex::testing {
namespace {

using K = MenuKey;

// Chords hold the menu's own key codes, not Windows virtual-key codes: K comes to 30 + 10 = 40
// here, while its virtual-key code is 0x4B. The function keys run on from kKeyF1, so F5 is four
// above it.
constexpr std::uint8_t kF5 = kKeyF1 + 4, kF6 = kKeyF1 + 5, kF8 = kKeyF1 + 7;
constexpr std::uint8_t kKeyK = 30 + ('K' - 'A');

class MenuBindings : public MenuTest {
 protected:
  // Each test starts with the runtime running and the menu open on its root page. A test that
  // needs the menu closed has to toggle it first.
  void SetUp() override {
    MenuTest::SetUp();
    start();
    toggle();
  }
  // Moves the highlight without pressing Select, so the row is not worked and no page opens. The
  // first row with a matching label wins.
  void highlight(const std::string& label) {
    for (std::uint32_t i = 0; i < top().rows.size(); ++i)
      if (std::string_view(top().rows[i].label) == label) {
        top().selected = i;
        // The highlight was set directly rather than by a key, so the scroll window has to be
        // brought along by hand.
        follow_window(top());
        return;
      }
    ADD_FAILURE() << label;
  }
  // Captures a chord for a row without going through the simulated keyboard. A refused chord
  // leaves the capture going and nothing here checks for that, so callers look at the stored entry
  // or the notice afterwards.
  void bind(const std::string& label, KeyChord chord) {
    highlight(label);
    RunContext ctx = context();
    request_binding(ctx, menu(), false);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(menu().capture.has_value()) << label;
    captured_keys(ctx, menu(), chord);
  }
  // Feeds a chord to a capture that is already going. It requests none itself, so a test can try
  // several chords against the same capture.
  void keys_in_capture(KeyChord chord) {
    RunContext ctx = context();
    captured_keys(ctx, menu(), chord);
  }
  // Makes a whole key press on the simulated keyboard, given as a virtual-key code. The key is
  // down for one tick and up for the next, so the runtime sees both changes.
  void press_vk(std::uint8_t vk) {
    tick(1, 400);  // past the time the game's controls stay held back after a menu closed
    game_->set_key(vk, true);
    tick(1, 20);
    game_->set_key(vk, false);
    tick(1, 20);
    tick(1, 100);  // past the bounce time
  }
  // Unloads, writes the store file, and starts a fresh copy that reads it.
  void start_with_store(const std::string& lines) {
    tick(1, 2000);
    // The old copy is unloaded before the file is written, so the fresh one reads these lines and
    // not what the old one had saved. The menu is closed afterwards, unlike after SetUp.
    ASSERT_EQ(korvex_unload(), 0);
    lifecycle_reset_for_tests();
    write_store(lines);
    start();
    tick();
  }
};

TEST_F(MenuBindings, ACapturedChordIsSavedAndShown) {
  highlight("Lights");
  RunContext ctx = context();
  // The last argument picks the device: false captures keys, true captures controller buttons.
  request_binding(ctx, menu(), false);
  EXPECT_EQ(log_lines_with("menu: binding a key to the highlighted row").size(), 1u);
  ViewStyle style;
  MenuView v = view(style);
  EXPECT_EQ(std::string(v.help), "Press the keys for \"Lights\" (Esc: cancel, Delete: remove the key).");
  // While the capture runs, the last column of the row shows dots; once a chord is taken the same
  // column shows its name.
  EXPECT_NE(std::string(v.rows).find("0\tLights\t\t0\t\t...\n"), std::string::npos);
  // The flags after the key are Ctrl, then Shift: this makes Ctrl+F5, and `make(kKeyK, false,
  // true)` makes Shift+K.
  captured_keys(ctx, menu(), KeyChord::make(kF5, true));
  EXPECT_FALSE(menu().capture.has_value());
  // An entry holds the chord, the page key and the row's id, parted by bars. The page key carries
  // the menu's own prefix, `menu:`.
  EXPECT_EQ(stored("bind.1"), "Ctrl+F5|menu:p1|lights");
  EXPECT_EQ(notifications().back(), "\"Lights\" is on Ctrl+F5 now.");
  EXPECT_EQ(log_lines_with("menu: \"Lights\" is on Ctrl+F5 now.").size(), 1u);
  v = view(style);
  EXPECT_NE(std::string(v.rows).find("0\tLights\t\t0\t\tCtrl+F5\n"), std::string::npos);
}

TEST_F(MenuBindings, RefusalsKeepTheCaptureGoing) {
  // Puts F5 in use first, so that the last case below has something to clash with.
  bind("Volume", KeyChord::make(kF5));
  highlight("Lights");
  RunContext ctx = context();
  request_binding(ctx, menu(), false);
  struct Case {
    KeyChord chord;
    const char* notice;
  } cases[] = {
      {KeyChord::make(kKeyShift, false, true), "Shift works the menu. Try another."},
      {KeyChord::make(kKeyCtrl, true), "Ctrl works the menu. Try another."},
      {KeyChord::make(kKeyK), "K works the menu. Try another."},
      {KeyChord::make(9), "Space works the menu. Try another."},
      {KeyChord::make(kKeyInsert), "Insert works the menu. Try another."},  // the bind key itself
      {KeyChord::make(kF5), "F5 is taken by volume. Try another."},
  };
  // All the cases run against the one capture requested above. If a refusal ended it, the check on
  // `capture` would fail at that case.
  for (const Case& c : cases) {
    keys_in_capture(c.chord);
    EXPECT_EQ(notifications().back(), c.notice);
    EXPECT_TRUE(menu().capture.has_value()) << c.notice;
  }
  keys_in_capture(KeyChord::make(kKeyK, false, true));  // Shift+K types nothing bare: allowed
  // Number 2, because Volume already holds `bind.1`.
  EXPECT_EQ(stored("bind.2"), "Shift+K|menu:p1|lights");
}

TEST_F(MenuBindings, EscapeCancelsDeleteRemovesAndRowsThatCannotBeBound) {
  bind("Lights", KeyChord::make(kF5));
  highlight("Lights");
  RunContext ctx = context();
  request_binding(ctx, menu(), false);
  // Escape ends the capture and leaves the earlier binding as it was; Delete, further down, ends
  // it by removing the entry from the store.
  keys_in_capture(KeyChord::make(kKeyEscape));
  EXPECT_FALSE(menu().capture.has_value());
  EXPECT_EQ(stored("bind.1"), "F5|menu:p1|lights");
  request_binding(ctx, menu(), false);
  keys_in_capture(KeyChord::make(kKeyDelete));
  EXPECT_FALSE(stored("bind.1").has_value());
  EXPECT_EQ(notifications().back(), "\"Lights\" is on no key now.");
  struct Case {
    const char* label;
    const char* notice;
  } cases[] = {
      {"Deeper", "Submenus can't be put on a key."},
      {"Locked Door", "A door. (Unavailable here.)"},
      {"Turbo",
       "Goes fast. (Experimental, locked: select it twice to turn on experimental options until the game "
       "restarts.)"},
  };
  // These rows are refused at the request, before a capture starts, so no chord is fed in.
  for (const Case& c : cases) {
    highlight(c.label);
    request_binding(ctx, menu(), false);
    EXPECT_FALSE(menu().capture.has_value()) << c.label;
    EXPECT_EQ(notifications().back(), c.notice);
  }
}

TEST_F(MenuBindings, ASecondBindingReplacesTheFirstAndNumbersAreReused) {
  bind("Lights", KeyChord::make(kF5));
  bind("Volume", KeyChord::make(kF6));
  // Lights held number 1 and Volume holds 2. Binding Lights again drops F5 and frees number 1,
  // which the F8 entry then takes instead of going on to 3.
  bind("Lights", KeyChord::make(kF8));
  EXPECT_FALSE(stored("bind.1").has_value() && *stored("bind.1") == "F5|menu:p1|lights");
  EXPECT_EQ(stored("bind.1"), "F8|menu:p1|lights");  // the freed number
  EXPECT_EQ(stored("bind.2"), "F6|menu:p1|volume");
  // F5 is free again since Lights moved to F8, so this capture succeeds and takes the next number,
  // 3.
  bind("No Id", KeyChord::make(kF5));
  // A row without an id is stored under a tilde and its label.
  EXPECT_EQ(stored("bind.3"), "F5|menu:p1|~No Id");
  highlight("Colour");
  RunContext ctx = context();
  request_binding(ctx, menu(), false);
  keys_in_capture(KeyChord::make(kF5));
  // A row without an id is named by its label here, while Volume is named by its id in the refusal
  // test.
  EXPECT_EQ(notifications().back(), "F5 is taken by No Id. Try another.");
}

TEST_F(MenuBindings, ControllerBindings) {
  highlight("Lights");
  RunContext ctx = context();
  request_binding(ctx, menu(), true);
  EXPECT_EQ(std::string(view().help), "Hold a button and press another for \"Lights\" (B: cancel, X: remove).");
  // The first button is the one held and the second the one pressed while it is held; 0 as the
  // first means a single button.
  captured_buttons(ctx, menu(), PadBinding{kButtonView, kButtonDPadDown});  // the menu chord
  EXPECT_EQ(notifications().back(), "View+Down works the menu. Try another.");
  captured_buttons(ctx, menu(), PadBinding{kButtonLB, kButtonA});
  // The store writes the pair as `LB>A`, which keeps the order of holding and pressing. The notice
  // and the row show it as LB+A.
  EXPECT_EQ(stored("bind.1"), "pad:LB>A|menu:p1|lights");
  EXPECT_EQ(notifications().back(), "\"Lights\" is on LB+A now.");
  EXPECT_NE(std::string(view().rows).find("\tLB+A\n"), std::string::npos);
  request_binding(ctx, menu(), true);
  // Cancel and remove are single presses. With no button held, B and X mean these and are not
  // taken as bindings.
  captured_buttons(ctx, menu(), PadBinding{0, kButtonB});  // B alone cancels
  EXPECT_FALSE(menu().capture.has_value());
  EXPECT_EQ(stored("bind.1"), "pad:LB>A|menu:p1|lights");
  request_binding(ctx, menu(), true);
  captured_buttons(ctx, menu(), PadBinding{0, kButtonX});  // X alone removes
  EXPECT_FALSE(stored("bind.1").has_value());
}

TEST_F(MenuBindings, AControllerBoundRowWorksWithTheMenuClosed) {
  highlight("Lights");
  RunContext ctx = context();
  request_binding(ctx, menu(), true);
  captured_buttons(ctx, menu(), PadBinding{kButtonLB, kButtonA});
  toggle();
  // Lets the time pass during which the game's controls stay held back after the menu closed.
  tick(1, 400);
  // Sets the complete controller state for one tick. Buttons left out of the mask count as
  // released, so a held button has to be passed again each time.
  auto pad = [&](std::uint16_t buttons) {
    game::PadState state{};
    state.buttons = buttons;
    state.connected = 1;
    game_->set_pad(state);
    tick(1, 20);
  };
  pad(kButtonA);  // A alone, then LB: the second button must go down while the first is held
  pad(kButtonA | kButtonLB);
  pad(0);
  tick(1, 100);  // past the bounce time
  EXPECT_TRUE(log_lines_with("works `lights`").empty());
  pad(kButtonLB);
  pad(kButtonLB | kButtonA);
  EXPECT_EQ(log_lines_with("menu: LB+A works `lights`").size(), 1u);
  EXPECT_EQ(notifications().back(), "Lights: On");
  // LB and A stay down from the tick before, so no button newly goes down and the count stays at
  // one.
  pad(kButtonLB | kButtonA);  // held: once
  EXPECT_EQ(log_lines_with("menu: LB+A works `lights`").size(), 1u);
}

TEST_F(MenuBindings, ReadBackSkipsBadEntries) {
  // Three entries survive: 1, `+2`, which reads as 2, and 3. The others fail on a number that is
  // not one or is negative, a missing row, a modifier alone, the same button held and pressed, a
  // page with no nav line in this store, an unknown modifier, or a prefix other than this menu's.
  start_with_store(
      "nav.menu:p1\t\n"
      "bind.1\tF5|menu:p1|lights\n"
      "bind.+2\tCtrl+F6|menu:p1|volume\n"
      "bind.3\tpad:LB>A|menu:p1|colour\n"
      "bind.x\tF7|menu:p1|hello\n"
      "bind.4\tF8|menu:p1\n"
      "bind.5\tShift|menu:p1|hello\n"
      "bind.6\tpad:A>A|menu:p1|hello\n"
      "bind.7\tF9|menu:nowhere|hello\n"
      "bind.8\tHyper+F1|menu:p1|hello\n"
      "bind.9\tF10|other:p1|hello\n"
      "bind.-1\tF11|menu:p1|hello\n");
  EXPECT_EQ(log_lines_with("menu: 3 row(s) on keys").size(), 1u);
  ASSERT_EQ(menu().bindings.size(), 3u);
  EXPECT_EQ(menu().bindings[1].number, 2u);
  EXPECT_TRUE(menu().bindings[2].pad);
}

TEST_F(MenuBindings, ABoundRowThreePagesDeepWorksWithTheMenuClosed) {
  select("Deeper");
  select("Deeper");
  select("Deeper");
  // Three selects from page 1 lead to page 4, the one the key has to reach later from a closed
  // menu.
  ASSERT_EQ(top().number, 4u);
  bind("Switch", KeyChord::make(kF5));
  toggle();
  EXPECT_FALSE(state().open());
  // Drops the events from walking here and from closing, so that what follows comes from the bound
  // key alone.
  mod().events.clear();
  press_vk(0x74);  // F5
  ASSERT_FALSE(mod().events.empty());
  bool toggled = false;
  for (const MenuEvent& e : mod().events)
    if (e.kind == MenuEventKind::Toggled && e.page == 4 && e.flag) toggled = true;
  EXPECT_TRUE(toggled);
  // Working the row ends with MenuClosed and leaves the menu closed, although the player never
  // opened it.
  EXPECT_EQ(mod().events.back().kind, MenuEventKind::MenuClosed);
  EXPECT_FALSE(state().open());
  EXPECT_EQ(notifications().back(), "Switch: On");
  EXPECT_EQ(log_lines_with("menu: F5 works `switch`").size(), 1u);
  EXPECT_EQ(stored("remember.menu:level_4.switch"), "1");
  // Held: works once; while the menu is open: not at all.
  tick(1, 400);
  game_->set_key(0x74, true);
  // Down for five ticks in a row, yet the total only rises from one to two.
  tick(5, 20);
  game_->set_key(0x74, false);
  tick(1, 20);
  tick(1, 100);
  EXPECT_EQ(log_lines_with("menu: F5 works `switch`").size(), 2u);
  toggle();
  press_vk(0x74);
  EXPECT_EQ(log_lines_with("menu: F5 works `switch`").size(), 2u);
}

TEST_F(MenuBindings, TheBindKeyAndTheNextChordFromTheKeyboard) {
  highlight("Lights");
  press_vk(0x2D);  // Insert, the bind key
  ASSERT_TRUE(menu().capture.has_value());
  // The hints depend on whether a capture is going, so the style is asked for again after the key
  // is bound.
  const ViewStyle style = menu_view_style(*lifecycle_runtime(), menu(), ButtonStyle::Standard);
  EXPECT_EQ(std::string(view(style).hints), "Press a key or combination to bind\nEsc: Cancel\tDel: Remove key");
  press_vk(0x74);  // F5
  EXPECT_FALSE(menu().capture.has_value());
  EXPECT_EQ(stored("bind.1"), "F5|menu:p1|lights");
  EXPECT_NE(std::string(view(menu_view_style(*lifecycle_runtime(), menu(), ButtonStyle::Standard)).hints)
                .find("Insert: Bind key\tInsert, Del: Remove key\tF7: Close"),
            std::string::npos);
}

TEST_F(MenuBindings, ABrokenBindingOnlyLogs) {
  // The way to `level_4` has two steps parted by the byte 0x1F. The first step exists and the
  // second does not, so the walk stops at `missing`. Page `p1` is reachable, but has no row
  // `vanished`.
  start_with_store(
      "nav.menu:p1\t\n"
      "nav.menu:level_4\tdeeper\x1Fmissing\n"
      "bind.1\tF5|menu:p1|vanished\n"
      "bind.2\tF6|menu:level_4|switch\n");
  press_vk(0x74);
  EXPECT_EQ(log_lines_with("menu: F5 is on row `vanished`, which is gone").size(), 1u);
  press_vk(0x75);
  EXPECT_EQ(log_lines_with("menu: the way to page `level_4` is gone (at `missing`)").size(), 1u);
  EXPECT_EQ(stored("bind.1"), "F5|menu:p1|vanished");  // never deleted
  EXPECT_FALSE(state().open());
  RunContext ctx = context();
  // Built by hand, because an entry whose page has no known way is skipped when the store is read
  // back and would never get this far.
  RowBinding lost;
  lost.page_key = "menu:p77";
  lost.row_key = "x";
  lost.keys = KeyChord::make(kF8);
  work_binding(ctx, menu(), lost);
  EXPECT_EQ(log_lines_with("menu: F8 is on page `p77`, which can't be reached").size(), 1u);
}

}  // namespace
}  // namespace korvex::testing
