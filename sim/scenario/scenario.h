// Scenarios: a small text format of timed player actions, played against a copy of the mod.
//
//   # comment
//   file PATH <<END        a file in the game folder (lines up to END)
//   embedded <<END         the configuration embedded in the link table (embedded_file: config_steps.h)
//   early_init             the loader builds the runtime before the first frame
//   frames N [MS]          N frames (hook calls on the home thread), MS apart (default 16)
//   wait MS                the clock runs on without frames
//   queue NAME             korvex_queue_action from the home thread
//   queue_from_thread NAME korvex_queue_action from another thread
//   hook_on_thread ID      one hook call on thread ID
//   unload                 korvex_unload
//   expect_log TEXT        the log holds a line equal to TEXT (timestamps aside)
//   copy SOURCE PATH       a file from outside (relative to the scenario's folder) into the game folder
//   player jason|lucia     the player switches protagonist
//   npc NAME at METRES     a ped stands METRES in front of the player (spawned on first use)
//   streaming never|normal the game's outfits stop streaming in, or stream in after a few frames
//   camera close|wide      the game camera on the player's chest, or on the player and the street
//   key NAME down|up       a key goes down or up in the game's key table (F6, K, LCtrl, ...)
//   picture NAME           the scene service draws the frame to pictures/NAME.png (both builds)
//   button NAME down|up    a controller button goes down or up on the game's pad (A, DPadDown, LB, View, ...)
//   press KEY [TIMES]      a key down for one frame, then up; each press takes 10 frames
//   press_button BUTTON [TIMES]   the same with a controller button
//   hold KEY MS            a key held down for MS, then released (one more frame)
//   hold_button BUTTON MS  the same with a controller button
//   type TEXT              the keys that type TEXT (Shift for capitals and "_"), one press each
//   restart                korvex_unload, then the mod starts afresh on the same game folder
//   expect_notification TEXT   the game showed the notification TEXT
//   expect_setting KEY VALUE   settings.toml holds KEY = "VALUE"
//   expect_store KEY VALUE     store.txt holds KEY with VALUE (\x1F stands for that byte)
//   expect_no_store KEY        store.txt holds no KEY
//   expect_controls held|free  the game's control actions were disabled in the last frame, or none
//   movie_fault FAULT on|off   the game's movie player fails: store_misplaced, no_ui, no_view,
//                              no_loader, load_refused, no_slot, store_full, out_of_memory,
//                              scene_refused, call_fails
//   movie_not_ready FRAMES     a loaded movie takes FRAMES frames before it can be shown
//   movie_scene_taken NUMBER   another screen of the game holds scene NUMBER (0x... or decimal)
//   movie_prologue expected|foreign|other   how the game's movie advance function starts
//   expect_view N VALUE        value N (0-9) of the menu movie's last view, as menu.txt writes it
//   expect_row LABEL           the menu movie's last view shows a row LABEL
//   expect_hidden yes|no       the menu movie was hidden after its last view (yes before any)
//   expect_calls PATH N        the movies took N calls of PATH ("root.korvex_set") so far
//   expect_detour on|off       movie calls go through the detour on the game's advance function
//                              (made on its user-interface thread), or are made directly
//
//   game_build, game_fault, host_fault   the platform failing (see fault_steps.h)
//   expect_scene               what the scene service draws, and where (see scene_steps.h)
//
// Key and button names are the framework's (any case), plus LShift, RShift, LCtrl, RCtrl, LAlt
// and RAlt for the side modifier keys.
//
// Both builds of korvex-sim play the same scenarios through `ModPort`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class MoviePlayer;

struct ScenarioStep {
  std::string command;
  std::vector<std::string> args;
  std::string body;  // for heredoc steps
  int line = 0;
};

struct Scenario {
  std::vector<ScenarioStep> steps;
};

