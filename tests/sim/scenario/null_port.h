// A port with no mod and no game behind it: every step that needs one does nothing or says it
// cannot. Tests of single scenario steps override what those steps use.
#pragma once

#include "sim/scenario/scenario.h"

namespace sim::testing {

class NullPort : public ModPort {
 public:
  void early_init() override {}
  std::uint64_t hook() override { return 0; }
  std::int32_t queue_action(const std::string&) override { return 0; }
  std::int32_t unload() override { return 0; }
  void set_thread_id(std::uint32_t) override {}
  void advance_ms(std::uint64_t) override {}
  void set_embedded_config(const std::string&) override {}
  void write_game_file(const std::string&, const std::string&) override {}
  std::string read_game_file(const std::string&) override { return {}; }
  bool player(const std::string&, std::string&) override { return false; }
  bool npc_at(const std::string&, float, std::string&) override { return false; }
  bool streaming(const std::string&, std::string&) override { return false; }
  bool camera(const std::string&, std::string&) override { return false; }
  bool key(const std::string&, bool, std::string&) override { return false; }
  bool button(const std::string&, bool, std::string&) override { return false; }
  bool restart(std::string&) override { return false; }
  int controls_disabled() override { return 0; }
  bool picture(const std::string&, std::string&) override { return false; }
  std::string scene_glb(std::uint32_t) override { return {}; }
  std::string scene_report(std::uint32_t) override { return {}; }
  std::vector<std::string> notifications() override { return {}; }
  bool set_game_timestamp(std::uint32_t, std::string&) override { return false; }
  bool game_fault(const std::string&, const std::string&, std::string&) override { return false; }
};

}  // namespace sim::testing
