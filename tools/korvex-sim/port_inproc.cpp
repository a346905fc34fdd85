// Linux: the mod linked into the simulator, its loader the simulated host over a sandbox.
#include <cstring>

#include "framework-rt/src/host/link.h"
#include "framework/src/runtime/lifecycle.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "tools/korvex-sim/port.h"

namespace {

std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double, double,
                                 double) {
  return 0;
}

class InProcessPort : public sim::ModPort {
 public:
  explicit InProcessPort(const std::string& dir) : fs_(dir), game_(&fs_) {
    sim::HostOptions options;
    options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
    options.game_base = game_.base();
    options.game_timestamp = game_.timestamp();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, &fs_, options);
    player_ = game_.spawn_ped(sim::PedOptions{});
    game_.set_local_player(player_);
    game_.set_notifications_ready(true);
  }
  void early_init() override { korvex_early_init(); }
  std::uint64_t hook() override {
    game_.advance_frame();
    return korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
  }
  std::int32_t queue_action(const std::string& name) override {
    return korvex_queue_action(name.data(), name.size());
  }
  std::int32_t unload() override { return korvex_unload(); }
  void set_thread_id(std::uint32_t id) override { sim::Host::set_thread_id(id); }
  void advance_ms(std::uint64_t ms) override { host_->advance_ms(ms); }
  void set_embedded_config(const std::string& text) override {
    auto& t = KORVEX_LINK;
    std::memset(t.embedded_config, 0, sizeof t.embedded_config);
    std::memcpy(t.embedded_config, text.data(), std::min(text.size(), sizeof t.embedded_config - 1));
  }
  void write_game_file(const std::string& relative, const std::string& bytes) override {
    fs_.write_text(relative, bytes);
  }
  std::string read_game_file(const std::string& relative) override { return fs_.read_text(relative).value_or(""); }

 private:
  sim::SandboxFs fs_;
  sim::Game game_;
  sim::PedId player_ = 0;
  std::unique_ptr<sim::Host> host_;
};

}  // namespace

std::unique_ptr<sim::ModPort> open_port(const std::string& out_dir, std::string&) {
  return std::make_unique<InProcessPort>(out_dir);
}
