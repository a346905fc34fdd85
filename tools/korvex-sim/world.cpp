/*
 * Carries out named scenario steps on the simulated game: switching protagonist, placing
 * passers-by, pressing keys and pad buttons, setting the camera and provoking faults. Steps that
 * can be refused return false with a message in error. The names of spawned NPCs are kept in
 * npcs_, and later steps look their peds up there. The state also flows outwards: neck() gives
 * bone positions in world coordinates, and figures() lists the visible people for save_picture(),
 * which has them drawn and stores the PNG.
 */
#include "tools/korvex-sim/world.h"

#include <fstream>

#include "sim/scenario/fault_steps.h"
#include "sim/scenario/input_names.h"

namespace {
constexpr std::uint64_t kNpcModel = 0x5A17C0DE00000042ull;  // a passer-by of the simulated game
constexpr float kPi = 3.14159265f;
}  // namespace

// Both protagonists exist from the start and only one is in view. The other waits 50 units below
// the origin, so switching moves peds and never spawns one.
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
  // player_ped() is read before and after lucia_ changes, which gives the ped being left and the
  // one being entered.
  const sim::PedId from = player_ped();
  lucia_ = to_lucia;
  const sim::PedId to = player_ped();
  // The order matters: the new ped takes the old one's position before that one is sent below
  // ground. Swapped, both would end up at z -50.
  game_.move_ped(to, game_.ped_position(from));
  game_.move_ped(from, {0, 0, -50});
  game_.set_local_player(to);
  return true;
}

// A new name spawns a ped, while a known name moves the existing one. With the player at (0, 0, 0)
// and metres 5, the NPC stands at (5, 0, 0).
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

// Both shots use fixed world coordinates and do not follow the player. An unknown name leaves the
// current camera as it was.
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
  // The pad is always sent as a whole, so the mask of held buttons is kept between calls. With
  // 0x1000 held, pressing 0x0001 gives 0x1001, and releasing 0x1000 then leaves 0x0001.
  pad_buttons_ = static_cast<std::uint16_t>(down ? pad_buttons_ | *bit : pad_buttons_ & ~*bit);
  korvex::game::PadState pad{};
  pad.buttons = pad_buttons_;
  pad.connected = 1;
  game_.set_pad(pad);
  return true;
}

