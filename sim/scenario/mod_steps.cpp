/*
 * Drives several mods in one game, the bus steps, and checks on a mod's log. check_mod_step must
 * have accepted a step before play_mod_step runs, because the latter indexes the arguments without
 * testing their number. Bus actions go on to play_bus_step and read_bus_pad, the others to the
 * port. Outcomes land in the PlayResult as a failure, a skipped note or a line in queue_results.
 */
#include "sim/scenario/mod_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "sim/host/bus_addresses.h"
#include "sim/scenario/bus_steps.h"
#include "sim/scenario/input_names.h"

namespace sim {

namespace {

std::string where(const ScenarioStep& s) { return "line " + std::to_string(s.line) + ": "; }

// A log line as the scenario reads it: the bus block's address as the first fixed candidate
// where this build's simulated process put the block elsewhere (bus_addresses.h).
std::string as_read(std::string line) {
  if (!kBusRelocated) return line;
  // 24 bytes hold `0x`, up to 16 hexadecimal digits and the NUL.
  char moved[24], fixed[24];
  std::snprintf(moved, sizeof moved, "0x%llx", static_cast<unsigned long long>(bus_addresses()[0]));
  std::snprintf(fixed, sizeof fixed, "0x%llx", static_cast<unsigned long long>(korvex::bus::kCandidates[0]));
  const std::size_t at = line.find(moved);
  if (at != std::string::npos) line.replace(at, std::strlen(moved), fixed);
  return line;
}

// The whole line must equal the text once its timestamp is removed and its address rewritten by
// as_read; a partial match does not count.
bool expect_line(ModPort& port, const std::string& file, const std::string& text) {
  for (const auto& l : strip_timestamps(port.read_game_file(file)))
    if (as_read(l) == text) return true;
  return false;
}

// "none", or button names joined by "+".
std::optional<std::uint16_t> expected_pad(const std::string& text) {
  if (text == "none") return std::uint16_t{0};
  std::uint16_t bits = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Clamping npos to the text's size lets the last name take the same path as the others. In
    // `View+DPadDown` the first piece ends at 4 and the second at 13; start then becomes 14 and
    // the loop ends.
    const std::size_t plus = std::min(text.find('+', start), text.size());
    const auto bit = button_bit(std::string_view(text).substr(start, plus - start));
    if (!bit) return std::nullopt;
    bits = static_cast<std::uint16_t>(bits | *bit);
    start = plus + 1;
  }
  return bits;
}

std::string hex(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", v);
  return buf;
}

}  // namespace

bool is_mod_step(const std::string& command) {
  return command == "mod" || command == "bus" || command == "expect_mod_log";
}

// The log check keeps its package name as one word and takes the rest of the line as text, so the
// expected line may contain spaces.
int mod_step_words_before_text(const std::string& command) { return command == "expect_mod_log" ? 1 : -1; }

// Returns an empty string for a valid step. A command that is neither expect_mod_log nor mod is
// checked as bus.
std::string check_mod_step(const ScenarioStep& s) {
  const auto& a = s.args;
  if (s.command == "expect_mod_log") return a.size() == 2 ? "" : "expect_mod_log takes a package name and a line";
  if (s.command == "mod") {
    if (a.size() == 2 && (a[0] == "load" || a[0] == "unload" || a[0] == "free" || a[0] == "reload")) return "";
    if (a.size() == 3 && a[0] == "queue") return "";
    if (a.size() == 2 && a[0] == "chain" && (a[1] == "before" || a[1] == "after")) return "";
    return "mod takes load|unload|free|reload NAME, queue NAME ACTION or chain before|after";
  }
  if (a.empty()) return "bus takes old_version, garbage, fill_slots, hold_lock, post, call or list";
  const std::string& what = a[0];
  if ((what == "old_version" || what == "garbage" || what == "fill_slots" || what == "hold_lock") && a.size() == 1)
    return "";
  if (what == "post" && a.size() >= 2) return "";
  if (what == "call" && a.size() >= 3) return "";
  if (what == "list" && a.size() == 2) return "";
  if (what == "expect_pad" && a.size() == 2) return expected_pad(a[1]) ? "" : "unknown button in `" + a[1] + "`";
  return "wrong arguments for `bus " + what + "`";
}

void play_mod_step(const ScenarioStep& s, ModPort& port, PlayResult& result) {
  std::string error;
  if (s.command == "expect_mod_log") {
    const std::string file = "mods/" + s.args[0] + ".log";
    if (!expect_line(port, file, s.args[1])) {
      result.ok = false;
      result.failures.push_back(where(s) + file + " has no line `" + s.args[1] + "`");
    }
    return;
  }
  // Handled ahead of the general bus branch because play_bus_step does not know expect_pad and
  // would report it as unknown.
  if (s.command == "bus" && s.args[0] == "expect_pad") {
    std::uint16_t seen = 0;
    const std::uint16_t want = expected_pad(s.args[1]).value_or(0);
    if (!read_bus_pad(port, seen, error)) {
      // Having no block to read counts as skipped, whereas a block with the wrong buttons fails
      // the step.
      result.skipped.push_back(where(s) + "bus: " + error);
    } else if (seen != want) {
      result.ok = false;
      result.failures.push_back(where(s) + "the bus's pad snapshot holds " + hex(seen) + ", not " + hex(want));
    }
    return;
  }
  if (s.command == "bus") {
    std::string answer;
    if (!play_bus_step(s.args, port, answer, error))
      result.skipped.push_back(where(s) + "bus: " + error);
    else if (!answer.empty())
      result.queue_results += answer + "\n";
    return;
  }
  const std::string& what = s.args[0];
  const std::string& name = s.args[1];
  // For chain, the second word is before or after and not a package name, so this must return
  // before the comparison with the first package.
  if (what == "chain") {
    if (!port.chain_other_mods(name == "before", error)) result.skipped.push_back(where(s) + "mod chain: " + error);
    return;
  }
  // The first package is driven through the port's own unload, restart and queue_action; any other
  // mod is addressed by name.
  const bool first = name == port.first_package();
  bool ok = true;
  std::int32_t code = 0;
  if (what == "load") {
    ok = port.load_mod(name, error);
  } else if (what == "unload") {
    if (first)
      code = port.unload();
    else
      ok = port.unload_mod(name, code, error);
    if (ok) result.queue_results += "mod unload " + name + " -> " + std::to_string(code) + "\n";
  } else if (what == "free") {
    // The short circuit keeps free_mod from being called for the first mod, and the next line
    // supplies the reason for the failure.
    ok = !first && port.free_mod(name, error);
    if (first) error = "the first mod stays loaded";
  } else if (what == "reload") {
    if (first) {
      ok = port.restart(error);
    } else {
      // The order is unload, free, load, and the chain stops at the first step that fails, leaving
      // that step's error for the message.
      ok = port.unload_mod(name, code, error) && port.free_mod(name, error) && port.load_mod(name, error);
    }
  } else if (what == "queue") {
    // The comma expression stores the first mod's return code and then yields true, so a nonzero
    // code is recorded in queue_results without failing the step.
    ok = first ? (code = port.queue_action(s.args[2]), true) : port.queue_mod_action(name, s.args[2], code, error);
    if (ok) result.queue_results += "mod queue " + name + " " + s.args[2] + " -> " + std::to_string(code) + "\n";
  }
  if (!ok) {
    result.ok = false;
    result.failures.push_back(where(s) + "mod " + what + " " + name + ": " + error);
  }
}

}  // namespace sim
