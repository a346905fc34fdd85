// The menu input driver on hand-made snapshots: which keys and buttons give which codes, typed
// characters only on a page with a text field, the controller flag, the double-read rule,
// auto-repeat, bind requests (the bind key at once, the bind button after 600 ms, once per hold),
// the capture of a chord for a binding, and the menu's own hotkey closing it.
#include "framework/src/menu_driver/input_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex::testing {
namespace {

constexpr std::uint8_t kVkLeftShift = 0xA0, kVkLeftCtrl = 0xA2, kVkInsert = 0x2D, kVkF7 = 0x76, kVkM = 0x4D;

class Driver {
 public:
  explicit Driver(MenuInputContext menu = {}) : menu_(menu) { driver_.reset(keys_, buttons_); }
  MenuInputContext& menu() { return menu_; }
  MenuInputDriver& driver() { return driver_; }
  void key(std::uint8_t vk, bool down) { keys_.state[vk] = down ? 0x80 : 0; }
  void buttons(std::uint16_t b) { buttons_ = b; }
  // One frame `ms` after the previous one; returns its events.
  std::vector<std::uint64_t> frame(std::uint64_t ms = 16) {
    now_ += ms;
    driver_.clear_events();
    driver_.read(keys_, buttons_, now_, menu_);
    auto e = driver_.events();
    return {e.begin(), e.end()};
  }
  // Down for one frame, up for the next; the events of both.
  std::vector<std::uint64_t> tap(std::uint8_t vk, std::uint64_t gap = 200) {
    key(vk, true);
    auto out = frame(gap);
    key(vk, false);
    auto more = frame();
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }
  std::vector<std::uint64_t> tap_button(std::uint16_t b, std::uint64_t gap = 200) {
    buttons(b);
    auto out = frame(gap);
    buttons(0);
    auto more = frame();
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }

