// The tie mod's callbacks: the start and unload hooks, the three hotkey actions and the
// per-frame apply. Registration (registration.cpp) binds them to one shared mod state.
//
// Actions work on the active protagonist's preset, invalidate both tie slots, save the
// settings (the outcome is not reported) and show a game notification; they fail with
// `NotInGame` only when the game cannot show it, after the change and the save.
// The per-frame apply: player check (a pending scene is cleared without one), protagonist
// switch (with `auto_reapply` the player slot and the last native application are reset),
// native equip on a change of protagonist or item, then the player's and the bound NPC's
// custom ties are registered, anchored and submitted (or the scene is cleared once).
#pragma once

#include <cstdint>

#include "framework-rt/src/log/error.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/lib/mod_state.h"

namespace neckties {

korvex::Status start_hook(korvex::RunContext& ctx, const SharedModState& state);
korvex::Status unload_hook(korvex::RunContext& ctx, ModState& state);

korvex::Status action_wear_style(korvex::RunContext& ctx, ModState& state);
korvex::Status action_cycle_width(korvex::RunContext& ctx, ModState& state);
korvex::Status action_toggle_tie(korvex::RunContext& ctx, ModState& state);

void frame_apply(korvex::RunContext& ctx, ModState& state);

// The state of the running registration (null before registration and after the state is
// freed); for tests and tools. The registry's callbacks own it.
ModState* running_mod_state();
void note_running_state(ModState* state);

}  // namespace neckties
