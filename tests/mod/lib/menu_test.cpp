// The tie menu through the framework's menu, against the simulated game: the six pages as the
// player opens them, what each row's event does to the presets and the settings file, the
// notifications word for word, editing as Lucia and for the NPC, the texture page with and
// without files, the native page's 30 pieces with the worn one marked, and the rows that are
// remembered across starts (only the editing target).
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "framework-rt/src/log/format.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/values.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "mod/src/lib/native_wardrobe.h"
#include "mod/src/menu/tie_menu.h"
#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

using korvex::MenuKey;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class TieMenuTest : public WardrobeTest {
 protected:
  korvex::Menu& menu() { return korvex::lifecycle_runtime()->menus.at(0); }
  korvex::MenuPage& top() { return menu().state.top(); }
  void open() {
    press("menu");
    ASSERT_TRUE(menu().state.open());
  }
  void key(MenuKey k) {
    korvex::RunContext ctx = context();
    korvex::menu_key(ctx, menu(), k);
  }
  int row_of(const std::string& label) {
    const auto& rows = top().rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (std::string_view(rows[i].label) == label) return static_cast<int>(i);
    ADD_FAILURE() << "no row " << label << " on " << top().title;
    return 0;
  }
  // Select on the row with `label` (the highlight moves there first).
  void select(const std::string& label) {
    const int i = row_of(label);
    korvex::RunContext ctx = context();
    korvex::select_menu_row(ctx, menu(), static_cast<std::uint32_t>(i));
  }
  // Left or Right on the row with `label`.
  void step(const std::string& label, MenuKey k, int times = 1) {
    top().selected = static_cast<std::uint32_t>(row_of(label));
    korvex::follow_window(top());
    for (int i = 0; i < times; ++i) key(k);
  }
  const korvex::MenuRow& row(const std::string& label) { return top().rows[static_cast<std::size_t>(row_of(label))]; }
  std::string value(const std::string& label) {
    const korvex::String v = korvex::value_text(row(label), korvex::StringTable::current());
    return std::string(v.data(), v.size());
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& r : top().rows) out.emplace_back(r.label.data(), r.label.size());
    return out;
  }
  std::string last_notification() { return notifications().empty() ? std::string() : notifications().back(); }
  void play_lucia() {
    player_ = game_->spawn_ped(sim::PedOptions{.model = korvex::game::kLuciaModel});
    game_->set_local_player(player_);
  }
};

TEST_F(TieMenuTest, TheRootPageHasItsElevenRowsAndFollowsTheEditingTarget) {
  write_settings({{"lucia_knot_style", "trinity"}, {"jason_knot_style", "eldredge"}, {"lucia_width", "0.8"}});
  play_lucia();
  start();
  open();
  EXPECT_EQ(top().title, "Neckties & Bow Ties");
  EXPECT_THAT(labels(),
              ElementsAre("Editing Target", "Wear Tie", "Wear Style (Tie Knot)", "Tie Style", "Width Preset", "Mode",
                          "Geometry & Collar Fit", "Colors, Patterns & Fabrics", "Custom Textures (mods/ties/)",
                          "Native GTA VI Wardrobe", "Nearest NPC & Settings"));
  // Current Player while playing Lucia: her values.
  EXPECT_EQ(value("Editing Target"), "Current Player");
  EXPECT_EQ(row("Editing Target").detail, "Active: Lucia");
  EXPECT_EQ(value("Wear Style (Tie Knot)"), "Trinity (Tri-Fold)");
  EXPECT_EQ(value("Width Preset"), "Skinny (0.70x)");
  EXPECT_EQ(row("Width Preset").detail, "0.80x");
  EXPECT_EQ(row("Geometry & Collar Fit").detail, "W 0.80x / L 1.00x");
  EXPECT_EQ(row("Native GTA VI Wardrobe").detail, "30 items");
  EXPECT_EQ(row("Custom Textures (mods/ties/)").detail, "None");
  EXPECT_EQ(row("Wear Style (Tie Knot)").help,
            "Change the sculpted tie knot (Four-in-Hand, Windsor, Eldredge, Trinity, Loosened, Bow, Bolo).");

  // Jason: the page is rebuilt with his values, the detail empty, the highlight kept.
  step("Editing Target", MenuKey::Right);
  EXPECT_EQ(value("Editing Target"), "Jason");
  EXPECT_EQ(row("Editing Target").detail, "");
  EXPECT_EQ(value("Wear Style (Tie Knot)"), "Eldredge (Layered)");
  EXPECT_EQ(top().selected, 0u);
  // Nearest NPC without one bound.
  step("Editing Target", MenuKey::Right, 2);
  EXPECT_EQ(row("Editing Target").detail, "No NPC");
}