// A wearer's neck as the game keeps it, in world coordinates: the ped's position and axes
// (side, forward, up) and its neck bones A and B, and C when the skeleton has it.
struct NeckPose {
  float position[3], side[3], forward[3], up[3];
  float a[3], b[3], c[3];
  bool has_c = false;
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
  // The world around the mod. Each returns false with `error` set when this port cannot do it.
  virtual bool player(const std::string& who, std::string& error) = 0;
  virtual bool npc_at(const std::string& name, float metres, std::string& error) = 0;
  virtual bool streaming(const std::string& mode, std::string& error) = 0;
  virtual bool camera(const std::string& shot, std::string& error) = 0;
  virtual bool key(const std::string& name, bool down, std::string& error) = 0;
  virtual bool button(const std::string& name, bool down, std::string& error) = 0;
  // Unloads the copy and starts a fresh one on the same game folder and game.
  virtual bool restart(std::string& error) = 0;
  // The number of the game's control actions disabled in the last frame.
  virtual int controls_disabled() = 0;
  virtual bool picture(const std::string& name, std::string& error) = 0;
  // The GLB file the scene service holds for `slot` (empty when none).
  virtual std::string scene_glb(std::uint32_t slot) = 0;
  // The game's movie player (null where there is none).
  virtual MoviePlayer* movie_player() { return nullptr; }
  // The scene service's report (korvex_scene3d_sim_report): a slot's submits, or the counts.
  virtual std::string scene_report(std::uint32_t which) = 0;
  // Written into the game folder at the end: the notifications the player saw.
  virtual std::vector<std::string> notifications() = 0;
  // The platform failing (fault_steps.h): the game timestamp the loader reports, and the
  // game's faults by name.
  virtual bool set_game_timestamp(std::uint32_t timestamp, std::string& error) = 0;
  virtual bool game_fault(const std::string& name, const std::string& arg, std::string& error) = 0;
  // Further framework mods beside the first, by package name ("korvex-sample"): each its own
  // library and link table, its hook chained before the game's handler. Each returns false
  // with `error` set when this port cannot.
  virtual bool load_mod(const std::string&, std::string& error) { return cannot(error); }
  virtual bool unload_mod(const std::string&, std::int32_t&, std::string& error) { return cannot(error); }
  virtual bool free_mod(const std::string&, std::string& error) { return cannot(error); }
  // The loader chains the other mods' input hooks before the first mod's (`before`), so that
  // the game calls them first, or after it (as they start).
  virtual bool chain_other_mods(bool, std::string& error) { return cannot(error); }
  virtual bool queue_mod_action(const std::string&, const std::string&, std::int32_t&, std::string& error) {
    return cannot(error);
  }
  // The loader's lock services failing (fault_steps.h: host_fault locks ...); false with `error`
  // set when this port cannot.
  virtual bool lock_fault(const std::string&, std::string& error) {
    error = "this port has no loader of its own";
    return false;
  }
  // The neck of "player" or of the NPC placed under that name (scene_steps.h); false with `error`
  // set when there is no such wearer or it has no neck bones.
  virtual bool neck(const std::string&, NeckPose&, std::string& error) {
    error = "this port has no game";
    return false;
  }
  // The package name of the first mod (the one every other step drives).
  virtual std::string first_package() { return "korvex-neckties"; }
  // The platform functions the game's import cells hold (in import slot order), for steps that
  // read and write the bus block as another mod would.
  virtual bool import_functions(void* out[12], std::string& error) { return cannot(error); }

 private:
  static bool cannot(std::string& error) {
    error = "this port has no other mods";
    return false;
  }
};

struct PlayResult {
  bool ok = true;
  std::vector<std::string> failures;
  std::vector<std::string> skipped;  // steps this port cannot play
  std::string queue_results;         // one line per queue step: "queue NAME -> RESULT"
};

// Plays the steps; `source_dir` is where `copy` finds its sources.
PlayResult play(const Scenario& scenario, ModPort& port, const std::string& source_dir = ".");

// Lines of a log text without their timestamps.
std::vector<std::string> strip_timestamps(const std::string& log);

}  // namespace sim
