/*
 * Pins down how keys and controller buttons are numbered and named, and how chords built from them
 * are parsed, packed and shown. The table tests fix the numbers and names that the chord tests
 * rely on, because a packed chord carries its key number and a pad chord is a mask of button bits.
 * The parsing tests take text to a value, show the value and parse that again, so the shown form
 * must lead back to the same value. The tests share only the lookup helper below and can run in
 * any order.
 */
#include "framework/src/input/keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "framework/src/input/key_table.h"

namespace korvex {
namespace {

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
// which a signed char can yield.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The key table against the published numbering and virtual-key codes, and every name reachable.
TEST(KeyTable, NumbersNamesAndVirtualKeys) {
  ASSERT_EQ(kKeyTable.size(), 86u);
  struct Range {
    int first;
    const char* first_name;
    int count;
    int vk;
  };
  // Runs where key number and virtual-key code rise together, so one start pair covers the whole
  // run: key 29 is 20 + 9 and must give 0x30 + 9 = 0x39. Inserting a key into the middle of the
  // table shifts everything after it and fails here.
  const Range ranges[] = {{20, "0", 10, 0x30}, {30, "A", 26, 0x41}, {56, "Numpad0", 10, 0x60}, {71, "F1", 12, 0x70}};
  for (const Range& r : ranges) {
    EXPECT_EQ(key_name(static_cast<std::uint8_t>(r.first)), r.first_name);
    for (int i = 0; i < r.count; ++i) EXPECT_EQ(key_virtual_code(static_cast<std::uint8_t>(r.first + i)), r.vk + i);
  }
  // Keys outside those runs, paired by number because their codes follow no single step. Key 82 is
  // also the end of the F run: 0x70 + 11 = 0x7B.
  const std::pair<int, int> singles[] = {{0, 0x08},  {2, 0x0D},  {3, 0x10},  {4, 0x11},  {5, 0x12},  {8, 0x1B},
                                         {9, 0x20},  {10, 0x21}, {13, 0x24}, {14, 0x25}, {17, 0x28}, {18, 0x2D},
                                         {19, 0x2E}, {66, 0x6A}, {67, 0x6B}, {68, 0x6D}, {69, 0x6E}, {70, 0x6F},
                                         {82, 0x7B}, {83, 0xBC}, {84, 0xBD}, {85, 0xBE}};
  for (auto [key, vk] : singles) EXPECT_EQ(key_virtual_code(static_cast<std::uint8_t>(key)), vk) << key;
  EXPECT_EQ(key_name(29), "9");
  EXPECT_EQ(key_name(55), "Z");
  EXPECT_EQ(key_name(65), "Numpad9");
  EXPECT_EQ(key_name(70), "NumpadDivide");
  EXPECT_EQ(key_name(82), "F12");
  EXPECT_EQ(key_name(85), "Period");
  // 86 is the first number past the table. Numbers out of range give "?" as a name and 0 as a
  // virtual code instead of reading beyond the array.
  EXPECT_EQ(key_name(86), "?");
  EXPECT_EQ(key_virtual_code(200), 0);

  std::set<std::string> seen;
  for (std::size_t i = 0; i < kKeyTable.size(); ++i) {
    for (std::string_view n : {kKeyTable[i].name, kKeyTable[i].alias}) {
      // An entry without an alias has an empty one; it must be skipped, or the second empty string
      // would count as a duplicate.
      if (n.empty()) continue;
      // Names and aliases share one namespace compared in lower case, so a new alias may not equal
      // any other key's name in different capitals.
      EXPECT_TRUE(seen.insert(lower(n)).second) << n;
      EXPECT_EQ(find_key(n), static_cast<std::uint8_t>(i)) << n;
      EXPECT_EQ(find_key(lower(n)), static_cast<std::uint8_t>(i)) << n;
    }
  }
  for (const char* alias : {"Return", "Control", "Esc", "PgUp", "PgDn", "Ins", "Del", "Num5", "NumpadStar",
                            "NumpadPlus", "NumpadMinus", "NumpadDot", "NumpadSlash"})
    EXPECT_TRUE(find_key(alias).has_value()) << alias;
  EXPECT_EQ(find_key("Num5"), find_key("numpad5"));
}

TEST(ButtonTable, BitsNamesAndStyles) {
  ASSERT_EQ(kButtonTable.size(), 14u);
  std::uint16_t all = 0;
  std::set<std::string> seen;
  for (const ButtonInfo& b : kButtonTable) {
    // Bits gathered from earlier entries must not overlap this one, otherwise two buttons could
    // not be told apart in a chord mask.
    EXPECT_EQ(all & b.bit, 0) << b.names[0];
    all = static_cast<std::uint16_t>(all | b.bit);
    for (std::string_view n : b.names) {
      if (n.empty()) continue;
      EXPECT_TRUE(seen.insert(lower(n)).second) << n;
      EXPECT_EQ(find_button(n), b.bit) << n;
    }
  }
  EXPECT_EQ(all, kAllButtons);
  // Triggers are recognised by name but are not buttons with a bit; this is what lets the chord
  // parser give them their own error.
  for (std::string_view t : kTriggerNames) {
    EXPECT_FALSE(find_button(t).has_value()) << t;
    EXPECT_TRUE(is_trigger_name(t)) << t;
  }
  struct Case {
    std::uint16_t bit;
    const char* canonical;
    const char* standard;
    const char* ps;
  };
  // The last row, 0x0400, has no table entry and shows "?" in each style. The others show that the
  // canonical name can differ from both display names: 0x0001 is DPadUp in canonical form and Up
  // on screen.
  const Case cases[] = {
      {0x0020, "View", "View", "Create"}, {0x0010, "Menu", "Menu", "Options"}, {0x0001, "DPadUp", "Up", "Up"},
      {0x0040, "L3", "LS", "L3"},         {0x0080, "R3", "RS", "R3"},          {0x0100, "LB", "LB", "L1"},
      {0x1000, "A", "A", "Cross"},        {0x8000, "Y", "Y", "Triangle"},      {0x0400, "?", "?", "?"}};
  for (const Case& c : cases) {
    EXPECT_EQ(button_canonical_name(c.bit), c.canonical);
    EXPECT_EQ(button_display_name(c.bit, ButtonStyle::Standard), c.standard);
    EXPECT_EQ(button_display_name(c.bit, ButtonStyle::PlayStation), c.ps);
  }
  EXPECT_TRUE(is_playstation_style_mod("korvex-dualsense-options"));
  EXPECT_TRUE(is_playstation_style_mod("korvex-ps-button-prompts"));
  EXPECT_FALSE(is_playstation_style_mod("korvex-neckties"));
}

TEST(KeyChords, Parsing) {
  struct Case {
    const char* text;
    const char* shown;  // canonical form, or the error text
    bool ok;
  };
  // Modifiers may come in any order and may repeat, and are shown as Ctrl, Shift, Alt. A lone
  // modifier counts as the key itself, but two different modifiers without a key are refused.
  // Spaces are trimmed around a part, not inside it, so "F 5" is unknown, as is the empty part in
  // "Ctrl++F5". In "F5+F6+Hyper" the second key is reported before the unknown name is reached.
  const Case cases[] = {
      {"  ctrl + shift + f5  ", "Ctrl+Shift+F5", true},
      {"Alt+Ctrl+K", "Ctrl+Alt+K", true},
      {"shift+alt+ctrl+numpad5", "Ctrl+Shift+Alt+Numpad5", true},
      {"Ctrl", "Ctrl", true},
      {"control", "Ctrl", true},
      {"SHIFT", "Shift", true},
      {"Ctrl+Ctrl", "Ctrl", true},
      {"Ctrl+Control+F1", "Ctrl+F1", true},
      {"num5", "Numpad5", true},
      {"RETURN", "Enter", true},
      {"esc", "Escape", true},
      {"pgdn", "PageDown", true},
      {"Ctrl+Del", "Ctrl+Delete", true},
      {"0", "0", true},
      {"shift+1", "Shift+1", true},
      {"NumpadStar", "NumpadMultiply", true},
      {"period", "Period", true},
      {"", "empty key binding", false},
      {" \t ", "empty key binding", false},
      {"Ctrl+Shift", "a binding is modifiers plus exactly one key, e.g. Ctrl+F5", false},
      {"Ctrl+Shift+Alt", "a binding is modifiers plus exactly one key, e.g. Ctrl+F5", false},
      {"F5+F6", "a binding is modifiers plus exactly one key, e.g. Ctrl+F5", false},
      {"Ctrl+F5+F5", "a binding is modifiers plus exactly one key, e.g. Ctrl+F5", false},
      {"Hyper+F5", "unknown key name", false},
      {"Ctrl++F5", "unknown key name", false},
      {"+", "unknown key name", false},
      {"F5+", "unknown key name", false},
      {"F 5", "unknown key name", false},
      {"Num-5", "unknown key name", false},
      {"F13", "unknown key name", false},
      {"Ctrl,F5", "unknown key name", false},
      {"F5+F6+Hyper", "a binding is modifiers plus exactly one key, e.g. Ctrl+F5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorOr<KeyChord> r = parse_key_chord(c.text);
    // An ASSERT rather than an EXPECT, because the branches below read value() or error() and need
    // the result to be of the expected kind.
    ASSERT_EQ(!r.is_error(), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(show_key_chord(r.value())), c.shown);
      ErrorOr<KeyChord> again = parse_key_chord(show_key_chord(r.value()));
      ASSERT_FALSE(again.is_error());
      EXPECT_EQ(again.value(), r.value());
    } else {
      EXPECT_EQ(r.error().kind(), ErrorKind::InvalidArgument);
      EXPECT_EQ(r.error().text(), c.shown);
    }
  }
}

TEST(KeyChords, Packing) {
  ErrorOr<KeyChord> r = parse_key_chord("Ctrl+Shift+Alt+F5");
  ASSERT_FALSE(r.is_error());
  // The key number sits in the top byte, with Ctrl at bit 0, Shift at bit 8 and Alt at bit 16. F5
  // is key 71 + 4 = 75, or 0x4B, so the full code is 0x4B010101.
  EXPECT_EQ(r.value().code, (std::uint32_t{kKeyF1 + 4} << 24) | 0x010101u);
  EXPECT_EQ(parse_key_chord("Ctrl").value().code, (std::uint32_t{kKeyCtrl} << 24) | 1u);
  EXPECT_EQ(parse_key_chord("Shift").value().code, (std::uint32_t{kKeyShift} << 24) | 0x100u);
  EXPECT_EQ(parse_key_chord("Alt").value().code, (std::uint32_t{kKeyAlt} << 24) | 0x10000u);
  // Backspace is key 0 with no modifiers, so a code of 0 is a real chord and cannot serve as a
  // marker for "no binding".
  EXPECT_EQ(parse_key_chord("Backspace").value().code, 0u);
  const std::uint32_t list[] = {KeyChord::make(kKeyF1).code, KeyChord::make(kKeyInsert, true).code};
  EXPECT_EQ(std::string(show_key_chords(list)), "F1, Ctrl+Insert");
}

// Every one of the 86 keys with every modifier combination shows and parses back.
TEST(KeyChords, EveryChordRoundTrips) {
  for (int key = 0; key < kKeyCount; ++key) {
    // The low three bits of the counter stand for Ctrl, Shift and Alt. That makes 86 * 8 = 688
    // combinations, less the 7 skipped for each of the three modifier keys: 667 round trips.
    for (int mods = 0; mods < 8; ++mods) {
      const bool ctrl = mods & 1, shift = mods & 2, alt = mods & 4;
      const auto k = static_cast<std::uint8_t>(key);
      // A modifier key carries its own flag and nothing else, as the parser gives it.
      if ((k == kKeyCtrl || k == kKeyShift || k == kKeyAlt) && mods != (k == kKeyCtrl ? 1 : k == kKeyShift ? 2 : 4))
        continue;
      const KeyChord chord = KeyChord::make(k, ctrl, shift, alt);
      const String shown = show_key_chord(chord);
      ErrorOr<KeyChord> back = parse_key_chord(shown);
      ASSERT_FALSE(back.is_error()) << shown;
      EXPECT_EQ(back.value(), chord) << shown;
    }
  }
}

TEST(PadChords, Parsing) {
  struct Case {
    const char* text;
    std::uint16_t bits;  // 0: an error
    const char* error;
  };
  // Button names are looser than key names: case, spaces, hyphens and underscores inside them are
  // ignored. The mask is the OR of the bits, so View (0x20) with DPadDown (0x02) gives 0x22.
  // "A+Cross" is a repeat because both names mean the same bit. Parts are judged from left to
  // right, so "Turbo+LT" reports the unknown name and not the trigger.
  const Case cases[] = {
      {"L3 + R3", 0x00C0, ""},
      {"View+DPadDown", 0x0022, ""},
      {"left-stick+Right Stick", 0x00C0, ""},
      {"LEFT_STICK + rightthumb", 0x00C0, ""},
      {"Share + Options", 0x0030, ""},
      {"cross+circle+square+triangle", 0xF000, ""},
      {"d-pad-up + D Down", 0x0003, ""},
      {"LT+A", 0, "triggers (LT / RT) can't be in a chord"},
      {"A+right_trigger", 0, "triggers (LT / RT) can't be in a chord"},
      {"A+l2", 0, "triggers (LT / RT) can't be in a chord"},
      {"A+a", 0, "a button is named twice"},
      {"A+Cross", 0, "a button is named twice"},
      {"A", 0, "a chord needs at least two buttons"},
      {"A+Turbo", 0, "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)"},
      {"", 0, "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)"},
      {"A+", 0, "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)"},
      {"A++B", 0, "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)"},
      {"Turbo+LT", 0, "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorOr<std::uint16_t> r = parse_pad_chord(c.text);
    if (c.bits != 0) {
      ASSERT_FALSE(r.is_error()) << r.error().text();
      EXPECT_EQ(r.value(), c.bits);
      // The log form uses canonical names, and it has to stay readable by the parser.
      ErrorOr<std::uint16_t> again = parse_pad_chord(show_pad_chord_log(r.value()));
      ASSERT_FALSE(again.is_error());
      EXPECT_EQ(again.value(), r.value());
    } else {
      ASSERT_TRUE(r.is_error());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(PadChords, Showing) {
  EXPECT_EQ(std::string(show_pad_chord_hint(0xC0, ButtonStyle::Standard)), "LS+RS");
  EXPECT_EQ(std::string(show_pad_chord_hint(0xC0, ButtonStyle::PlayStation)), "L3+R3");
  EXPECT_EQ(std::string(show_pad_chord_log(0xC0)), "L3 + R3");
  EXPECT_EQ(std::string(show_pad_chord_log(0x22)), "View + DPadDown");
  EXPECT_EQ(std::string(show_pad_chord_hint(0x22, ButtonStyle::PlayStation)), "Create+Down");
  // Fixed order whatever the bit order: View, Menu, Up, Down, Left, Right, LB, RB, LS, RS, A, B, X, Y.
  EXPECT_EQ(std::string(show_pad_chord_hint(kAllButtons, ButtonStyle::Standard)),
            "View+Menu+Up+Down+Left+Right+LB+RB+LS+RS+A+B+X+Y");
  EXPECT_EQ(std::string(show_pad_chord_hint(kAllButtons, ButtonStyle::PlayStation)),
            "Create+Options+Up+Down+Left+Right+L1+R1+L3+R3+Cross+Circle+Square+Triangle");
  // 0x9100 is 0x8000 + 0x1000 + 0x0100, that is Y, A and LB, printed in the fixed order and not by
  // bit value.
  EXPECT_EQ(std::string(show_pad_chord_log(0x9100)), "LB + A + Y");
}

// Unlike a chord mask, a binding is an ordered pair of buttons. The stored form keeps that order
// with ">" and canonical names, while the shown form follows the button style. Reading back needs
// the "pad:" prefix in any case and two different buttons; a trigger or a missing second button
// gives nullopt.
TEST(PadBindings, ShowStoreAndReadBack) {
  const PadBinding lb_a{kButtonLB, kButtonA};
  EXPECT_EQ(std::string(show_pad_binding(lb_a, ButtonStyle::Standard)), "LB+A");
  EXPECT_EQ(std::string(show_pad_binding(lb_a, ButtonStyle::PlayStation)), "L1+Cross");
  EXPECT_EQ(std::string(store_pad_binding(lb_a)), "pad:LB>A");
  EXPECT_EQ(std::string(show_pad_binding({0x0400, kButtonA}, ButtonStyle::Standard)), "?+A");
  EXPECT_EQ(parse_pad_binding("pad:LB>A"), lb_a);
  EXPECT_EQ(parse_pad_binding("PAD: l1 > cross"), lb_a);
  EXPECT_EQ(parse_pad_binding("pad:A>A"), std::nullopt);
  EXPECT_EQ(parse_pad_binding("pad:LT>A"), std::nullopt);
  EXPECT_EQ(parse_pad_binding("pad:LB"), std::nullopt);
  EXPECT_EQ(parse_pad_binding("LB>A"), std::nullopt);
  for (const ButtonInfo& h : kButtonTable)
    for (const ButtonInfo& p : kButtonTable) {
      // A button paired with itself is refused by the parser, so it cannot round trip. The rest is
      // 14 * 13 = 182 pairs, each tried in both orders.
      if (h.bit == p.bit) continue;
      const PadBinding b{h.bit, p.bit};
      EXPECT_EQ(parse_pad_binding(store_pad_binding(b)), b);
    }
}

}  // namespace
}  // namespace korvex
