// korvex-sim: plays a scenario against the mod in the simulated game and leaves the game folder
// it played in (korvex.log, mods/korvex-neckties/...) in --out DIR; prints the log.
//
//   korvex-sim run [SCENARIO] --out DIR
//   korvex-sim strip-log FILE     the log's lines without their timestamps, as expectations see them
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "sim/scenario/scenario.h"
#include "sim/ui/movie_player.h"
#include "tools/korvex-sim/port.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: korvex-sim run [SCENARIO] --out DIR\n       korvex-sim strip-log FILE\n");
  return 2;
}

int strip_log(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "korvex-sim: cannot read %s\n", path);
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  for (const std::string& line : sim::strip_timestamps(text.str())) std::cout << line << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // A frame picture takes several buffers of megabytes (pixels, depth, filtered rows, the file):
  // kept by the allocator from one picture to the next instead of mapped afresh, faulted in and
  // given back every time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  if (argc == 3 && std::string(argv[1]) == "strip-log") return strip_log(argv[2]);
  if (argc < 2 || std::string(argv[1]) != "run") return usage();
  std::string scenario_path, out_dir;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "korvex-sim: unknown option %s\n", a.c_str());
      return usage();
    } else if (scenario_path.empty()) {
      scenario_path = a;
    } else {
      return usage();
    }
  }
  if (out_dir.empty()) return usage();
  std::string text = sim::default_scenario();
  if (!scenario_path.empty()) {
    std::ifstream in(scenario_path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "korvex-sim: cannot read the scenario %s\n", scenario_path.c_str());
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  sim::Scenario scenario;
  std::string error;
  if (!sim::parse_scenario(text, scenario, error)) {
    std::fprintf(stderr, "korvex-sim: %s: %s\n", scenario_path.empty() ? "default scenario" : scenario_path.c_str(),
                 error.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(out_dir, ec);
  std::filesystem::create_directories(out_dir, ec);
  auto port = open_port(std::filesystem::absolute(out_dir).string(), error);
  if (!port) {
    std::fprintf(stderr, "korvex-sim: %s\n", error.c_str());
    return 1;
  }
  const std::string source_dir =
      scenario_path.empty() ? std::string(".") : std::filesystem::path(scenario_path).parent_path().string();
  sim::PlayResult result = sim::play(scenario, *port, source_dir.empty() ? "." : source_dir);
  std::string log = port->read_game_file("korvex.log");
  // With several mods each writes its own log, mods/<package>.log: printed one after another.
  std::error_code none;
  std::vector<std::filesystem::path> mod_logs;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(out_dir) / "mods", none))
    if (e.path().extension() == ".log") mod_logs.push_back(e.path());
  std::sort(mod_logs.begin(), mod_logs.end());
  for (const auto& p : mod_logs) {
    const std::string name = "mods/" + p.filename().string();
    log += "== " + name + "\n" + port->read_game_file(name);
  }
  std::string shown;
  for (const auto& n : port->notifications()) shown += n + "\n";
  port->write_game_file("notifications.txt", shown);
  // Every root call the game's movie player took, with its values (format in sim/ui/root_calls.h).
  if (sim::MoviePlayer* movies = port->movie_player()) port->write_game_file("menu.txt", movies->menu_txt());
  // The ties' meshes as the scene service last accepted them: the player's (48), the NPC's (49).
  for (std::uint32_t slot : {48u, 49u}) {
    std::string glb = port->scene_glb(slot);
    if (!glb.empty()) port->write_game_file("scene/slot-" + std::to_string(slot) + ".glb", glb);
    // Where each submit anchored the slot's tie, so that a scenario's anchoring can be checked.
    const std::string submits = port->scene_report(slot);
    if (!submits.empty()) port->write_game_file("scene/instances-" + std::to_string(slot) + ".txt", submits);
  }
  port->write_game_file("scene/stats.txt", port->scene_report(0xFFFFFFFFu));
  port.reset();
  std::fwrite(log.data(), 1, log.size(), stdout);
  {
    std::ofstream calls(std::filesystem::path(out_dir) / "calls.txt", std::ios::binary);
    calls << result.queue_results;
  }
  for (const auto& s : result.skipped) std::fprintf(stderr, "korvex-sim: skipped %s\n", s.c_str());
  for (const auto& f : result.failures) std::fprintf(stderr, "korvex-sim: expectation failed: %s\n", f.c_str());
  return result.ok ? 0 : 1;
}
