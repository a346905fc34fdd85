// The simulated world both simulator ports share: the game with Jason and Lucia standing where
// the player is, NPCs placed in front of the player, and the camera on the player's chest.
#pragma once

#include <map>
#include <string>

#include "sim/game/game.h"

class World {
 public:
  explicit World(sim::Game& game);
  bool player(const std::string& who, std::string& error);
  bool npc_at(const std::string& name, float metres, std::string& error);
  bool streaming(const std::string& mode, std::string& error);
  bool camera(const std::string& shot, std::string& error);
  // A key of the keyboard goes down or up in the game's key table ("F6", "LCtrl", "K").
  bool key(const std::string& name, bool down, std::string& error);
  bool lucia() const { return lucia_; }
  sim::PedId player_ped() const { return lucia_ ? lucia_ped_ : jason_ped_; }
  const std::map<std::string, sim::PedId>& npcs() const { return npcs_; }
  sim::Game& game() { return game_; }

 private:
  sim::Game& game_;
  sim::PedId jason_ped_;
  sim::PedId lucia_ped_;
  bool lucia_ = false;
  std::map<std::string, sim::PedId> npcs_;
};
