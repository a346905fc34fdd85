// The tie mod's menu, "Neckties & Bow Ties": six pages of rows built from the mod state, and
// the handler that turns the framework's menu events into preset changes, saves, commands and
// page rebuilds.
//
// Pages (number, title): 1 "Neckties & Bow Ties" (the editing target, wearing, knot, type,
// width, mode and the four submenus), 2 "Geometry & Collar Fit" (six fit sliders and a reset),
// 3 "Colors, Patterns & Fabrics" (swatch, pattern, finish, six colour channels), 4 "Custom
// Textures (mods/ties/)" (refresh, clear, one row per file found), 5 "Native GTA VI Wardrobe"
// (remove, the 30 pieces with the worn one marked), 6 "Nearest NPC & Settings" (equip and
// remove on the nearest NPC, auto-reapply, save now). Each page is built afresh whenever it is
// pushed or rebuilt; a rebuild keeps the highlight and the window.
//
// The editing target (0 Current Player, 1 Jason, 2 Lucia, 3 Nearest NPC) lives in the handler
// for the whole run and chooses the edited preset; only its row is remembered by the framework
// across starts. The tie's own rows are `no_remember`: the settings file keeps them per wearer,
// and a remembered value handed back at the next start would land on whichever preset the
// target names then.
//
// Every change of a preset ends with the tie slots invalidated and the settings file saved.
// `on_event` always succeeds: problems reach the player as game notifications, so the
// framework never reverts a row because of the mod. Home thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/include/korvex/mod.h"
#include "mod/src/lib/mod_state.h"

namespace korvex {
class ModBuilder;
}

namespace neckties {

enum MenuPageNumber : std::uint32_t {
  kRootPage = 1,
  kFitPage = 2,
  kStylePage = 3,
  kTexturePage = 4,
  kNativePage = 5,
  kNpcPage = 6,
};

class TieMenu : public korvex::MenuHandler {
 public:
  explicit TieMenu(SharedModState state) : state_(std::move(state)) {}

  korvex::ErrorOr<korvex::MenuPage> root_page(korvex::RunContext& ctx) override;
  korvex::Status on_event(korvex::RunContext& ctx, korvex::MenuState& menu, const korvex::MenuEvent& event) override;

  std::uint8_t target() const { return target_; }

 private:
  void activated(korvex::RunContext& ctx, korvex::MenuState& menu, std::uint32_t page, std::uint32_t row,
                 std::optional<std::string_view> id);
  void toggled(korvex::RunContext& ctx, std::uint32_t page, std::optional<std::string_view> id, bool on);
  void choice_changed(korvex::RunContext& ctx, korvex::MenuState& menu, const korvex::MenuEvent& event);
  void rebuild(korvex::MenuState& menu, std::uint32_t page);
  TiePreset& edited();
  void done(korvex::RunContext& ctx);

  SharedModState state_;
  std::uint8_t target_ = 0;
};

// Page `number` (1 to 6) built for `target` from the mod state.
korvex::MenuPage build_menu_page(std::uint32_t number, const ModState& state, std::uint8_t target);

// Registers the menu under the action "menu" and publishes it on the bus.
void add_tie_menu(korvex::ModBuilder& builder, const SharedModState& state);

}  // namespace neckties
