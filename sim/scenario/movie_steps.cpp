/*
 * Sets up faults in the simulated movie player and checks what the menu movie was shown.
 * check_movie_step validates the words, and play_movie_step then acts on the player it gets from
 * the port. The view checks share one path: menu_movie picks the movie, and the values last set on
 * it are compared with the scenario's text. Set-up steps change the player's state, while the
 * expect steps only read it and record a failure on a mismatch.
 */
#include "sim/scenario/movie_steps.h"

#include <cstdlib>

#include "sim/ui/movie_player.h"

namespace sim {
namespace {

// A name added here passes the check, but it has no effect until set_fault has a branch for it.
const char* const kFaults[] = {"store_misplaced", "no_ui",      "no_view",       "no_loader",     "load_refused",
                               "no_slot",         "store_full", "out_of_memory", "scene_refused", "call_fails"};

std::string line_of(const ScenarioStep& s) { return "line " + std::to_string(s.line) + ": "; }

void fail(PlayResult& result, const ScenarioStep& s, const std::string& what) {
  result.ok = false;
  result.failures.push_back(line_of(s) + what);
}

bool is_fault(const std::string& name) {
  for (const char* f : kFaults)
    if (name == f) return true;
  return false;
}

// Base 0 lets strtol accept hexadecimal as well, so `0x10` gives 16. The whole word has to be used
// up, and negative numbers are refused.
bool whole_number(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 0);
  return end != nullptr && *end == '\0' && out >= 0;
}

// `on` means that the fault is present. Setters that say something is up therefore get the
// opposite value. Switching no_view off installs two fixed view sizes and does not bring back a
// list set earlier.
void set_fault(MoviePlayer& p, const std::string& fault, bool on) {
  if (fault == "store_misplaced")
    p.set_store_misplaced(on);
  else if (fault == "no_ui")
    p.set_ui_up(!on);
  else if (fault == "no_view")
    p.set_views(on ? std::vector<korvex::game::movie::ViewRect>{}
                   : std::vector<korvex::game::movie::ViewRect>{{1920, 1080, 0, 0}, {1280, 720, 0, 0}});
  else if (fault == "no_loader")
    p.set_loader_up(!on);
  else if (fault == "load_refused")
    p.set_refuse_load(on);
  else if (fault == "no_slot")
    p.set_no_slot(on);
  else if (fault == "store_full")
    p.set_store_full(on);
  else if (fault == "out_of_memory")
    p.set_out_of_memory(on);
  else if (fault == "scene_refused")
    p.set_refuse_scene(on);
  else if (fault == "call_fails")
    p.set_call_fails(on);
}

// The label fields (second of six) of the rows text.
std::vector<std::string> row_labels(const std::string& rows) {
  std::vector<std::string> labels;
  std::size_t start = 0;
  while (start <= rows.size() && !rows.empty()) {
    const std::size_t end = rows.find('\n', start);
    // Takes one line of the text; without a further line feed it runs to the end. An empty text
    // never enters the loop and gives no labels.
    const std::string line = rows.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t tab = line.find('\t');
    // For a line starting with `1`, a tab, `Weather` and a tab, the tabs are at 1 and 9, so seven
    // characters are taken from position 2. Without a second tab the count is huge and substr
    // stops at the end of the line. A line with no tab is passed over.
    if (tab != std::string::npos) labels.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return labels;
}

// The menu movie the checks look at: the one loaded last ("korvex_menu" before any).
std::string menu_movie(const MoviePlayer& p) {
  const std::vector<std::string> loaded = p.loaded_movies();
  // Searching from the back finds the latest load first. rfind with position 0 can match only at
  // the start, so it tests for a prefix and also accepts longer names that begin with korvex_menu.
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
    if (it->rfind("korvex_menu", 0) == 0) return *it;
  return "korvex_menu";
}

}  // namespace

// A row label may contain spaces, so the whole rest of the line is its text. expect_view keeps the
// value number as a separate word first. For the other commands -1 means ordinary splitting into
// words.
int movie_step_words_before_text(const std::string& command) {
  if (command == "expect_view") return 1;
  if (command == "expect_row") return 0;
  return -1;
}

// A new command has to be added here, in check_movie_step and in play_movie_step; the latter two
// let a name they do not know pass without a message.
bool is_movie_step(const std::string& command) {
  return command == "movie_fault" || command == "movie_not_ready" || command == "movie_scene_taken" ||
         command == "movie_prologue" || command == "expect_view" || command == "expect_row" ||
         command == "expect_hidden" || command == "expect_calls" || command == "expect_detour";
}

std::string check_movie_step(const ScenarioStep& s) {
  const auto& a = s.args;
  long n = 0;
  if (s.command == "movie_fault") {
    if (a.size() != 2 || !is_fault(a[0]) || (a[1] != "on" && a[1] != "off"))
      return "movie_fault takes a fault (store_misplaced, no_ui, no_view, no_loader, load_refused, no_slot, "
             "store_full, out_of_memory, scene_refused, call_fails) and on or off";
  } else if (s.command == "movie_not_ready" || s.command == "movie_scene_taken") {
    if (a.size() != 1 || !whole_number(a[0], n)) return s.command + " takes a number";
  } else if (s.command == "movie_prologue") {
    if (a.size() != 1 || (a[0] != "expected" && a[0] != "foreign" && a[0] != "other"))
      return "movie_prologue takes expected, foreign or other";
  } else if (s.command == "expect_view") {
    // The value has to parse here, but play_movie_step compares it as text, so it must be spelled
    // exactly as format_value writes it.
    if (a.size() != 2 || !whole_number(a[0], n) || n > 9 || !parse_value(a[1]))
      return "expect_view takes a value number 0-9 and a value as menu.txt writes it";
  } else if (s.command == "expect_row") {
    if (a.size() != 1 || a[0].empty()) return "expect_row takes a row's label";
  } else if (s.command == "expect_hidden") {
    if (a.size() != 1 || (a[0] != "yes" && a[0] != "no")) return "expect_hidden takes yes or no";
  } else if (s.command == "expect_calls") {
    if (a.size() != 2 || a[0].empty() || !whole_number(a[1], n)) return "expect_calls takes a path and a number";
  } else if (s.command == "expect_detour") {
    if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return "expect_detour takes on or off";
  }
  return {};
}

void play_movie_step(const ScenarioStep& s, ModPort& port, PlayResult& result) {
  MoviePlayer* player = port.movie_player();
  // A port without a movie player cannot run these steps, so they are noted as skipped and do not
  // fail the scenario.
  if (player == nullptr) {
    result.skipped.push_back(line_of(s) + s.command + ": this port has no movie player");
    return;
  }
  const auto& a = s.args;
  if (s.command == "movie_fault") {
    set_fault(*player, a[0], a[1] == "on");
  } else if (s.command == "movie_not_ready") {
    player->set_not_ready_frames(std::atoi(a[0].c_str()));
  } else if (s.command == "movie_scene_taken") {
    // Base 0 matches whole_number, so a scene number written in hexadecimal keeps its value.
    player->take_scene(static_cast<std::uint32_t>(std::strtoul(a[0].c_str(), nullptr, 0)));
  } else if (s.command == "movie_prologue") {
    player->set_advance_prologue(a[0] == "expected"  ? AdvancePrologue::Expected
                                 : a[0] == "foreign" ? AdvancePrologue::ForeignJump
                                                     : AdvancePrologue::Other);
  } else if (s.command == "expect_view") {
    const auto values = player->last_set(menu_movie(*player));
    const std::size_t i = std::strtoul(a[0].c_str(), nullptr, 10);
    // This also covers a movie that was never given values, because the list is then empty and
    // even index 0 is out of range.
    if (i >= values.size()) {
      fail(result, s, "the menu movie has shown no view");
    } else if (format_value(values[i]) != a[1]) {
      fail(result, s, "view value " + a[0] + " is `" + format_value(values[i]) + "`, not `" + a[1] + "`");
    }
  } else if (s.command == "expect_row") {
    const auto values = player->last_set(menu_movie(*player));
    bool found = false;
    // The rows text is the fourth value of the view, so a shorter list means that no row can be
    // found.
    if (values.size() > 3)
      for (const std::string& label : row_labels(values[3].text)) found = found || label == a[0];
    if (!found) fail(result, s, "no visible row `" + a[0] + "` in the menu movie");
  } else if (s.command == "expect_hidden") {
    const bool hidden = player->hidden(menu_movie(*player));
    // Reached only on a mismatch, so the actual state alone decides which message fits.
    if (hidden != (a[0] == "yes")) fail(result, s, hidden ? "the menu movie is hidden" : "the menu movie shows a view");
  } else if (s.command == "expect_detour") {
    // On: the advance function starts with a jump and every call reached the movie on the game's
    // user-interface thread. Off: the function is as the game made it and calls came directly.
    const auto* code = reinterpret_cast<const std::uint8_t*>(player->advance_address());
    // 0xE9 is the x86 opcode of a near jump with a 32-bit offset, the instruction that a patched
    // function begins with.
    const bool jump = code[0] == 0xE9;
    const bool direct = player->calls_off_ui_thread() > 0;
    // Either condition fails `on`. When the jump is missing, that is the reason reported, even if
    // there were direct calls too.
    if (a[0] == "on" && (!jump || direct))
      fail(result, s,
           jump ? "calls reached the movie off its user-interface thread" : "the advance function is not patched");
    if (a[0] == "off" && jump) fail(result, s, "the advance function is patched");
  } else if (s.command == "expect_calls") {
    const int n = player->call_count(a[0]);
    if (n != std::atoi(a[1].c_str()))
      fail(result, s, "the movie took " + std::to_string(n) + " calls of " + a[0] + ", not " + a[1]);
  }
}

}  // namespace sim
