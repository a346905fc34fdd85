/*
 * Plays the scenario steps that act as the player's hands and those that compare notifications,
 * saved files and held controls with what the scenario expects. Two command tables decide which
 * steps belong here; the argument check must pass before a step is played, since playing indexes
 * the arguments without testing them. The key and button steps other than a plain `button` change
 * an input's state and run frames between the changes, so the mod's hook runs while the input is
 * down. The expecting steps run no frames: they read the port as it stands and add a failure to
 * the shared result.
 */
#include "sim/scenario/player_steps.h"

#include <cctype>
#include <optional>
#include <sstream>

#include "sim/scenario/input_names.h"

namespace sim {
namespace {

// Must agree with the default of `play_frames`, because `hold` divides by this length to count the
// frames it then plays.
constexpr std::uint64_t kFrameMs = 16;
// A press is down for one frame and takes ten: long enough apart that the menu never reads two
// presses of one key as one.
constexpr int kPressFrames = 10;

// The second column is the number of leading words, read as a single character, so it can only be
// 0 to 9.
const char* const kTextCommands[][2] = {
    {"type", "0"},
    {"expect_notification", "0"},
    {"expect_setting", "1"},
    {"expect_store", "1"},
};
const char* const kOtherCommands[] = {"button",      "press",   "press_button",    "hold",
                                      "hold_button", "restart", "expect_no_store", "expect_controls"};

std::string line_of(const ScenarioStep& s) { return "line " + std::to_string(s.line) + ": "; }

// Only records the failure: `play` goes on with the next step, so one run can report several.
void fail(PlayResult& result, const ScenarioStep& s, const std::string& what) {
  result.ok = false;
  result.failures.push_back(line_of(s) + what);
}

// "\x1F" in a scenario's text stands for that byte (the store's way separator).
std::string unescape_hex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs all four characters: `\x1F` at the end of the text passes, since i + 3 is
    // its last index, while `\x1` is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The store file's escaping of one key or value.
std::string store_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The value of `key` in the mod's store file, or none.
std::optional<std::string> store_entry(ModPort& port, const std::string& key) {
  // The tab ends the key, so looking for `knot` does not find `knot_size`; a tab inside the key is
  // already escaped and cannot be mistaken for it.
  const std::string wanted = store_escape(key) + "\t";
  // The first matching line wins, and its value is returned still escaped, so callers must escape
  // what they compare it with.
  for (const std::string& l : lines_of(port.read_game_file("mods/korvex-neckties/store.txt")))
    if (l.rfind(wanted, 0) == 0) return l.substr(wanted.size());
  return std::nullopt;
}

bool press_input(ModPort& port, const std::string& name, bool button, bool down, std::string& error) {
  return button ? port.button(name, down, error) : port.key(name, down, error);
}

}  // namespace

void play_frames(ModPort& port, int n, std::uint64_t ms) {
  for (int i = 0; i < n; ++i) {
    port.hook();
    port.advance_ms(ms);
  }
}

int player_step_words_before_text(const std::string& command) {
  // For `expect_store` the character '1' minus '0' gives 1: one leading word, the key, then the
  // value as text.
  for (const auto& c : kTextCommands)
    if (command == c[0]) return c[1][0] - '0';
  return -1;
}

bool is_player_step(const std::string& command) {
  if (player_step_words_before_text(command) >= 0) return true;
  for (const char* c : kOtherCommands)
    if (command == c) return true;
  return false;
}

std::string check_player_step(const ScenarioStep& s) {
  const std::string& c = s.command;
  const std::size_t n = s.args.size();
  // Besides the count, a number must start with a digit, so that `std::stoi` or `std::stoull`
  // finds one when the step is played. The text commands arrive here already split: `expect_store
  // KEY` without a value has one argument and is refused.
  const bool ok = c == "button" ? n == 2 && (s.args[1] == "down" || s.args[1] == "up")
                  : c == "press" || c == "press_button"
                      ? n == 1 || (n == 2 && std::isdigit(static_cast<unsigned char>(s.args[1][0])))
                  : c == "hold" || c == "hold_button" ? n == 2 && std::isdigit(static_cast<unsigned char>(s.args[1][0]))
                  : c == "restart"                    ? n == 0
                  : c == "expect_no_store"            ? n == 1
                  : c == "expect_controls"            ? n == 1 && (s.args[0] == "held" || s.args[0] == "free")
                  : c == "expect_setting" || c == "expect_store" ? n == 2
                  : c == "type"                                  ? n == 1 && !s.args[0].empty()
                                                                 : n == 1;
  return ok ? std::string() : "wrong arguments for `" + c + "`";
}

void play_player_step(const ScenarioStep& s, ModPort& port, PlayResult& result) {
  const std::string& c = s.command;
  std::string error;
  if (c == "button") {
    if (!port.button(s.args[0], s.args[1] == "down", error)) fail(result, s, error);
  } else if (c == "press" || c == "press_button") {
    const bool button = c == "press_button";
    // `press K 3` plays 3 x 10 = 30 frames; a count of 0 presses nothing.
    const int times = s.args.size() > 1 ? std::stoi(s.args[1]) : 1;
    for (int i = 0; i < times; ++i) {
      if (!press_input(port, s.args[0], button, true, error)) {
        fail(result, s, error);
        return;
      }
      // One frame down and the remaining nine up make the ten frames of a press.
      play_frames(port, 1);
      press_input(port, s.args[0], button, false, error);
      play_frames(port, kPressFrames - 1);
    }
  } else if (c == "hold" || c == "hold_button") {
    const bool button = c == "hold_button";
    if (!press_input(port, s.args[0], button, true, error)) {
      fail(result, s, error);
      return;
    }
    const std::uint64_t ms = std::stoull(s.args[1]);
    // Rounds up so that the key is held for at least the time asked: 100 ms gives (100 + 15) / 16
    // = 7 frames, or 112 ms. With 0 ms no frame runs while the key is down.
    play_frames(port, static_cast<int>((ms + kFrameMs - 1) / kFrameMs));
    press_input(port, s.args[0], button, false, error);
    // Gives the hook one call with the key already released before the next step starts.
    play_frames(port, 1);
  } else if (c == "type") {
    for (char ch : s.args[0]) {
      const auto key = key_for_character(ch);
      if (!key) {
        // The characters before this one have already been typed; the rest of the text is dropped.
        fail(result, s, std::string("no key types `") + ch + "`");
        return;
      }
      // Shift goes down before the key and comes up after it, so the frame in between has both
      // down.
      if (key->shift) port.key("LShift", true, error);
      const std::string name(key->name);
      port.key(name, true, error);
      play_frames(port, 1);
      port.key(name, false, error);
      if (key->shift) port.key("LShift", false, error);
      play_frames(port, kPressFrames - 1);
    }
  } else if (c == "restart") {
    // The log starts afresh with the new copy: the one before is kept as korvex-run1.log, ...
    int run = 1;
    while (!port.read_game_file("korvex-run" + std::to_string(run) + ".log").empty()) ++run;
    // Must come before the restart, which begins the log anew; the loop above has stopped at the
    // first number whose file reads as empty.
    port.write_game_file("korvex-run" + std::to_string(run) + ".log", port.read_game_file("korvex.log"));
    if (!port.restart(error)) fail(result, s, "restart: " + error);
  } else if (c == "expect_notification") {
    bool found = false;
    for (const std::string& n : port.notifications()) found = found || n == s.args[0];
    if (!found) fail(result, s, "no notification `" + s.args[0] + "`");
  } else if (c == "expect_setting") {
    // The whole line must match, spacing and quotes included: `expect_setting knot half` looks for
    // `knot = "half"`.
    const std::string wanted = s.args[0] + " = \"" + s.args[1] + "\"";
    bool found = false;
    for (const std::string& l : lines_of(port.read_game_file("mods/korvex-neckties/settings.toml")))
      found = found || l == wanted;
    if (!found) fail(result, s, "settings.toml has no line `" + wanted + "`");
  } else if (c == "expect_store" || c == "expect_no_store") {
    // The key is unescaped here and escaped again inside `store_entry`: `\x09` becomes a tab, then
    // the two characters `\t` that the file holds. The expected value goes through the same two
    // conversions below.
    const std::optional<std::string> value = store_entry(port, unescape_hex(s.args[0]));
    if (c == "expect_no_store") {
      if (value) fail(result, s, "store.txt still holds `" + s.args[0] + "`");
    } else if (!value || *value != store_escape(unescape_hex(s.args[1]))) {
      fail(result, s,
           "store.txt has `" + s.args[0] + "` = `" + (value ? *value : std::string("(none)")) + "`, not `" + s.args[1] +
               "`");
    }
  } else if (c == "expect_controls") {
    const int disabled = port.controls_disabled();
    const bool held = s.args[0] == "held";
    // `held` accepts one or more disabled actions, while `free` needs exactly none.
    if (held ? disabled == 0 : disabled != 0)
      fail(result, s,
           "the game's controls were " + std::string(disabled == 0 ? "free" : "held back") + " in the last frame (" +
               std::to_string(disabled) + " actions disabled)");
  }
}

}  // namespace sim
