// Scenarios: a small text format of timed player actions, played against a copy of the mod.
//
//   # comment
//   file PATH <<END        a file in the game folder (lines up to END)
//   embedded <<END         the configuration embedded in the link table
//   early_init             the loader builds the runtime before the first frame
//   frames N [MS]          N frames (hook calls on the home thread), MS apart (default 16)
//   wait MS                the clock runs on without frames
//   queue NAME             korvex_queue_action from the home thread
//   queue_from_thread NAME korvex_queue_action from another thread
//   hook_on_thread ID      one hook call on thread ID
//   unload                 korvex_unload
//   expect_log TEXT        the log holds a line equal to TEXT (timestamps aside)
//
// Both builds of korvex-sim play the same scenarios through `ModPort`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct ScenarioStep {
  std::string command;
  std::vector<std::string> args;
  std::string body;  // for heredoc steps
  int line = 0;
};

struct Scenario {
  std::vector<ScenarioStep> steps;
};

// Parses a scenario; on error returns false with a message naming the line.
bool parse_scenario(const std::string& text, Scenario& out, std::string& error);
const char* default_scenario();

// What the player drives: the loaded copy's exports and the loader's clock and files.
struct ModPort {
  virtual ~ModPort() = default;
  virtual void early_init() = 0;
  virtual std::uint64_t hook() = 0;
  virtual std::int32_t queue_action(const std::string& name) = 0;
  virtual std::int32_t unload() = 0;
  virtual void set_thread_id(std::uint32_t id) = 0;
  virtual void advance_ms(std::uint64_t ms) = 0;
  virtual void set_embedded_config(const std::string& text) = 0;
  virtual void write_game_file(const std::string& relative, const std::string& bytes) = 0;
  virtual std::string read_game_file(const std::string& relative) = 0;
};

struct PlayResult {
  bool ok = true;
  std::vector<std::string> failures;
  std::string queue_results;  // one line per queue step: "queue NAME -> RESULT"
};

PlayResult play(const Scenario& scenario, ModPort& port);

// Lines of a log text without their timestamps.
std::vector<std::string> strip_timestamps(const std::string& log);

}  // namespace sim
