/*
 * Turns scenario text into a list of steps and plays that list against a ModPort. Parsing hands
 * each line to the family of steps that claims its command, which also checks the arguments, and
 * treats what is left as a built-in command, possibly with a body of following lines. Playing
 * walks the steps in order through a similar chain and does not stop at a failed expectation. The
 * outcome gathers in one PlayResult: failures clear `ok`, steps the port cannot do are listed as
 * skipped, and the results of queue calls are kept as text.
 */
#include "sim/scenario/scenario.h"
#include <algorithm>

#include <fstream>
#include <sstream>
#include <thread>

#include "sim/scenario/config_steps.h"
#include "sim/scenario/fault_steps.h"
#include "sim/scenario/mod_steps.h"
#include "sim/scenario/movie_steps.h"
#include "sim/scenario/player_steps.h"
#include "sim/scenario/scene_steps.h"
#include "sim/ui/movie_player.h"

namespace sim {

namespace {
std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// pictures/frames.txt: every frame picture with the number of root calls the game's movie player
// had taken by then, so that the menu as it stood can be drawn over it (tools/movie).
void note_picture(ModPort& port, const std::string& name) {
  MoviePlayer* movies = port.movie_player();
  const std::size_t calls = movies ? movies->calls().size() : 0;
  // The port reads and writes whole files only, so a line is added by writing the old text back
  // with the new line behind it.
  port.write_game_file("pictures/frames.txt",
                       port.read_game_file("pictures/frames.txt") + name + "\t" + std::to_string(calls) + "\n");
}
}  // namespace

// Steps are appended to `out` as they are accepted, so after an error it still holds those before
// the bad line. Arguments are checked here because the playing code indexes them without looking
// at their number.
bool parse_scenario(const std::string& text, Scenario& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto first = line.find_first_not_of(" \t");
    // A `#` starts a comment only as the first character after any indentation; later in a line it
    // is part of the arguments.
    if (first == std::string::npos || line[first] == '#') continue;
    ScenarioStep step;
    step.line = number;
    auto words = split_words(line);
    step.command = words[0];
    // Handled before the word splitting below because the text must match a log line exactly. One
    // separator after the name is dropped (10 is the length of `expect_log`), and further spaces
    // count as text.
    if (step.command == "expect_log") {
      auto pos = line.find("expect_log") + 10;
      step.args.push_back(line.size() > pos + 1 ? line.substr(pos + 1) : "");
      out.steps.push_back(step);
      continue;
    }
    // The largest answer is 0 or more as soon as one family takes text for this command, and -1
    // when all three decline.
    const int lead = std::max({player_step_words_before_text(step.command), movie_step_words_before_text(step.command),
                               mod_step_words_before_text(step.command)});
    if (lead >= 0) {
      // Leading words, then the rest of the line as one text.
      std::size_t pos = line.find(step.command) + step.command.size();
      // `expect_setting knot four in hand` has one leading word: the loop takes `knot` and leaves
      // `pos` on the space behind it, and the remainder `four in hand` becomes the second
      // argument.
      for (int w = 0; w < lead; ++w) {
        pos = line.find_first_not_of(" \t", pos);
        // The line ended before its leading words did; the argument count then comes out short,
        // which is left to the family's check.
        if (pos == std::string::npos) break;
        const std::size_t end = line.find_first_of(" \t", pos);
        step.args.push_back(line.substr(pos, end - pos));
        pos = end;
      }
      // Skips exactly one separator, so extra spaces stay in the text. A line that ends right
      // after its last word adds no argument, while one trailing space adds an empty one.
      if (pos != std::string::npos && pos < line.size()) step.args.push_back(line.substr(pos + 1));
    }
    if (is_player_step(step.command) || is_mod_step(step.command)) {
      // Commands without running text take every word after the command as an argument.
      if (step.args.empty() && lead < 0) step.args.assign(words.begin() + 1, words.end());
      const std::string wrong = is_mod_step(step.command) ? check_mod_step(step) : check_player_step(step);
      if (!wrong.empty()) {
        error = "line " + std::to_string(step.line) + ": " + wrong;
        return false;
      }
      out.steps.push_back(step);
      continue;
    }
    if (is_movie_step(step.command)) {
      if (step.args.empty() && movie_step_words_before_text(step.command) < 0)
        step.args.assign(words.begin() + 1, words.end());
      const std::string wrong = check_movie_step(step);
      if (!wrong.empty()) {
        error = "line " + std::to_string(step.line) + ": " + wrong;
        return false;
      }
      out.steps.push_back(step);
      continue;
    }
    step.args.assign(words.begin() + 1, words.end());
    if (is_config_step(step.command)) {
      const std::string wrong = check_config_step(step);
      if (!wrong.empty()) {
        error = "line " + std::to_string(step.line) + ": " + wrong;
        return false;
      }
      out.steps.push_back(step);
      continue;
    }
    if (is_fault_step(step.command) || is_scene_step(step.command)) {
      const std::string wrong = is_scene_step(step.command) ? check_scene_step(step) : check_fault_step(step);
      if (!wrong.empty()) {
        error = "line " + std::to_string(step.line) + ": " + wrong;
        return false;
      }
      out.steps.push_back(step);
      continue;
    }
    // A last word starting with `<<` names the line that closes the body. It is removed from the
    // arguments, so the count check further down sees `file PATH <<END` as one argument. Step
    // families handled above never get here and so cannot have such a body.
    if (!step.args.empty() && step.args.back().rfind("<<", 0) == 0) {
      std::string end = step.args.back().substr(2);
      step.args.pop_back();
      std::string body, l;
      bool closed = false;
      while (std::getline(in, l)) {
        // Body lines count too, so that later messages still name the right line of the scenario.
        ++number;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // The closing line must equal the marker exactly; an indented marker is taken as part of
        // the body.
        if (l == end) {
          closed = true;
          break;
        }
        // Each line ends in a plain newline whatever the scenario file used, so a body that is not
        // empty ends with one.
        body += l + "\n";
      }
      if (!closed) {
        // Names the line that opened the body, since the search has run to the end of the text.
        error = "line " + std::to_string(step.line) + ": no closing " + end;
        return false;
      }
      step.body = body;
    }
    // Keep this in step with the chain in `play`, which has no final branch: a name accepted here
    // but not handled there would do nothing, without any message.
    static const char* known[] = {
        "file",           "embedded", "early_init", "frames", "wait", "queue",     "queue_from_thread",
        "hook_on_thread", "unload",   "copy",       "player", "npc",  "streaming", "picture",
        "camera",         "key"};
    bool ok = false;
    for (const char* k : known) ok = ok || step.command == k;
    if (!ok) {
      error = "line " + std::to_string(step.line) + ": unknown command `" + step.command + "`";
      return false;
    }
    // `frames` needs at least one argument because its second is optional. Commands with no
    // condition here, such as `early_init` and `unload`, accept extra words and ignore them.
    if ((step.command == "file" && step.args.size() != 1) || (step.command == "frames" && step.args.empty()) ||
        (step.command == "wait" && step.args.size() != 1) ||
        ((step.command == "queue" || step.command == "queue_from_thread") && step.args.size() != 1) ||
        (step.command == "hook_on_thread" && step.args.size() != 1) ||
        (step.command == "copy" && step.args.size() != 2) || (step.command == "player" && step.args.size() != 1) ||
        (step.command == "npc" && (step.args.size() != 3 || step.args[1] != "at")) ||
        (step.command == "streaming" && step.args.size() != 1) || (step.command == "camera" && step.args.size() != 1) ||
        (step.command == "key" && (step.args.size() != 2 || (step.args[1] != "down" && step.args[1] != "up"))) ||
        (step.command == "picture" && step.args.size() != 1)) {
      error = "line " + std::to_string(step.line) + ": wrong arguments for `" + step.command + "`";
      return false;
    }
    out.steps.push_back(step);
  }
  return true;
}

