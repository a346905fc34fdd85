// The simulated world both simulator ports share: the game with Jason and Lucia standing where
// the player is, NPCs placed in front of the player, and the camera on the player's chest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/game/game.h"
#include "sim/game/import_cells.h"
#include "sim/scenario/scenario.h"
#include "sim/scene3d/scene3d.h"
#include "tools/korvex-sim/other_mods.h"

class World {
 public:
  explicit World(sim::Game& game);
  bool player(const std::string& who, std::string& error);
  bool npc_at(const std::string& name, float metres, std::string& error);
  bool streaming(const std::string& mode, std::string& error);
  bool camera(const std::string& shot, std::string& error);
  // A key of the keyboard goes down or up in the game's key table ("F6", "LCtrl", "K").
  bool key(const std::string& name, bool down, std::string& error);
  // A controller button goes down or up on the game's pad ("A", "DPadDown", "View").
  bool button(const std::string& name, bool down, std::string& error);
  // The game's faults by name (sim/scenario/fault_steps.h).
  bool game_fault(const std::string& name, const std::string& arg, std::string& error);
  // The neck of "player" or of a placed NPC, in world coordinates.
  bool neck(const std::string& who, sim::NeckPose& out, std::string& error) const;
  // How many control actions the game saw disabled in the last frame.
  int controls_disabled() const { return static_cast<int>(game_.disabled_last_frame().size()); }
  bool lucia() const { return lucia_; }
  sim::PedId player_ped() const { return lucia_ ? lucia_ped_ : jason_ped_; }
  const std::map<std::string, sim::PedId>& npcs() const { return npcs_; }
  sim::Game& game() { return game_; }
  // The player and every NPC as figures of the scene service's pictures.
  std::vector<KorvexSimFigure> figures() const;

 private:
  sim::Game& game_;
  sim::PedId jason_ped_;
  sim::PedId lucia_ped_;
  bool lucia_ = false;
  std::uint16_t pad_buttons_ = 0;
  std::map<std::string, sim::PedId> npcs_;
};

// The scene service's picture function (korvex_scene3d_sim_picture_png): linked in on Linux,
// found in default_emulator.dll on Windows.
using PictureFn = std::uint64_t (*)(const KorvexSimFigure*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*,
                                    std::uint64_t);
// Writes "<game folder>/pictures/<name>.png": the current frame, 1280 x 720, with the world's
// figures, drawn by the scene service.
bool save_picture(PictureFn draw, const World& world, const std::filesystem::path& game_folder, const std::string& name,
                  std::string& error);

// The scenario steps that act on the world and on the loader's other mods, the same in both ports.
class WorldPort : public sim::ModPort {
 protected:
  WorldPort(World& world, OtherMods& others) : world_of_port_(world), others_of_port_(others) {}

 public:
  bool player(const std::string& who, std::string& error) override { return world_of_port_.player(who, error); }
  bool import_functions(void* out[12], std::string&) override {
    sim::fill_import_cells(world_of_port_.game(), out);
    return true;
  }
  bool npc_at(const std::string& name, float metres, std::string& error) override {
    return world_of_port_.npc_at(name, metres, error);
  }
  bool streaming(const std::string& mode, std::string& error) override { return world_of_port_.streaming(mode, error); }
  bool camera(const std::string& shot, std::string& error) override { return world_of_port_.camera(shot, error); }
  sim::MoviePlayer* movie_player() override { return &world_of_port_.game().ui(); }
  bool key(const std::string& name, bool down, std::string& error) override {
    return world_of_port_.key(name, down, error);
  }
  bool button(const std::string& name, bool down, std::string& error) override {
    return world_of_port_.button(name, down, error);
  }
  int controls_disabled() override { return world_of_port_.controls_disabled(); }
  bool neck(const std::string& who, sim::NeckPose& out, std::string& error) override {
    return world_of_port_.neck(who, out, error);
  }
  bool game_fault(const std::string& name, const std::string& arg, std::string& error) override {
    return world_of_port_.game_fault(name, arg, error);
  }
  bool load_mod(const std::string& package, std::string& error) override {
    return others_of_port_.load(package, error);
  }
  bool unload_mod(const std::string& package, std::int32_t& result, std::string& error) override {
    return others_of_port_.unload(package, result, error);
  }
  bool free_mod(const std::string& package, std::string& error) override {
    return others_of_port_.free(package, error);
  }
  bool chain_other_mods(bool before, std::string&) override {
    others_of_port_.chain_before(before);
    return true;
  }
  bool queue_mod_action(const std::string& package, const std::string& action, std::int32_t& result,
                        std::string& error) override {
    return others_of_port_.queue(package, action, result, error);
  }

 private:
  // Members of the derived port, used only after construction.
  World& world_of_port_;
  OtherMods& others_of_port_;
};