TEST_F(TieMenuTest, AfterEquippingTheNpcTheTargetReadsNpcBound) {
  start();
  const sim::PedId npc = game_->spawn_ped(sim::PedOptions{.model = 0x1234, .position = {4, 0, 0}});
  (void)npc;
  open();
  step("Editing Target", MenuKey::Left);  // wraps to Nearest NPC
  EXPECT_EQ(row("Editing Target").detail, "No NPC");
  select("Nearest NPC & Settings");
  select("Equip Current Tie on Nearest NPC");
  EXPECT_EQ(last_notification(), "Equipped tie on nearest NPC!");
  key(MenuKey::Back);
  select("Colors, Patterns & Fabrics");  // any rebuild of page 1 is at its next building
  key(MenuKey::Back);
  step("Editing Target", MenuKey::Right);
  step("Editing Target", MenuKey::Left);
  EXPECT_EQ(row("Editing Target").detail, "NPC Bound");
}

TEST_F(TieMenuTest, RootPageEventsChangeTheEditedPreset) {
  write_settings({{"jason_mode", "native"}, {"jason_enabled", "false"}});
  start();
  open();
  // Tie Style: the type's knot is installed, the page rebuilt, the tie pinned on in custom mode.
  step("Tie Style", MenuKey::Right, 2);
  EXPECT_EQ(value("Tie Style"), "Wide Power Tie");
  EXPECT_EQ(value("Wear Style (Tie Knot)"), "Full Windsor");
  EXPECT_EQ(value("Wear Tie"), "On");
  EXPECT_EQ(value("Mode"), "Custom 3D Tie");
  EXPECT_THAT(settings_text(), HasSubstr("jason_type = \"wide_power\""));
  EXPECT_THAT(settings_text(), HasSubstr("jason_knot_style = \"full_windsor\""));
  EXPECT_THAT(settings_text(), HasSubstr("jason_mode = \"custom\""));
  // Knot: saved, no rebuild needed.
  step("Wear Style (Tie Knot)", MenuKey::Right);
  EXPECT_EQ(state().wardrobe.jason.knot_style, KnotStyle::Eldredge);
  // Width preset: the width changes, the row's detail keeps the old width until the next build.
  step("Width Preset", MenuKey::Right);
  EXPECT_FLOAT_EQ(state().wardrobe.jason.width, 1.35f);
  EXPECT_EQ(row("Width Preset").detail, "1.00x");
  EXPECT_THAT(settings_text(), HasSubstr("jason_width = \"1.35\""));
  // Mode: native, nothing equipped here.
  step("Mode", MenuKey::Right);
  EXPECT_EQ(state().wardrobe.jason.mode, TieMode::Native);
  // Wear Tie off.
  select("Wear Tie");
  EXPECT_FALSE(state().wardrobe.jason.enabled);
  EXPECT_THAT(settings_text(), HasSubstr("jason_enabled = \"false\""));
  // Lucia's preset was never touched.
  EXPECT_EQ(state().wardrobe.lucia, default_wardrobe().lucia);
}

