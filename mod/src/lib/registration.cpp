// The tie mod's registration with the framework.
#include "framework/include/korvex/mod.h"

#include <memory>

#include "mod/src/lib/wardrobe.h"
#include "mod/src/menu/tie_menu.h"

namespace korvex {

ModPackage mod_package() { return ModPackage{"korvex-neckties", "0.1.0"}; }

void register_mod(ModBuilder& builder) {
  using neckties::ModState;
  auto state = std::make_shared<ModState>();
  // A raw pointer adds no owner: it is valid only while the menu or one of the callbacks below
  // still holds the state.
  neckties::note_running_state(state.get());

  neckties::add_tie_menu(builder, state);
  // Capturing the shared pointer by value keeps the state alive after register_mod returns, so the
  // dereference holds whenever the action runs.
  builder.action("wear_style", {}, [state](RunContext& ctx) { return neckties::action_wear_style(ctx, *state); });
  builder.action("cycle_width", {}, [state](RunContext& ctx) { return neckties::action_cycle_width(ctx, *state); });
  builder.action("toggle_tie", {}, [state](RunContext& ctx) { return neckties::action_toggle_tie(ctx, *state); });
  // The start hook receives the shared pointer itself and can thus become another owner.
  builder.start_hook([state](RunContext& ctx) { return neckties::start_hook(ctx, state); });
  builder.unload_hook([state](RunContext& ctx) { return neckties::unload_hook(ctx, *state); });
  builder.frame_callback([state](RunContext&) { neckties::tell_unsupported_build(*state); });
}

}  // namespace korvex
