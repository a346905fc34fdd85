/*
 * Runs the ties from start to unload: it loads the settings, turns presets into submitted tie
 * instances on each frame, and changes the active preset on a hotkey. The actions and the frame
 * pass work together through the shared ModState: an action edits a preset and invalidates the
 * slots, and the next frame_apply then registers the mesh again. The scene_submitted flag carries
 * over from frame to frame and into unload_hook, so that the scene is cleared once after something
 * was submitted. start_hook installs the frame callback only after the folder and the settings it
 * reads are in place.
 */
#include "mod/src/lib/wardrobe.h"

#include <array>

#include "framework-rt/src/host/utf.h"
#include "framework-rt/src/log/log.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/lib/native_wardrobe.h"
#include "mod/src/lib/npc.h"
#include "mod/src/textures/texture_scan.h"

namespace neckties {

namespace {

constinit ModState* g_running = nullptr;

korvex::Status notify_or_not_in_game(std::string_view text) {
  if (korvex::show_notification(text)) return {};
  return korvex::Error(korvex::ErrorKind::NotInGame);
}

// Steps shared by the actions before and after their change.
TiePreset& begin_action(ModState& state) {
  // Looked up afresh, because a hotkey can come before frame_apply has noticed a switch. The
  // returned reference points into state.wardrobe, so edits made through it are what end_action
  // saves.
  state.current_is_lucia = current_protagonist_is_lucia();
  return active_preset(state.wardrobe, state.current_is_lucia);
}

void end_action(korvex::RunContext& ctx, ModState& state) {
  // The preset in memory stays changed even when the save that follows fails.
  state.invalidate_slots();
  (void)save_settings(ctx, state);
}

}  // namespace

ModState* running_mod_state() { return g_running; }
void note_running_state(ModState* state) { g_running = state; }
ModState::~ModState() {
  // The comparison protects a newer state: if another one was noted in the meantime, freeing this
  // one must leave that pointer alone.
  if (g_running == this) g_running = nullptr;
}

korvex::Status start_hook(korvex::RunContext& ctx, const SharedModState& shared) {
  ModState& state = *shared;
  korvex::String folder;
  korvex::append_utf8(folder, korvex::game_folder(ctx));
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  state.game_folder = folder;
  load_settings(ctx, state);
  state.current_is_lucia = current_protagonist_is_lucia();
  scan_texture_folders(state.game_folder, state.textures);
  state.invalidate_slots();
  // The callback captures its own SharedModState, so the state lives as long as the callback,
  // whatever the caller does with its reference.
  SharedModState held = shared;
  korvex::run_every_frame(ctx, [held](korvex::RunContext& frame) { frame_apply(frame, *held); });
  korvex::log("neckties: v0.1.0 initialized");
  return {};
}

// Runs on the unloading thread: clears the scene service only, no game call.
korvex::Status unload_hook(korvex::RunContext&, ModState& state) {
  if (state.scene_submitted) {
    clear_scene();
    state.scene_submitted = false;
  }
  return {};
}

korvex::Status action_wear_style(korvex::RunContext& ctx, ModState& state) {
  TiePreset& p = begin_action(state);
  p.enabled = true;
  p.mode = TieMode::Custom;
  // The modulo wraps the step: style kKnotStyleCount - 1 is followed by style 0.
  p.knot_style = static_cast<KnotStyle>((static_cast<std::uint32_t>(p.knot_style) + 1) % kKnotStyleCount);
  const korvex::String message =
      korvex::format("Wear Style -> Tie Knot: {} (Width {:.2}x)", display_name(p.knot_style), p.width);
  end_action(ctx, state);
  return notify_or_not_in_game(message);
}

korvex::Status action_cycle_width(korvex::RunContext& ctx, ModState& state) {
  TiePreset& p = begin_action(state);
  p.enabled = true;
  p.mode = TieMode::Custom;
  // The width may come from the fine slider and match no preset, so it is first mapped to a preset
  // index; the step goes on from there and wraps to 0 after the last.
  const int next = (classify_width(p.width) + 1) % kWidthPresetCount;
  p.width = width_of_preset(next);
  const korvex::String message = korvex::format("Tie Width: {}", width_preset_display_name(next));
  end_action(ctx, state);
  return notify_or_not_in_game(message);
}

korvex::Status action_toggle_tie(korvex::RunContext& ctx, ModState& state) {
  TiePreset& p = begin_action(state);
  // Kept from before the change, since both the native removal and the message depend on the old
  // value. Without a local player the removal is skipped, but the preset is still switched.
  const bool was_on = p.enabled;
  if (was_on && p.mode == TieMode::Native) {
    if (std::optional<korvex::EntityRef> player = korvex::local_player()) (void)remove_native(*player, p.native_item);
  }
  p.enabled = !was_on;
  const korvex::String message =
      korvex::format("{} tie {}", state.current_is_lucia ? "Lucia" : "Jason", was_on ? "removed" : "equipped");
  end_action(ctx, state);
  return notify_or_not_in_game(message);
}

void frame_apply(korvex::RunContext& ctx, ModState& state) {
  // 1. The player. The ped pool's record and the player's record are copied once for the whole
  // frame: the protagonist, the anchor and the NPC's distance are taken from these copies.
  const std::optional<korvex::game::PoolRecord> peds = korvex::pool_record(korvex::PoolKind::Peds);
  const std::optional<korvex::EntityCopy> player = peds ? korvex::local_player_copy(*peds) : std::nullopt;
  // Past this check peds holds a value too, because the player copy is only taken from an existing
  // pool record; the NPC lookup in step 5 relies on that.
  if (!player) {
    if (state.scene_submitted) {
      clear_scene();
      state.scene_submitted = false;
    }
    return;
  }

  // 2. Protagonist switch (the player as looked up in step 1).
  const bool lucia = protagonist_is_lucia(*player);
  if (lucia != state.current_is_lucia) {
    state.current_is_lucia = lucia;
    // A differing preset is noticed by ensure_registered anyway; the invalidation forces a new
    // registration even when both protagonists' presets are bit for bit equal.
    if (state.wardrobe.auto_reapply) {
      state.player_slot.invalidate();
      state.last_native_protagonist = kProtagonistNone;
      state.last_native_item = 0;
    }
  }

  // 3. A copy of the active preset (assigned into a kept record: no allocation once sized).
  state.frame_preset = active_preset(state.wardrobe, state.current_is_lucia);
  const TiePreset& preset = state.frame_preset;

  // 4. Native wardrobe for the player.
  const std::uint8_t protagonist = state.current_is_lucia ? kProtagonistLucia : kProtagonistJason;
  if (preset.enabled && preset.mode == TieMode::Native && preset.native_item != 0 &&
      (protagonist != state.last_native_protagonist || preset.native_item != state.last_native_item)) {
    // Noted before the call, so that the next frame with the same protagonist and item does not
    // equip it again.
    state.last_native_protagonist = protagonist;
    state.last_native_item = preset.native_item;
    equip_native(ctx, player->ref, preset.native_item, preset.native_variant, neckwear_label(preset.native_item));
  }

  // 5. Scene.
  if (scene_submit() == nullptr) return;
  // The wearers are collected first and their anchors worked out together.
  std::array<std::uint32_t, 2> slots;
  std::array<AnchorInputs, 2> wearers;
  // Grows only for a wearer whose mesh is registered, so equal indices in slots, wearers, frames
  // and instances mean the same wearer. With the player's tie off, the NPC takes index 0.
  std::size_t count = 0;
  if (preset.enabled && preset.mode == TieMode::Custom &&
      ensure_registered(state.player_slot, kPlayerTieSlot, preset, state.game_folder)) {
    slots[count] = kPlayerTieSlot;
    anchor_inputs(*player, wearers[count++]);
  }
  const TiePreset& npc = state.wardrobe.npc;
  if (npc.enabled && npc.mode == TieMode::Custom && state.npc_bound) {
    const TrackedNpc tracked = find_bound_npc(state, *peds, *player);
    // A near NPC without a ped copy stays bound and keeps its mesh, but gets no instance this
    // frame. One that is not near loses the binding, and its preset is turned off.
    if (tracked.near) {
      if (ensure_registered(state.npc_slot, kNpcTieSlot, npc, state.game_folder) && tracked.ped) {
        slots[count] = kNpcTieSlot;
        anchor_inputs(*tracked.ped, wearers[count++]);
      }
    } else {
      state.npc_bound = false;
      state.npc_ref.reset();
      state.wardrobe.npc.enabled = false;
    }
  }
  std::array<AnchorFrame, 2> frames;
  anchors_from_bones(std::span<const AnchorInputs>(wearers.data(), count), frames);
  std::array<TieInstance, 2> instances;
  for (std::size_t i = 0; i < count; ++i) instances[i] = make_instance(slots[i], frames[i]);

  // 6. Hand the frame to the service.
  submit_frame(std::span<const TieInstance>(instances.data(), count), state.scene_submitted);
}

}  // namespace neckties