TEST_F(TieMenuTest, FitSlidersStoreSinglePrecisionAndResetUsesTheProfile) {
  start();
  open();
  select("Geometry & Collar Fit");
  EXPECT_EQ(top().title, "Geometry & Collar Fit");
  EXPECT_THAT(labels(), ElementsAre("Tie Width", "Tie Length", "Knot Scale", "Forward / Back (cm)", "Up / Down (cm)",
                                    "Collar Tilt (deg)", "Reset Fit to Defaults"));
  // The widened 0.05 step shows three decimals; the offsets two, the tilt none.
  EXPECT_EQ(value("Tie Width"), "1.000");
  EXPECT_EQ(value("Forward / Back (cm)"), "0.25");
  EXPECT_EQ(value("Collar Tilt (deg)"), "2");
  EXPECT_EQ(row("Tie Width").value.real.step, static_cast<double>(0.05f));
  step("Tie Width", MenuKey::Right, 20);
  EXPECT_EQ(state().wardrobe.jason.width, 1.6f);
  EXPECT_THAT(settings_text(), HasSubstr("jason_width = \"1.60\""));
  step("Collar Tilt (deg)", MenuKey::Left, 3);
  EXPECT_EQ(state().wardrobe.jason.tilt, -1.0f);
  // The fit sliders leave enabled and mode alone.
  EXPECT_FALSE(state().wardrobe.jason.enabled);
  select("Reset Fit to Defaults");
  EXPECT_EQ(last_notification(), "Tie fit reset to defaults");
  EXPECT_EQ(state().wardrobe.jason.width, default_wardrobe().jason.width);
  EXPECT_EQ(state().wardrobe.jason.tilt, default_wardrobe().jason.tilt);
  EXPECT_EQ(value("Tie Width"), "1.000");  // rebuilt
  EXPECT_EQ(top().selected, 6u);           // the highlight kept on the reset row
}

TEST_F(TieMenuTest, ColourRowsSwatchesPatternsAndChannels) {
  write_settings({{"jason_color", "navy"}});
  start();
  open();
  select("Colors, Patterns & Fabrics");
  EXPECT_THAT(labels(), ElementsAre("Color Swatch", "Pattern", "Fabric Finish", "Primary Red", "Primary Green",
                                    "Primary Blue", "Accent Red", "Accent Green", "Accent Blue"));
  EXPECT_EQ(value("Color Swatch"), "Deep Navy");
  EXPECT_EQ(row("Color Swatch").options.size(), 17u);
  EXPECT_EQ(value("Primary Blue"), "69");
  // Next swatch: its colours, the page rebuilt so the sliders show them.
  step("Color Swatch", MenuKey::Right);
  EXPECT_EQ(value("Color Swatch"), "Royal Blue");
  EXPECT_EQ(value("Primary Blue"), "216");
  EXPECT_TRUE(state().wardrobe.jason.enabled);
  // Custom RGB keeps the colours.
  step("Color Swatch", MenuKey::Left, 5);  // Royal Blue, ..., Obsidian Black, wrapping to Custom RGB
  EXPECT_EQ(value("Color Swatch"), "Custom RGB");
  EXPECT_EQ(state().wardrobe.jason.primary_rgb, (Rgb{20, 22, 26}));  // Obsidian Black's, the last swatch passed
  step("Color Swatch", MenuKey::Right);                              // back to Obsidian Black
  // A channel switches the swatch to Custom RGB at the next build of the page.
  step("Primary Red", MenuKey::Right);
  EXPECT_EQ(state().wardrobe.jason.primary_rgb[0], 28);
  EXPECT_EQ(state().wardrobe.jason.color, kCustomColor);
  EXPECT_EQ(value("Color Swatch"), "Obsidian Black");
  key(MenuKey::Back);
  select("Colors, Patterns & Fabrics");
  EXPECT_EQ(value("Color Swatch"), "Custom RGB");
  EXPECT_THAT(settings_text(), HasSubstr("jason_color = \"custom\""));
  EXPECT_THAT(settings_text(), HasSubstr("jason_primary_rgb = \"#1C161A\""));
  // Pattern and finish.
  EXPECT_EQ(value("Pattern"), "Diagonal Regimental Stripes");
  step("Pattern", MenuKey::Left, 2);  // solid, then wrapping to the custom texture
  EXPECT_EQ(state().wardrobe.jason.pattern, Pattern::CustomFile);
  step("Fabric Finish", MenuKey::Right, 2);
  EXPECT_EQ(state().wardrobe.jason.finish, Finish::Satin);
}

