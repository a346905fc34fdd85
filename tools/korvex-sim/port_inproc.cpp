// Linux: the mod linked into the simulator, its loader the simulated host over a sandbox, the
// scene service listed as a loaded module and able to draw the frame.
#include <cstring>
#include <filesystem>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "mod/src/lib/scene_bridge.h"
#include "mod/src/lib/wardrobe.h"
#include "sim/game/game.h"
#include "sim/host/bus_addresses.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/scene_module.h"
#include "sim/host/sim_host.h"
#include "sim/host/system_modules.h"
#include "sim/scenario/fault_steps.h"
#include "tools/korvex-sim/other_mods.h"
#include "tools/korvex-sim/port.h"
#include "tools/korvex-sim/world.h"

namespace {

std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double, double,
                                 double) {
  return 0;
}

class InProcessPort : public WorldPort {
 public:
  explicit InProcessPort(const std::string& dir) : WorldPort(world_, others_), dir_(dir), fs_(dir), game_(&fs_), world_(game_) {
    if (sim::kBusRelocated) korvex::set_bus_candidates_for_tests(sim::bus_addresses());
    others_.set_first_hook(reinterpret_cast<std::uint64_t>(&korvex_input_hook));
    load(sim::HostOptions{}.start_clock_us);
  }
  // The loader fills the link table (the clock going on from `clock_us`).
  void load(std::uint64_t clock_us) {
    sim::HostOptions options;
    options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
    options.game_base = game_.base();
    options.game_timestamp = timestamp_;
    options.start_clock_us = clock_us;
    host_.reset();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, &fs_, options);
  }
  // As the real library's copy would be after FreeLibrary and LoadLibrary: every process-wide
  // value of the library back to its first state.
  bool restart(std::string&) override {
    korvex_unload();
    const std::uint64_t clock = host_->clock_us();
    korvex::bus_forget_block_for_tests();  // the game process, and its bus block, stay
    korvex::lifecycle_reset_for_tests();
    korvex::reset_log_for_tests();
    korvex::reset_input_for_tests();
    korvex::reset_win32_caches();
    neckties::reset_scene_exports_for_tests();
    load(clock);
    others_.relink();
    return true;
  }
  bool lock_fault(const std::string& mode, std::string& error) override {
    return sim::play_lock_fault(*host_, mode, error);
  }
  void early_init() override { korvex_early_init(); }
  std::uint64_t hook() override {
    game_.advance_frame();
    // The game's handler slot leads to the head of the loader's chain.
    using Hook = decltype(&korvex_input_hook);
    const auto head = reinterpret_cast<Hook>(others_.entry(reinterpret_cast<std::uint64_t>(&korvex_input_hook)));
    return head(0, 0, 0, 0, 0, 0, 0, 0);
  }
  std::int32_t queue_action(const std::string& name) override { return korvex_queue_action(name.data(), name.size()); }
  std::int32_t unload() override { return korvex_unload(); }
  void set_thread_id(std::uint32_t id) override { sim::Host::set_thread_id(id); }
  void advance_ms(std::uint64_t ms) override { host_->advance_ms(ms); }
  bool set_game_timestamp(std::uint32_t timestamp, std::string&) override {
    timestamp_ = timestamp;
    KORVEX_LINK.game_timestamp = timestamp;
    return true;
  }
  void set_embedded_config(const std::string& text) override {
    auto& t = KORVEX_LINK;
    std::memset(t.embedded_config, 0, sizeof t.embedded_config);
    std::memcpy(t.embedded_config, text.data(), std::min(text.size(), sizeof t.embedded_config - 1));
  }
  void write_game_file(const std::string& relative, const std::string& bytes) override {
    fs_.write_text(relative, bytes);
  }
  std::string read_game_file(const std::string& relative) override { return fs_.read_text(relative).value_or(""); }
  bool picture(const std::string& name, std::string& error) override {
    return save_picture(&korvex_scene3d_sim_picture_png, world_, dir_, name, error);
  }
  std::vector<std::string> notifications() override { return game_.notifications(); }
  std::string scene_report(std::uint32_t which) override {
    std::string text(korvex_scene3d_sim_report(which, nullptr, 0), '\0');
    korvex_scene3d_sim_report(which, text.data(), text.size());
    return text;
  }
  std::string scene_glb(std::uint32_t slot) override {
    std::string bytes(korvex_scene3d_sim_copy_glb(slot, nullptr, 0), '\0');
    korvex_scene3d_sim_copy_glb(slot, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    return bytes;
  }

 private:
  std::string dir_;
  sim::SandboxFs fs_;
  sim::Game game_;
  std::uint32_t timestamp_ = 0x6AF783D4;  // what the loader reports as the game build
  World world_;
  sim::SceneModule scene_;
  std::unique_ptr<sim::SystemModules> system_ = sim::install_system_modules();  // kernelbase, kernel32, user32
  std::unique_ptr<sim::Host> host_;
  // Declared last: its libraries go before the loader and the game.
  OtherMods others_{"korvex-neckties", [] { return &KORVEX_LINK; },
                    reinterpret_cast<std::uint64_t>(&game_input_handler)};
};

}  // namespace

std::unique_ptr<sim::ModPort> open_port(const std::string& out_dir, std::string&) {
  return std::make_unique<InProcessPort>(out_dir);
}