// The meaning of arg depends on the fault: a number, a native's name, an NPC's name, or a native
// and an NPC together. Native names must be ones that native_by_name knows, since its result is
// used directly. Most faults stay set in the game; "feed" reverses "no_feed", and the player step
// reverses "no_player".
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
  } else if (name == "outfit_records_unreadable") {
    game_.set_outfit_records_unreadable(true);
  } else if (name == "native_missing") {
    if (!game_.remove_native(sim::native_by_name(arg)->hash)) {
      error = "natives go missing only before the game first calls one (a game update, not a running game)";
      return false;
    }
  } else if (name == "native_crashes") {
    game_.fault_native(sim::native_by_name(arg)->hash);
  } else if (name == "npc_gone_before") {
    // The text is split at the first space, so "SOME_NATIVE tall man" gives the native SOME_NATIVE
    // and the NPC "tall man".
    const std::string native = arg.substr(0, arg.find(' '));
    const std::string npc = arg.substr(arg.find(' ') + 1);
    auto it = npcs_.find(npc);
    if (it == npcs_.end()) {
      error = "no NPC " + npc;
      return false;
    }
    // The world forgets the NPC now; the game keeps it until that call.
    game_.remove_ped_before(sim::native_by_name(native)->hash, it->second);
    // Once erased, the name is free again: npc_at would spawn a new ped under it, and figures() no
    // longer lists the old one.
    npcs_.erase(it);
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

// Fills out with the ped's position and axes first and the neck bones afterwards. On a failure
// over missing bones, out is therefore already partly written and must not be used.
bool World::neck(const std::string& who, sim::NeckPose& out, std::string& error) const {
  sim::PedId id = player_ped();
  if (who != "player") {
    auto it = npcs_.find(who);
    if (it == npcs_.end()) {
      error = "no NPC " + who;
      return false;
    }
    id = it->second;
  }
  const korvex::game::EntityRecord& e = game_.ped(id)->entity;
  const sim::Vec3f p = game_.ped_position(id);
  const float pos[3] = {p.x, p.y, p.z};
  const float axes[3][3] = {{e.right.x, e.right.y, e.right.z},
                            {e.forward.x, e.forward.y, e.forward.z},
                            {e.up.x, e.up.y, e.up.z}};
  for (int k = 0; k < 3; ++k) {
    out.position[k] = pos[k];
    out.side[k] = axes[0][k];
    out.forward[k] = axes[1][k];
    out.up[k] = axes[2][k];
  }
  // world(b) = position + b.x side + b.y forward + b.z up
  auto world = [&](std::uint32_t tag, float* dst) {
    const auto b = game_.bone(id, tag);
    if (!b) return false;
    // Example: a ped at (2, 0, 0) whose right axis is (-1, 0, 0) and up axis (0, 0, 1), with a
    // bone offset of (0.1, 0, 1.5), has that bone at (1.9, 0, 1.5).
    for (int k = 0; k < 3; ++k) dst[k] = pos[k] + b->x * axes[0][k] + b->y * axes[1][k] + b->z * axes[2][k];
    return true;
  };
  if (!world(korvex::game::kBoneNeckA, out.a) || !world(korvex::game::kBoneNeckB, out.b)) {
    error = who + " has no neck bones";
    return false;
  }
  // The third neck bone is optional. Its absence only clears has_c, while a missing A or B is an
  // error.
  out.has_c = world(korvex::game::kBoneNeckC, out.c);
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

std::vector<KorvexSimFigure> World::figures() const {
  std::vector<KorvexSimFigure> out;
  // The game's ped origin is at the feet; the figure's at the hips. NPCs face the player.
  auto add = [&](sim::PedId id, std::uint32_t figure) {
    const sim::Vec3f p = game_.ped_position(id);
    // Side and forward change sign together, which is a half turn about the up axis. Flipping just
    // one of them would mirror the figure.
    const float turn = figure == 2 ? -1.0f : 1.0f;
    KorvexSimFigure f{};
    f.figure = figure;
    f.position[0] = p.x;
    f.position[1] = p.y;
    f.position[2] = p.z + 1.02f;
    f.side[0] = turn;
    f.forward[1] = turn;
    f.up[2] = 1.0f;
    for (const auto& item : game_.ped_clothes(id))
      if (sim::Game::is_neckwear(item.item)) f.neckwear = 1;
    out.push_back(f);
  };
  // Figure 0 is Jason, 1 is Lucia and 2 is a passer-by. The protagonist not being played is left
  // out.
  add(player_ped(), lucia_ ? 1 : 0);
  for (const auto& [name, id] : npcs_) add(id, 2);
  return out;
}

bool save_picture(PictureFn draw, const World& world, const std::filesystem::path& game_folder, const std::string& name,
                  std::string& error) {
  if (draw == nullptr) {
    error = "the scene service has no picture function";
    return false;
  }
  constexpr std::uint32_t kWidth = 1280, kHeight = 720;
  // The buffer comes to 3,686,400 bytes of pixels plus 720 and 65,536, or 3,752,656 in total.
  const std::vector<KorvexSimFigure> figures = world.figures();
  // Raw pixels plus the PNG's filter bytes and headers: enough for any picture of this size.
  std::vector<std::uint8_t> png(std::size_t{kWidth} * kHeight * 4 + kHeight + 65536);
  const std::uint64_t size =
      draw(figures.data(), static_cast<std::uint32_t>(figures.size()), kWidth, kHeight, png.data(), png.size());
  // A size of 0 means nothing was drawn. A size above the buffer's is refused too, because the
  // write below would read past its end.
  if (size == 0 || size > png.size()) {
    error = "the scene service drew no picture";
    return false;
  }
  const std::filesystem::path dir = game_folder / "pictures";
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / (name + ".png");
  // A picture saved earlier under the same name is replaced.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(size));
  if (!file) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}