TEST_F(TieMenuTest, TexturePageWithAndWithoutFiles) {
  write_settings({{"jason_pattern", "paisley"}});
  start();
  open();
  select("Custom Textures (mods/ties/)");
  EXPECT_THAT(labels(),
              ElementsAre("Refresh mods/ties/ Folder", "Clear Custom Texture", "(No textures found in mods/ties/)"));
  EXPECT_EQ(row("(No textures found in mods/ties/)").help,
            "Drop any PNG, JPG, BMP, or TGA file into <game>/mods/ties/ and press Refresh.");
  select("(No textures found in mods/ties/)");  // does nothing
  EXPECT_TRUE(notifications().empty());
  // Clear keeps a procedural pattern.
  select("Clear Custom Texture");
  EXPECT_EQ(state().wardrobe.jason.pattern, Pattern::Paisley);

  for (const char* name : {"a-silk.png", "b-wool.jpg", "c-knit.bmp"})
    fs_->write_text(std::string("mods/ties/") + name, "x");
  select("Refresh mods/ties/ Folder");
  EXPECT_EQ(last_notification(), "Found 3 custom tie texture(s)");
  EXPECT_THAT(labels(), ElementsAre("Refresh mods/ties/ Folder", "Clear Custom Texture", "a-silk.png", "b-wool.jpg",
                                    "c-knit.bmp"));
  select("b-wool.jpg");
  EXPECT_EQ(last_notification(), "Applied custom texture: b-wool.jpg");
  EXPECT_EQ(state().wardrobe.jason.custom_tex, "b-wool.jpg");
  EXPECT_EQ(state().wardrobe.jason.pattern, Pattern::CustomFile);
  EXPECT_TRUE(state().wardrobe.jason.enabled);
  EXPECT_EQ(row("b-wool.jpg").marker, 1);
  EXPECT_EQ(row("a-silk.png").marker, 0);
  EXPECT_THAT(settings_text(), HasSubstr("jason_custom_tex = \"b-wool.jpg\""));
  // Clear on the texture pattern returns to solid.
  select("Clear Custom Texture");
  EXPECT_EQ(state().wardrobe.jason.pattern, Pattern::Solid);
  EXPECT_EQ(state().wardrobe.jason.custom_tex, "");
  EXPECT_EQ(row("b-wool.jpg").marker, 0);
}

TEST_F(TieMenuTest, NativePageEquipsOnThePlayerAndStoresInTheEditedPreset) {
  play_lucia();
  start();
  open();
  step("Editing Target", MenuKey::Right);  // Jason, while Lucia is played
  select("Native GTA VI Wardrobe");
  ASSERT_EQ(top().rows.size(), 31u);
  EXPECT_EQ(top().rows[0].label, "Remove Native Neckwear");
  for (int i = 0; i < kNeckwearCount; ++i) {
    const korvex::MenuRow& r = top().rows[static_cast<std::size_t>(i + 1)];
    EXPECT_EQ(r.label, neckwear_label(kNeckwear[static_cast<std::size_t>(i)].item)) << i;
    EXPECT_EQ(r.detail, korvex::format("{:08X}", kNeckwear[static_cast<std::size_t>(i)].item)) << i;
    EXPECT_EQ(r.marker, 0) << i;
    EXPECT_FALSE(r.id.has_value());
  }
  const NeckwearItem& item = kNeckwear[4];
  korvex::RunContext ctx = context();
  korvex::select_menu_row(ctx, menu(), 5);
  EXPECT_EQ(state().wardrobe.jason.native_item, item.item);
  EXPECT_EQ(state().wardrobe.jason.mode, TieMode::Native);
  EXPECT_TRUE(state().wardrobe.jason.enabled);
  EXPECT_EQ(state().wardrobe.lucia.native_item, 0u);
  EXPECT_EQ(top().rows[5].marker, 1);
  EXPECT_EQ(top().selected, 5u);
  tick(40);
  const korvex::String equipped = korvex::format("Equipped native neckwear: {}", neckwear_label(item.item));
  EXPECT_EQ(last_notification(), std::string(equipped.data(), equipped.size()));
  bool worn = false;
  for (const auto& c : game_->ped_clothes(player_)) worn = worn || c.item == item.item;
  EXPECT_TRUE(worn);  // on the player's ped, Lucia's
  select("Remove Native Neckwear");
  EXPECT_EQ(last_notification(), "Removed native neckwear");
  EXPECT_EQ(state().wardrobe.jason.native_item, 0u);
  EXPECT_FALSE(state().wardrobe.jason.enabled);
  EXPECT_EQ(top().rows[5].marker, 0);
}

