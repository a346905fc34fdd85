#include "tools/korvex-sim/world.h"

#include "sim/scenario/input_names.h"

namespace {
constexpr std::uint64_t kNpcModel = 0x5A17C0DE00000042ull;  // a passer-by of the simulated game
constexpr float kPi = 3.14159265f;
}  // namespace

World::World(sim::Game& game) : game_(game) {
  sim::PedOptions jason;
  jason_ped_ = game_.spawn_ped(jason);
  sim::PedOptions lucia;
  lucia.model = korvex::game::kLuciaModel;
  lucia.position = {0, 0, -50};  // out of the way until the player switches to her
  lucia_ped_ = game_.spawn_ped(lucia);
  game_.set_local_player(jason_ped_);
  game_.set_notifications_ready(true);
  std::string unused;
  camera("close", unused);
  game_.set_clock(14, 30);
}

bool World::player(const std::string& who, std::string& error) {
  if (who != "jason" && who != "lucia") {
    error = "no protagonist " + who;
    return false;
  }
  const bool to_lucia = who == "lucia";
  if (to_lucia == lucia_) {
    game_.set_local_player(player_ped());  // back after `game_fault no_player`
    return true;
  }
  const sim::PedId from = player_ped();
  lucia_ = to_lucia;
  const sim::PedId to = player_ped();
  game_.move_ped(to, game_.ped_position(from));
  game_.move_ped(from, {0, 0, -50});
  game_.set_local_player(to);
  return true;
}

bool World::npc_at(const std::string& name, float metres, std::string&) {
  const sim::Vec3f p = game_.ped_position(player_ped());
  // The player faces +y; the NPC stands beside the player, facing the same way, and walks off
  // along the same line.
  const sim::Vec3f at{p.x + metres, p.y, p.z};
  auto it = npcs_.find(name);
  if (it == npcs_.end()) {
    sim::PedOptions o;
    o.model = kNpcModel;
    o.position = at;
    npcs_[name] = game_.spawn_ped(o);
  } else {
    game_.move_ped(it->second, at);
  }
  return true;
}

bool World::camera(const std::string& shot, std::string& error) {
  if (shot == "close") {
    // In front of the player, looking back at the chest.
    game_.set_camera({0.0f, 1.7f, 1.42f}, {-0.06f, 0, kPi}, 40.0f);
  } else if (shot == "wide") {
    // Far enough back to see the player and someone standing 5 m to the side.
    game_.set_camera({2.5f, 3.6f, 1.45f}, {-0.05f, 0, kPi}, 75.0f);
  } else {
    error = "the camera shot is close or wide";
    return false;
  }
  return true;
}

bool World::key(const std::string& name, bool down, std::string& error) {
  const auto vk = sim::key_vk(name);
  if (!vk) {
    error = "no key " + name;
    return false;
  }
  game_.set_key(*vk, down);
  return true;
}

bool World::button(const std::string& name, bool down, std::string& error) {
  const auto bit = sim::button_bit(name);
  if (!bit) {
    error = "no button " + name;
    return false;
  }
  pad_buttons_ = static_cast<std::uint16_t>(down ? pad_buttons_ | *bit : pad_buttons_ & ~*bit);
  korvex::game::PadState pad{};
  pad.buttons = pad_buttons_;
  pad.connected = 1;
  game_.set_pad(pad);
  return true;
}

bool World::game_fault(const std::string& name, const std::string& arg, std::string& error) {
  if (name == "refuse_outfits") {
    game_.set_ped_refuses_outfits(true);
  } else if (name == "outfit_capacity") {
    game_.set_outfit_capacity(static_cast<std::uint32_t>(std::stoul(arg)));
  } else if (name == "outfit_lock_stuck") {
    game_.set_outfit_lock_stuck(true);
  } else if (name == "no_feed" || name == "feed") {
    game_.set_notifications_ready(name == "feed");
  } else if (name == "no_player") {
    game_.set_local_player(std::nullopt);
  } else if (name == "npc_gone") {
    auto it = npcs_.find(arg);
    if (it == npcs_.end()) {
      error = "no NPC " + arg;
      return false;
    }
    game_.remove_ped(it->second);
    npcs_.erase(it);
  } else {
    error = "no game fault " + name;
    return false;
  }
  return true;
}

bool World::streaming(const std::string& mode, std::string& error) {
  if (mode == "never") {
    game_.set_streaming_frames(-1);
  } else if (mode == "normal") {
    game_.set_streaming_frames(3);
  } else {
    error = "streaming is never or normal";
    return false;
  }
  return true;
}