 private:
  MenuInputContext menu_;
  MenuInputDriver driver_;
  KeyboardSnapshot keys_;
  std::uint16_t buttons_ = 0;
  std::uint64_t now_ = 1000;
};

std::vector<std::uint64_t> keys(std::initializer_list<MenuKey> codes) {
  std::vector<std::uint64_t> out;
  for (MenuKey c : codes) out.push_back(pack_menu_key(c, false));
  return out;
}
std::vector<std::uint64_t> chars(std::initializer_list<char32_t> codes) {
  std::vector<std::uint64_t> out;
  for (char32_t c : codes) out.push_back(pack_menu_key(char_key(c), false));
  return out;
}

TEST(MenuInputDriver, KeysAndButtonsGiveTheirCodes) {
  struct Case {
    std::uint8_t vk;
    MenuKey code;
  } cases[] = {
      {0x26, MenuKey::Up},     {0x68, MenuKey::Up},       {0x28, MenuKey::Down},   {0x62, MenuKey::Down},
      {0x25, MenuKey::Left},   {0x64, MenuKey::Left},     {0x27, MenuKey::Right},  {0x66, MenuKey::Right},
      {0x21, MenuKey::PageUp}, {0x22, MenuKey::PageDown}, {0x0D, MenuKey::Select}, {0x65, MenuKey::Select},
      {0x1B, MenuKey::Back},   {0x60, MenuKey::Back},     {0x08, MenuKey::Erase},
  };
  for (const Case& c : cases) {
    Driver d;
    EXPECT_EQ(d.tap(c.vk), keys({c.code})) << "vk " << int(c.vk);
    EXPECT_FALSE(d.driver().controller());
  }
  struct ButtonCase {
    std::uint16_t button;
    MenuKey code;
  } buttons[] = {
      {kButtonDPadUp, MenuKey::Up},       {kButtonDPadDown, MenuKey::Down}, {kButtonDPadLeft, MenuKey::Left},
      {kButtonDPadRight, MenuKey::Right}, {kButtonA, MenuKey::Select},      {kButtonB, MenuKey::Back},
      {kButtonLB, MenuKey::PageUp},       {kButtonRB, MenuKey::PageDown},
  };
  for (const ButtonCase& c : buttons) {
    Driver d;
    EXPECT_EQ(d.tap_button(c.button), keys({c.code})) << "button " << c.button;
    EXPECT_TRUE(d.driver().controller());
  }
  // Keys that are neither navigation nor typing give nothing; a keyboard press after a button
  // clears the controller flag again.
  Driver d;
  EXPECT_TRUE(d.tap(0x70).empty());  // F1
  d.tap_button(kButtonA);
  ASSERT_TRUE(d.driver().controller());
  d.tap(0x28);
  EXPECT_FALSE(d.driver().controller());
}

TEST(MenuInputDriver, TypedCharactersReachOnlyATextField) {
  MenuInputContext with_field;
  with_field.text_field = true;
  Driver d(with_field);
  struct Case {
    std::uint8_t vk;
    bool shift;
    char32_t c;
  } cases[] = {
      {0x41, false, 'a'}, {0x41, true, 'A'},  {0x5A, false, 'z'}, {0x30, false, '0'},
      {0x39, true, '9'},  {0x20, false, ' '}, {0xBC, false, ','}, {0xBE, false, '.'},
      {0x6E, false, '.'}, {0xBD, false, '-'}, {0xBD, true, '_'},  {0x6D, false, '-'},
  };
  for (const Case& c : cases) {
    d.key(kVkLeftShift, c.shift);
    EXPECT_EQ(d.tap(c.vk), chars({c.c})) << "vk " << int(c.vk) << " shift " << c.shift;
  }
  d.key(kVkLeftShift, false);
  // Not with Ctrl held.
  d.key(kVkLeftCtrl, true);
  EXPECT_TRUE(d.tap(0x41).empty());
  d.key(kVkLeftCtrl, false);
  // Navigation keys still navigate on a page with a field.
  EXPECT_EQ(d.tap(0x62), keys({MenuKey::Down}));

  Driver plain;  // no text field: typing does nothing
  EXPECT_TRUE(plain.tap(0x41).empty());
  EXPECT_TRUE(plain.tap(0x20).empty());
}

TEST(MenuInputDriver, APressReadTwiceWithin120MsCountsOnce) {
  Driver d;
  // Down, up and down again 32 ms later: the same code read a second time.
  d.key(0x28, true);
  EXPECT_EQ(d.frame(), keys({MenuKey::Down}));
  d.key(0x28, false);
  d.frame();
  d.key(0x28, true);
  EXPECT_TRUE(d.frame().empty());
  EXPECT_EQ(d.driver().take_double_reads(), 1u);
  EXPECT_EQ(d.driver().take_double_reads(), 0u);
  d.key(0x28, false);
  d.frame();
  // Numpad2 is the same code as Down: 32 ms later it is the same press too.
  d.key(0x62, true);
  EXPECT_TRUE(d.frame().empty());
  EXPECT_EQ(d.driver().take_double_reads(), 1u);
  d.key(0x62, false);
  // 120 ms after the last read it is a press of its own; another code is never a double.
  d.frame(120);
  d.key(0x28, true);
  EXPECT_EQ(d.frame(), keys({MenuKey::Down}));
  d.key(0x28, false);
  d.frame();
  d.key(0x26, true);
  EXPECT_EQ(d.frame(), keys({MenuKey::Up}));
  // A controller press of the same code right after a key's is one press as well.
  d.key(0x26, false);
  d.buttons(kButtonDPadUp);
  EXPECT_TRUE(d.frame().empty());
  EXPECT_EQ(d.driver().take_double_reads(), 1u);
}

TEST(MenuInputDriver, HeldMovementRepeatsAndOthersDoNot) {
  Driver d;
  d.key(0x28, true);
  EXPECT_EQ(d.frame(), keys({MenuKey::Down}));
  std::vector<std::uint64_t> all;
  for (int i = 0; i < 50; ++i) {  // 800 ms more
    auto e = d.frame();
    all.insert(all.end(), e.begin(), e.end());
  }
  // Repeats from 400 ms after the press, every 80 ms: at 400, 480, ..., 800.
  ASSERT_EQ(all.size(), 6u);
  for (std::uint64_t e : all) EXPECT_EQ(e, pack_menu_key(MenuKey::Down, true));
  d.key(0x28, false);
  EXPECT_TRUE(d.frame(500).empty());

  d.key(0x0D, true);  // Enter never repeats
  EXPECT_EQ(d.frame(), keys({MenuKey::Select}));
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(d.frame().empty());
  d.key(0x0D, false);
  d.frame();

  d.buttons(kButtonDPadUp);  // the D-pad repeats like the arrows
  EXPECT_EQ(d.frame(), keys({MenuKey::Up}));
  int repeats = 0;
  for (int i = 0; i < 30; ++i)
    for (std::uint64_t e : d.frame()) repeats += e == pack_menu_key(MenuKey::Up, true);
  EXPECT_GE(repeats, 1);
}

TEST(MenuInputDriver, HeldWhileOpeningIsNoPress) {
  KeyboardSnapshot keyboard;
  keyboard.state[0x0D] = 0x80;
  MenuInputDriver driver;
  driver.reset(keyboard, kButtonDPadDown);
  driver.read(keyboard, kButtonDPadDown, 100, {});
  EXPECT_TRUE(driver.events().empty());
  keyboard.state[0x0D] = 0;
  driver.read(keyboard, 0, 200, {});
  keyboard.state[0x0D] = 0x80;
  driver.read(keyboard, kButtonDPadDown, 300, {});
  EXPECT_EQ(driver.events().size(), 2u);
}

TEST(MenuInputDriver, BindKeyAtOnceBindButtonAfter600MsOncePerHold) {
  MenuInputContext menu;
  menu.can_bind = true;
  menu.bind_key = KeyChord::make(kKeyInsert);
  menu.bind_button = kButtonY;
  Driver d(menu);
  EXPECT_EQ(d.tap(kVkInsert), std::vector<std::uint64_t>{pack_bind_request(false)});
  // Ctrl+Insert is not the bind key.
  d.key(kVkLeftCtrl, true);
  EXPECT_TRUE(d.tap(kVkInsert).empty());
  d.key(kVkLeftCtrl, false);

  // Y held: nothing until 600 ms, then one request; releasing and holding again gives another.
  d.buttons(kButtonY);
  d.frame();
  EXPECT_TRUE(d.frame(598).empty());                                           // 598 ms after it went down
  EXPECT_EQ(d.frame(1), std::vector<std::uint64_t>{});                         // 599
  EXPECT_EQ(d.frame(1), std::vector<std::uint64_t>{pack_bind_request(true)});  // 600
  EXPECT_TRUE(d.frame(1000).empty());
  d.buttons(0);
  d.frame();
  d.buttons(kButtonY);
  d.frame();
  EXPECT_EQ(d.frame(600), std::vector<std::uint64_t>{pack_bind_request(true)});

  // Where binding is not offered neither does anything.
  d.buttons(0);
  d.frame();
  d.menu().can_bind = false;
  EXPECT_TRUE(d.tap(kVkInsert).empty());
  d.buttons(kButtonY);
  d.frame();
  EXPECT_TRUE(d.frame(700).empty());
}

TEST(MenuInputDriver, CaptureTakesTheNextChord) {
  MenuInputContext menu;
  menu.capture = CaptureInput::Keyboard;
  Driver d(menu);
  d.key(kVkLeftCtrl, true);
  d.frame();
  EXPECT_EQ(d.tap(0x74), std::vector<std::uint64_t>{pack_captured(KeyChord::make(kKeyF1 + 4, true))});  // Ctrl+F5
  d.key(kVkLeftCtrl, false);
  EXPECT_TRUE(d.frame().empty());  // Ctrl released after another key: nothing
  // Arrows and Escape are captured, not navigated.
  EXPECT_EQ(d.tap(0x1B), std::vector<std::uint64_t>{pack_captured(KeyChord::make(kKeyEscape))});
  EXPECT_EQ(d.tap(0x28), std::vector<std::uint64_t>{pack_captured(KeyChord::make(17))});
  // A modifier pressed and released alone is captured as itself.
  d.key(kVkLeftShift, true);
  EXPECT_TRUE(d.frame().empty());
  d.key(kVkLeftShift, false);
  EXPECT_EQ(d.frame(), std::vector<std::uint64_t>{pack_captured(KeyChord::make(kKeyShift, false, true))});

  MenuInputContext pad;
  pad.capture = CaptureInput::Controller;
  pad.menu_chord = kButtonView | kButtonDPadDown;
  Driver c(pad);
  // A alone waits for a second button; LB held then A pressed is the binding LB>A.
  EXPECT_TRUE(c.tap_button(kButtonA).empty());
  c.buttons(kButtonLB);
  EXPECT_TRUE(c.frame().empty());
  c.buttons(kButtonLB | kButtonA);
  EXPECT_EQ(c.frame(), std::vector<std::uint64_t>{pack_captured(PadBinding{kButtonLB, kButtonA})});
  c.buttons(0);
  c.frame();
  // B and X alone cancel and remove.
  EXPECT_EQ(c.tap_button(kButtonB), std::vector<std::uint64_t>{pack_captured(PadBinding{0, kButtonB})});
  EXPECT_EQ(c.tap_button(kButtonX), std::vector<std::uint64_t>{pack_captured(PadBinding{0, kButtonX})});
  // Keys do nothing during a controller capture.
  EXPECT_TRUE(c.tap(0x28).empty());

  // A button already down when the capture began is no held button.
  MenuInputContext none;
  Driver s(none);
  s.buttons(kButtonY);
  s.frame();
  s.menu().capture = CaptureInput::Controller;
  s.buttons(kButtonY | kButtonA);
  EXPECT_TRUE(s.frame().empty());
}

TEST(MenuInputDriver, TheMenuHotkeyClosesUnlessItTypesIntoTheField) {
  const std::uint32_t chords[] = {KeyChord::make(kKeyF1 + 6).code, KeyChord::make(42).code};  // F7, M
  MenuInputContext menu;
  menu.close_chords = chords;
  Driver d(menu);
  d.key(kVkF7, true);
  d.frame();
  EXPECT_TRUE(d.driver().close_requested());
  d.frame();
  EXPECT_FALSE(d.driver().close_requested());  // once per press
  d.key(kVkF7, false);
  d.tap(kVkM);
  d.key(kVkM, true);
  d.frame();
  EXPECT_TRUE(d.driver().close_requested());
  d.key(kVkM, false);
  d.frame();
  // On a page with a text field M types an "m" instead; F7 still closes.
  d.menu().text_field = true;
  d.key(kVkM, true);
  EXPECT_EQ(d.frame(300), chars({'m'}));
  EXPECT_FALSE(d.driver().close_requested());
  d.key(kVkM, false);
  d.key(kVkF7, true);
  d.frame();
  EXPECT_TRUE(d.driver().close_requested());
}

TEST(MenuInputDriver, MenuChordButtonsDoNotNavigateWhileTheChordIsHeld) {
  MenuInputContext menu;
  menu.menu_chord = kButtonView | kButtonDPadDown;
  Driver d(menu);
  d.buttons(kButtonView);
  EXPECT_TRUE(d.frame().empty());
  d.buttons(kButtonView | kButtonDPadDown);
  EXPECT_TRUE(d.frame().empty());
  d.buttons(0);
  d.frame();
  EXPECT_EQ(d.tap_button(kButtonDPadDown), keys({MenuKey::Down}));
}

TEST(MenuInputDriver, TheQueueHoldsAtMost32EventsAFrame) {
  MenuInputContext menu;
  menu.text_field = true;
  Driver d(menu);
  for (int vk = 0x41; vk <= 0x5A; ++vk) d.key(static_cast<std::uint8_t>(vk), true);
  for (int vk = 0x30; vk <= 0x39; ++vk) d.key(static_cast<std::uint8_t>(vk), true);
  EXPECT_EQ(d.frame().size(), kInputQueueSize);
}

}  // namespace
}  // namespace korvex::testing