TEST_F(TieMenuTest, NpcPageCommandsAndTheirNotifications) {
  write_settings({{"jason_color", "gold"}});
  start();
  open();
  select("Nearest NPC & Settings");
  EXPECT_THAT(labels(), ElementsAre("Equip Current Tie on Nearest NPC", "Remove Tie from Nearest NPC",
                                    "Auto-Reapply on Protagonist Switch", "Save All Presets Now"));
  // Nobody near: the NPC preset keeps the copy, nothing saved.
  const std::string before = settings_text();
  select("Equip Current Tie on Nearest NPC");
  EXPECT_EQ(last_notification(), "No NPC found within 15m");
  EXPECT_EQ(state().wardrobe.npc.color, 6u);
  EXPECT_EQ(settings_text(), before);
  // Someone 5 m away.
  game_->spawn_ped(sim::PedOptions{.model = 0x1234, .position = {5, 0, 0}});
  select("Equip Current Tie on Nearest NPC");
  EXPECT_EQ(last_notification(), "Equipped tie on nearest NPC!");
  EXPECT_TRUE(state().npc_bound);
  EXPECT_THAT(settings_text(), HasSubstr("npc_color = \"gold\""));
  select("Remove Tie from Nearest NPC");
  EXPECT_EQ(last_notification(), "Removed tie from nearest NPC");
  EXPECT_FALSE(state().npc_bound);
  select("Auto-Reapply on Protagonist Switch");
  EXPECT_FALSE(state().wardrobe.auto_reapply);
  EXPECT_THAT(settings_text(), HasSubstr("auto_reapply = \"false\""));
  select("Save All Presets Now");
  EXPECT_EQ(last_notification(), "Saved Jason, Lucia & NPC tie presets");
  // A save that fails says why.
  fs_->inject(sim::Fault::Open, u"settings.toml.tmp", -1);
  select("Save All Presets Now");
  EXPECT_THAT(last_notification(), HasSubstr("Save failed: "));
}

TEST_F(TieMenuTest, OnlyTheEditingTargetIsRemembered) {
  start();
  open();
  step("Editing Target", MenuKey::Right, 2);  // Lucia
  step("Width Preset", MenuKey::Right);
  select("Wear Tie");
  select("Geometry & Collar Fit");
  step("Tie Width", MenuKey::Right);
  key(MenuKey::Back);
  key(MenuKey::Back);
  tick(100, 16);  // the store is written once it has been quiet for a second
  const std::string store = fs_->read_text("mods/korvex-neckties/store.txt").value_or("");
  EXPECT_THAT(store, HasSubstr("remember.menu:p1.target\t2\n"));
  EXPECT_THAT(store, Not(HasSubstr("width")));
  EXPECT_THAT(store, Not(HasSubstr("enabled")));
}

}  // namespace
}  // namespace neckties::testing

