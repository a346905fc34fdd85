// The ten values of the view, byte for byte, for fixed pages.
#include <gtest/gtest.h>

#include <string>

#include "framework/src/menu/view.h"

namespace korvex {
namespace {

// Copies the framework's text into a std::string, so the checks below can compare it with plain
// literals and search it with find().
std::string s(const String& v) { return std::string(v); }

// A menu of two pages: "Home page" (root) and "Straße" on top with six rows.
Menu fixed_menu() {
  Menu m;
  m.prefix = "menu:";
  m.state.pages.push_back(new_page(1, "Home page", {new_row("Go", RowValue::submenu())}));
  Vec<MenuRow> rows;
  // The tab in the label is deliberate: tabs separate the fields of a row in the view's text, so
  // kRows expects "Wear Tie" with a space.
  MenuRow wear = new_row("Wear\tTie", RowValue::toggle(true));
  wear.detail = "now";
  rows.push_back(wear);
  // 0.05f widened to double is slightly more than 0.05, so the step is not the double 0.05.
  MenuRow width = new_float_row("Width", 1.0, 0.55, 1.6, static_cast<double>(0.05f));
  width.id = "width";
  width.detail = "x";
  width.help = "Tie width.";
  rows.push_back(width);
  // The choice index counts from zero: 1 is "Green".
  rows.push_back(new_choice_row("Colour", {"Red", "Green"}, 1));
  MenuRow door = new_row("Door", RowValue::action());
  door.status = RowStatus::Unavailable;
  door.help = "Shut.";
  rows.push_back(door);
  MenuRow turbo = new_row("Turbo", RowValue::toggle(false));
  // Experimental options start out locked, which the row text shows as "x"; once the menu state is
  // unlocked the same status gives "e".
  turbo.status = RowStatus::Experimental;
  turbo.marker = 1;
  rows.push_back(turbo);
  rows.push_back(new_row("More", RowValue::submenu()));
  MenuPage top = new_page(2, "Straße", rows);
  top.key = "fit";
  // Counts from zero, so the highlight is 1 while the position reads "2 / 6".
  top.selected = 1;
  m.state.pages.push_back(top);
  RowBinding b;
  b.number = 1;
  // A binding finds its row by keys, not by index: the menu's prefix "menu:" and the page's key
  // "fit" make "menu:fit", and "width" is the row's id. If either side changes alone, "Ctrl+F5"
  // vanishes from the Width row.
  b.page_key = "menu:fit";
  b.row_key = "width";
  b.keys = KeyChord::make(kKeyF1 + 4, true);
  m.bindings.push_back(b);
  return m;
}

// Fills in both the keyboard and the controller fields, so a test turns it into a controller style
// by setting only `controller` and, if needed, `buttons`.
ViewStyle keyboard_style() {
  ViewStyle style;
  style.bind_key = KeyChord::make(kKeyInsert);
  style.bind_button = kButtonY;
  style.binding_offered = true;
  style.close_key = KeyChord::make(kKeyF1 + 6);
  style.close_chord = kButtonView | kButtonDPadDown;
  style.close_hold = true;
  return style;
}

// Uses a fresh builder for each call, so nothing carries over between checks. A failed build is
// reported but does not stop the test; tests that expect failure call the builder directly.
MenuView build(const Menu& m, const ViewStyle& style, int language = 0) {
  ViewBuilder builder;
  MenuView v;
  EXPECT_TRUE(builder.build(m, style, StringTable::for_language(language), v));
  return v;
}

// Rows are separated by newlines, with none after the last, and each has six tab-separated fields:
// kind, label, value with detail, marker, status letter, binding. The kind is "1" or "0" for a
// toggle that is on or off, "v" for a number or choice, "a" for an action and "s" for a submenu.
// Empty fields keep their tabs.
const char* const kRows =
    "1\tWear Tie\tnow\t0\t\t\n"
    "v\tWidth\t1.000 x\t0\t\tCtrl+F5\n"
    "v\tColour\tGreen\t0\t\t\n"
    "a\tDoor\t\t0\tu\t\n"
    "0\tTurbo\t\t1\tx\t\n"
    "s\tMore\t\t0\t\t";

// The language changes the labels and hints, but not the rows or the key names. Upper-casing turns
// "ß" into "SS", and the path starts with the table's own word for the root instead of its title
// "Home page".
TEST(MenuView, TenValuesInThreeLanguages) {
  struct Case {
    int language;
    const char* search_label;
    const char* no_matches;
    const char* path;
    const char* hints;
  } cases[] = {
      {0, "Search:", "No matches", "HOME > STRASSE",
       "Up/Down: Navigate\tLeft/Right: Adjust\tEsc/Backspace: Back\n"
       "Enter: Next\tInsert: Bind key\tInsert, Del: Remove key\tF7: Close"},
      {4, "Suchen:", "Keine Treffer", "START > STRASSE",
       "Up/Down: Navigieren\tLeft/Right: Einstellen\tEsc/Backspace: Zurück\n"
       "Enter: Weiter\tInsert: Taste zuweisen\tInsert, Del: Taste entfernen\tF7: Schließen"},
      {18, "Αναζήτηση:", "Κανένα αποτέλεσμα", "ΑΡΧΙΚΉ > STRASSE",
       "Up/Down: Πλοήγηση\tLeft/Right: Ρύθμιση\tEsc/Backspace: Πίσω\n"
       "Enter: Επόμενο\tInsert: Αντιστοίχιση πλήκτρου\tInsert, Del: Αφαίρεση πλήκτρου\tF7: Κλείσιμο"},
  };
  for (const Case& c : cases) {
    const MenuView v = build(fixed_menu(), keyboard_style(), c.language);
    EXPECT_EQ(s(v.title), "STRASSE");
    EXPECT_FALSE(v.search.has_value());
    EXPECT_EQ(s(v.position), "2 / 6");
    EXPECT_EQ(s(v.rows), kRows);
    EXPECT_EQ(v.highlight, 1);
    EXPECT_EQ(s(v.help), "Tie width.");
    EXPECT_EQ(s(v.search_label), c.search_label);
    EXPECT_EQ(s(v.no_matches), c.no_matches);
    EXPECT_EQ(s(v.path), c.path);
    EXPECT_EQ(s(v.hints), c.hints) << c.language;
  }
}

// A leading "~" marks a hint that does not apply to the highlighted row, such as Left/Right on a
// toggle. Removing a key is unmarked just for Width, the one row with a binding.
TEST(MenuView, HintsPerRowKindInEveryStyle) {
  struct Case {
    std::uint32_t row;
    bool controller;
    ButtonStyle buttons;
    const char* hints;
  } cases[] = {
      {0, false, ButtonStyle::Standard,
       "Up/Down: Navigate\t~Left/Right: Adjust\tEsc/Backspace: Back\n"
       "Enter: Toggle\tInsert: Bind key\t~Insert, Del: Remove key\tF7: Close"},
      {2, true, ButtonStyle::Standard,
       "D-Pad: Navigate\tLeft/Right: Adjust\tB: Back\n"
       "A: Next\tHold Y: Bind\t~Hold Y, X: Remove key\tHold View+Down: Close"},
      {3, true, ButtonStyle::PlayStation,
       "D-Pad: Navigate\t~Left/Right: Adjust\tCircle: Back\n"
       "~Cross: Select\t~Hold Triangle: Bind\t~Hold Triangle, Square: Remove key\tHold Create+Down: Close"},
      {4, false, ButtonStyle::Standard,
       "Up/Down: Navigate\t~Left/Right: Adjust\tEsc/Backspace: Back\n"
       "Enter twice: Unlock\t~Insert: Bind key\t~Insert, Del: Remove key\tF7: Close"},
      {5, false, ButtonStyle::Standard,
       "Up/Down: Navigate\t~Left/Right: Adjust\tEsc/Backspace: Back\n"
       "Enter: Open\t~Insert: Bind key\t~Insert, Del: Remove key\tF7: Close"},
      {1, true, ButtonStyle::PlayStation,
       "D-Pad: Navigate\tLeft/Right: Adjust\tCircle: Back\n"
       "Cross: Next\tHold Triangle: Bind\tHold Triangle, Square: Remove key\tHold Create+Down: Close"},
  };
  for (const Case& c : cases) {
    Menu m = fixed_menu();
    m.state.top().selected = c.row;
    ViewStyle style = keyboard_style();
    style.controller = c.controller;
    style.buttons = c.buttons;
    EXPECT_EQ(s(build(m, style).hints), c.hints) << c.row;
  }
}

TEST(MenuView, HintsLeaveOutWhatIsNotThere) {
  Menu m = fixed_menu();
  ViewStyle style;  // no bind key, no close key, binding not offered
  // Without an offered binding the bind hints disappear entirely instead of getting a "~", even
  // though Width still has its key.
  EXPECT_EQ(s(build(m, style).hints), "Up/Down: Navigate\tLeft/Right: Adjust\tEsc/Backspace: Back\nEnter: Next");
  // More than ten rows: the page hint.
  for (int i = 0; i < 6; ++i) m.state.top().rows.push_back(new_row("Extra", RowValue::action()));
  // Six rows plus six extra make twelve, enough for the page hint.
  EXPECT_EQ(s(build(m, style).hints),
            "Up/Down: Navigate\tPgUp/PgDn: Page\tLeft/Right: Adjust\tEsc/Backspace: Back\nEnter: Next");
  style.controller = true;
  style.buttons = ButtonStyle::PlayStation;
  EXPECT_EQ(s(build(m, style).hints), "D-Pad: Navigate\tL1/R1: Page\tLeft/Right: Adjust\tCircle: Back\nCross: Next");
}

TEST(MenuView, TextFieldPagesAndThePrompt) {
  Menu m = fixed_menu();
  MenuPage& page = m.state.top();
  // An empty search is still a search: setting it is what gives the page a text field.
  page.search = "";
  ViewStyle style = keyboard_style();
  style.close_key = KeyChord::make(30 + ('K' - 'A'));  // K types into the field: no close hint
  MenuView v = build(m, style);
  ASSERT_TRUE(v.search.has_value());
  EXPECT_EQ(s(*v.search), "");
  EXPECT_EQ(s(v.hints),
            "Up/Down: Navigate\tLeft/Right: Adjust\tEsc/Backspace: Back\n"
            "Enter: Next\tInsert: Bind key\tInsert, Del: Remove key\n"
            "Type to filter\t~Backspace: Erase");
  // With text in the field Backspace erases, so the Back hint shrinks from "Esc/Backspace" to
  // "Esc" and Erase loses its "~".
  page.search = "ab\tc";
  style.close_key = KeyChord::make(30 + ('K' - 'A'), true);  // Ctrl+K types nothing
  v = build(m, style);
  EXPECT_EQ(s(*v.search), "ab c");
  EXPECT_EQ(s(v.hints),
            "Up/Down: Navigate\tLeft/Right: Adjust\tEsc: Back\n"
            "Enter: Next\tInsert: Bind key\tInsert, Del: Remove key\tCtrl+K: Close\n"
            "Type to filter\tBackspace: Erase");
  // The page number alone switches the wording from filtering to the prompt; the search text
  // stays.
  page.number = kPromptPageNumber;
  EXPECT_NE(s(build(m, style).hints).find("\nType your text\t"), std::string::npos);
  style.controller = true;  // no text hints on the controller
  EXPECT_EQ(s(build(m, style).hints).find("Type"), std::string::npos);
}

TEST(MenuView, CaptureShowsTheInstructionAndItsHints) {
  Menu m = fixed_menu();
  // The capture names its row by the same page and row keys as the binding, then gives the label
  // for the instruction and whether a controller chord is wanted.
  m.capture = BindCapture{String("menu:fit"), String("width"), String("Width"), false};
  MenuView v = build(m, keyboard_style());
  EXPECT_EQ(s(v.help), "Press the keys for \"Width\" (Esc: cancel, Delete: remove the key).");
  EXPECT_EQ(s(v.hints), "Press a key or combination to bind\nEsc: Cancel\tDel: Remove key");
  // While the capture runs, "..." replaces "Ctrl+F5" in the row's binding field.
  EXPECT_NE(s(v.rows).find("v\tWidth\t1.000 x\t0\t\t...\n"), std::string::npos);
  m.capture->pad = true;
  // `controller` stays false here: the capture's own `pad` flag selects the controller texts.
  ViewStyle style = keyboard_style();
  style.buttons = ButtonStyle::PlayStation;
  v = build(m, style);
  EXPECT_EQ(s(v.help), "Hold a button and press another for \"Width\" (B: cancel, X: remove).");
  EXPECT_EQ(s(v.hints), "Hold a button and press another to bind\nCircle: Cancel\tSquare: Remove key");
}

TEST(MenuView, HelpCarriesTheStatusText) {
  Menu m = fixed_menu();
  m.state.top().selected = 3;
  EXPECT_EQ(s(build(m, {}).help), "Shut. (Unavailable here.)");
  m.state.top().selected = 4;
  // Turbo has no help of its own, so the status text stands alone, without a leading space.
  EXPECT_EQ(s(build(m, {}).help),
            "(Experimental, locked: select it twice to turn on experimental options until the game restarts.)");
  m.state.experimental_unlocked = true;
  MenuView v = build(m, {});
  EXPECT_EQ(s(v.help), "(Experimental)");
  EXPECT_NE(s(v.rows).find("0\tTurbo\t\t1\te\t"), std::string::npos);
}

TEST(MenuView, APageWithoutRowsAndNoView) {
  Menu m = fixed_menu();
  m.state.top().rows.clear();
  MenuView v = build(m, {});
  EXPECT_EQ(s(v.position), "0 / 0");
  EXPECT_EQ(s(v.rows), "");
  // The page's `selected` is still 1 here; having no rows overrides it.
  EXPECT_EQ(v.highlight, -1);
  EXPECT_EQ(s(v.help), "");
  EXPECT_EQ(s(v.hints), "Up/Down: Navigate\t~Left/Right: Adjust\tEsc/Backspace: Back\n~Enter: Select");
  ViewBuilder builder;
  MenuView none;
  // A custom page has no view to build, and neither does a menu without pages; build() reports
  // both by returning false.
  m.state.top().custom = true;
  EXPECT_FALSE(builder.build(m, {}, StringTable::for_language(0), none));
  m.state.pages.clear();
  EXPECT_FALSE(builder.build(m, {}, StringTable::for_language(0), none));
}

TEST(MenuView, ControlCharactersAreCleanedOutOfEveryText) {
  Menu m = fixed_menu();
  MenuPage& page = m.state.top();
  // The explicit length keeps the text from ending at the embedded NUL. Tab, newline and carriage
  // return each become a space, while NUL and 0x01 are dropped: these ten bytes end up as "A B C
  // DE".
  page.title = String("a\tb\nc\rd\0e\x01", 10);
  page.rows[1].label = String("L\0a\tb\x7f", 6);
  page.rows[1].detail = "d\ne";
  // The carriage return becomes a space that is not trimmed, hence "h ".
  page.rows[1].help = String("h\0\r", 3);
  page.rows[2].options[1] = "G\tr";
  MenuView v = build(m, keyboard_style());
  EXPECT_EQ(s(v.title), "A B C DE");
  EXPECT_EQ(s(v.path), "HOME > A B C DE");
  EXPECT_EQ(s(v.help), "h ");
  EXPECT_NE(s(v.rows).find("v\tLa b\t1.000 d e\t0\t\tCtrl+F5\nv\tColour\tG r\t"), std::string::npos);
}

TEST(MenuView, SameViewComparesValuesAndRowFields) {
  Menu m = fixed_menu();
  ViewBuilder builder;
  // `a` stays as the reference while `b` is rebuilt after each change by the same builder.
  MenuView a, b;
  ASSERT_TRUE(builder.build(m, keyboard_style(), StringTable::for_language(0), a));
  ASSERT_TRUE(builder.build(m, keyboard_style(), StringTable::for_language(0), b));
  EXPECT_TRUE(same_view(a, b));
  // A change that no text shows still counts (the row fields are compared).
  m.state.top().rows[1].wraps = 1;
  ASSERT_TRUE(builder.build(m, keyboard_style(), StringTable::for_language(0), b));
  EXPECT_EQ(s(a.rows), s(b.rows));
  EXPECT_FALSE(same_view(a, b));
  // Puts the field back first, so the selection is the only difference the last check can see.
  m.state.top().rows[1].wraps = 0;
  m.state.top().selected = 2;
  ASSERT_TRUE(builder.build(m, keyboard_style(), StringTable::for_language(0), b));
  EXPECT_FALSE(same_view(a, b));
}

}  // namespace
}  // namespace korvex
