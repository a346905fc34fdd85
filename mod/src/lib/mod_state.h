// The tie mod's single shared state: the wardrobe, the two tie slots, the NPC binding, what the
// per-frame task remembers between frames. The settings themselves (live values, the saved
// list and the mod folder) belong to the runtime.
//
// One instance for the whole run, shared by the actions, the menu handler, the hooks and the
// per-frame task (shared ownership: freed when the last holder lets go). Every holder runs on
// the home thread and none calls another, so the state needs no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/config/preset.h"
#include "mod/src/lib/scene_bridge.h"

namespace neckties {

inline constexpr std::uint8_t kProtagonistJason = 0;
inline constexpr std::uint8_t kProtagonistLucia = 1;
inline constexpr std::uint8_t kProtagonistNone = 2;
inline constexpr std::string_view kUnsupportedBuildNotice =
    "Neckties & Bow Ties: this game version is not supported; the ties stay off";

struct NearbyPed {
  korvex::EntityRef ped;
  float distance;
};

struct ModState {
  ModState() = default;
  ModState(const ModState&) = delete;
  ModState& operator=(const ModState&) = delete;
  ~ModState();

  bool npc_bound = false;
  korvex::game::ScriptHandle npc_identity{0, 0};
  // Where the bound NPC was last found in the ped pool: tried first every frame, checked against
  // the pool and the identity before it is believed.
  std::optional<korvex::EntityRef> npc_ref;
  WardrobeSettings wardrobe = default_wardrobe();
  korvex::Vec<korvex::String> textures;
  TieSlot player_slot;
  TieSlot npc_slot;
  std::uint8_t last_native_protagonist = kProtagonistNone;
  std::uint32_t last_native_item = 0;
  bool current_is_lucia = false;
  bool scene_submitted = false;
  bool told_unsupported_build = false;  // the player was told this game build is not supported

  // The game folder as UTF-8 without its trailing separator (texture paths append "\mods\...").
  korvex::String game_folder;

  // Reused every frame so that a steady frame allocates nothing.
  TiePreset frame_preset;
  korvex::Vec<NearbyPed> nearby;

  // Clears the look key and registered flag of both slots.
  void invalidate_slots() {
    player_slot.invalidate();
    npc_slot.invalidate();
  }
};

using SharedModState = std::shared_ptr<ModState>;

// Reads the wardrobe from the live settings (every layer, "settings.toml" last).
void load_settings(const korvex::RunContext& ctx, ModState& state);
// Sets all 58 tie keys in the live and saved settings and writes "settings.toml".
korvex::Status save_settings(korvex::RunContext& ctx, const ModState& state);

// True when the local player's ped is Lucia's player model (0x6B13B6B43F959856); Jason for no
// ped, a ped that fails the pool check, no model record or any other model.
bool current_protagonist_is_lucia();
// The same for the local player as this frame copied it (korvex::local_player_copy).
bool protagonist_is_lucia(const korvex::EntityCopy& player);
// In a game build whose offsets the framework does not know, tells the player once (as soon as
// the game can show notifications) that the mod does not support this game version.
void tell_unsupported_build(ModState& state);

}  // namespace neckties