namespace neckties::testing {
namespace {

// The menu worked with the game's own keys: the menu action's hotkey opens it, arrows and Enter
// reach the page logic (each key logged once by name), every frame while open disables the
// game's 144 control actions, the hotkey closes it again, and a frame with the menu open and
// nothing changing allocates nothing.
class TieMenuKeys : public TieMenuTest {
 protected:
  void key_press(std::uint8_t vk) {
    game_->set_key(vk, true);
    tick(1, 16);
    game_->set_key(vk, false);
    tick(10, 16);
  }
};

TEST_F(TieMenuKeys, TheGamesKeysWorkTheMenu) {
  fs_->write_text("korvex.toml", "[keys]\nmenu = \"F7\"\n");
  start();
  key_press(0x76);  // F7
  ASSERT_TRUE(menu().state.open());
  EXPECT_EQ(game_->disabled_last_frame().size(), 144u);
  key_press(0x28);  // Down: Wear Tie
  key_press(0x0D);  // Enter toggles it on
  EXPECT_TRUE(state().wardrobe.jason.enabled);
  key_press(0x62);  // Numpad2: the knot row
  key_press(0x27);  // Right: the next knot
  EXPECT_EQ(state().wardrobe.jason.knot_style, KnotStyle::HalfWindsor);
  EXPECT_THAT(log_lines_with("menu: "), ::testing::IsSupersetOf({"menu: Down", "menu: Select", "menu: Right"}));

  tick(70, 16);  // the store has written the remembered way (a second after the last change)
  const std::uint64_t before = host_->allocations();
  tick(30, 16);
  EXPECT_EQ(host_->allocations(), before);
  EXPECT_EQ(game_->disabled_last_frame().size(), 144u);

  // Down read again 32 ms after its first read is the same press: one move, one log line.
  const std::uint32_t at = top().selected;
  game_->set_key(0x28, true);
  tick(1, 16);
  game_->set_key(0x28, false);
  tick(1, 16);
  game_->set_key(0x28, true);
  tick(1, 16);
  game_->set_key(0x28, false);
  tick(10, 16);
  EXPECT_EQ(top().selected, at + 1);
  EXPECT_THAT(log_lines(), Contains("menu: 1 press(es) read twice counted once"));

  key_press(0x76);  // F7 again closes it
  EXPECT_FALSE(menu().state.open());
  tick(30, 16);
  EXPECT_TRUE(game_->disabled_last_frame().empty());
  // Closed, the arrows are the game's: nothing changes.
  key_press(0x27);
  EXPECT_EQ(state().wardrobe.jason.knot_style, KnotStyle::HalfWindsor);
}

}  // namespace
}  // namespace neckties::testing

namespace neckties::testing {
namespace {

// The controller's chord, View + D-Pad Down: held 599 ms nothing, 600 ms opens the menu (the
// D-pad Down still held is no press on the menu), held again closes it; each hold logged.
class TieMenuPad : public TieMenuTest {
 protected:
  void pad(std::uint16_t buttons) {
    korvex::game::PadState state{};
    state.buttons = buttons;
    state.connected = 1;
    game_->set_pad(state);
  }
};

TEST_F(TieMenuPad, TheChordOpensAndClosesTheMenu) {
  start();
  constexpr std::uint16_t kChord = korvex::kButtonView | korvex::kButtonDPadDown;
  pad(kChord);
  tick(599, 1);  // the first tick sees the chord go down; 598 ms later
  EXPECT_FALSE(menu().state.open());
  pad(0);
  tick(5, 1);
  EXPECT_FALSE(menu().state.open());
  EXPECT_THAT(log_lines(), Contains("pad menu: View + DPadDown down, game controls held back"));
  EXPECT_THAT(log_lines(), Not(Contains("pad menu: View + DPadDown held 600 ms")));

  pad(kChord);
  tick(601, 1);
  ASSERT_TRUE(menu().state.open());
  EXPECT_THAT(log_lines(), Contains("pad menu: View + DPadDown held 600 ms"));
  EXPECT_THAT(log_lines(), Contains("pad menu: opened with View + DPadDown"));
  tick(20, 16);  // still held: opened once, and the held D-pad Down moved nothing
  EXPECT_EQ(top().selected, 0u);
  EXPECT_EQ(log_lines_with("pad menu: opened with").size(), 1u);
  pad(0);
  tick(2, 16);
  pad(korvex::kButtonDPadDown);  // a real press now moves the highlight
  tick(2, 16);
  EXPECT_EQ(top().selected, 1u);
  pad(0);
  tick(2, 16);

  pad(kChord | korvex::kButtonA);  // another button held too: still the chord
  tick(40, 16);
  EXPECT_FALSE(menu().state.open());
  EXPECT_THAT(log_lines(), Contains("pad menu: closed with View + DPadDown"));
  pad(0);
  tick(40, 16);
  EXPECT_TRUE(game_->disabled_last_frame().empty());
}

}  // namespace
}  // namespace neckties::testing