// Cuts a line after the first `] ` only when it starts with `[`: `[0.016] ready` becomes `ready`,
// and a line without such a prefix is kept whole.
std::vector<std::string> strip_timestamps(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto close = line.find("] ");
    out.push_back(line.rfind("[", 0) == 0 && close != std::string::npos ? line.substr(close + 2) : line);
  }
  return out;
}

// Expects steps that `parse_scenario` accepted. A failed step does not end the run, so later steps
// play on whatever state it left.
PlayResult play(const Scenario& scenario, ModPort& port, const std::string& source_dir) {
  PlayResult result;
  constexpr std::uint32_t kHomeThread = 1;
  port.set_thread_id(kHomeThread);
  for (const ScenarioStep& s : scenario.steps) {
    if (s.command == "file") {
      port.write_game_file(s.args[0], s.body);
    } else if (s.command == "embedded") {
      embed_config(s, s.body, port, result);
    } else if (is_config_step(s.command)) {
      play_config_step(s, port, source_dir, result);
    } else if (s.command == "early_init") {
      port.early_init();
    } else if (s.command == "frames") {
      const int n = std::stoi(s.args[0]);
      // Without a second argument a frame lasts 16 ms, the same as in `play_frames`.
      const std::uint64_t ms = s.args.size() > 1 ? std::stoull(s.args[1]) : 16;
      for (int i = 0; i < n; ++i) {
        port.hook();
        port.advance_ms(ms);
      }
    } else if (s.command == "wait") {
      // No hook runs during the wait, so the next frame sees the whole jump of the clock at once.
      port.advance_ms(std::stoull(s.args[0]));
    } else if (s.command == "queue") {
      // The number returned is recorded, not judged: an unknown action name does not clear `ok`
      // here.
      result.queue_results += "queue " + s.args[0] + " -> " + std::to_string(port.queue_action(s.args[0])) + "\n";
    } else if (s.command == "queue_from_thread") {
      std::int32_t r = 0;
      std::thread t([&] {
        // The id is set from inside the new thread and not set back on the main one, so later
        // steps rely on the port keeping ids per thread.
        port.set_thread_id(900);
        r = port.queue_action(s.args[0]);
      });
      // Joining at once keeps the run in order and makes `r` complete before it is read.
      t.join();
      result.queue_results += "queue_from_thread " + s.args[0] + " -> " + std::to_string(r) + "\n";
    } else if (s.command == "hook_on_thread") {
      const auto id = static_cast<std::uint32_t>(std::stoul(s.args[0]));
      std::thread t([&] {
        port.set_thread_id(id);
        port.hook();
      });
      t.join();
    } else if (s.command == "unload") {
      result.queue_results += "unload -> " + std::to_string(port.unload()) + "\n";
    } else if (s.command == "copy") {
      std::ifstream in(source_dir + "/" + s.args[0], std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // Tests the source stream, not `bytes`: reading an empty file marks only `bytes` as failed,
      // so an empty file is still copied as an empty one.
      if (!in) {
        result.ok = false;
        result.failures.push_back("line " + std::to_string(s.line) + ": cannot read " + s.args[0]);
      } else {
        port.write_game_file(s.args[1], bytes.str());
      }
    } else if (s.command == "player" || s.command == "npc" || s.command == "streaming" || s.command == "picture" ||
               s.command == "camera" || s.command == "key") {
      std::string error;
      bool ok = s.command == "player"      ? port.player(s.args[0], error)
                : s.command == "npc"       ? port.npc_at(s.args[0], std::stof(s.args[2]), error)
                : s.command == "streaming" ? port.streaming(s.args[0], error)
                : s.command == "camera"    ? port.camera(s.args[0], error)
                : s.command == "key"       ? port.key(s.args[0], s.args[1] == "down", error)
                                           : port.picture(s.args[0], error);
      // A refusal here counts as skipped and leaves `ok` true, so one scenario can run on ports
      // with different abilities. The player steps differ: a refused `button` or `press` is a
      // failure.
      if (!ok)
        result.skipped.push_back("line " + std::to_string(s.line) + ": " + s.command + ": " + error);
      else if (s.command == "picture")
        note_picture(port, s.args[0]);
    } else if (is_player_step(s.command)) {
      play_player_step(s, port, result);
    } else if (is_fault_step(s.command)) {
      play_fault_step(s, port, result);
    } else if (is_scene_step(s.command)) {
      play_scene_step(s, port, result);
    } else if (is_movie_step(s.command)) {
      play_movie_step(s, port, result);
    } else if (is_mod_step(s.command)) {
      play_mod_step(s, port, result);
    } else if (s.command == "expect_log") {
      // Reads the log as it stands at this step, so lines written by later steps are not found.
      auto lines = strip_timestamps(port.read_game_file("korvex.log"));
      bool found = false;
      for (const auto& l : lines) found = found || l == s.args[0];
      if (!found) {
        result.ok = false;
        result.failures.push_back("line " + std::to_string(s.line) + ": the log has no line `" + s.args[0] + "`");
      }
    }
  }
  return result;
}

// The text goes through the same parser as a scenario file. The 1200 ms wait and the 70 frames
// after it (70 x 16 = 1120 ms) each last longer than the `profile_ms` of 1000 set at the top.
const char* default_scenario() {
  return R"(# The default scenario: the mod starts in the game, runs some frames, takes actions
# queued by name from the home thread and from another thread, and is unloaded.
file korvex.toml <<END
[korvex]
profile_actions = true
profile_ms = 1000
END
frames 3
queue wear_style
queue_from_thread cycle_width
queue no_such_action
frames 5
wait 1200
frames 70
unload
)";
}

}  // namespace sim
