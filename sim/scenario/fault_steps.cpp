/*
 * Checks and plays the steps that make the game or the loader misbehave. check_fault_step
 * validates the words of a step, and play_fault_step relies on that when it indexes the arguments
 * and passes the fault to the port. play_lock_fault is the part that acts on a Host directly,
 * turning a mode word into a lock service setting. The tables of fault and native names decide
 * what a scenario may write.
 */
#include "sim/scenario/fault_steps.h"

#include <cctype>

#include "sim/host/sim_host.h"

namespace sim {
namespace {

// A build the framework was not measured on.
constexpr std::uint32_t kForeignTimestamp = 0x6B000001;
constexpr std::uint32_t kMeasuredTimestamp = 0x6AF783D4;

// The names check_fault_step accepts. A new fault that takes arguments also needs its count in
// arguments_of, which otherwise gives 0.
const char* const kFaults[] = {"refuse_outfits", "outfit_capacity",           "outfit_lock_stuck", "no_feed",
                               "feed",           "no_player",                 "npc_gone",          "native_missing",
                               "native_crashes", "outfit_records_unreadable", "npc_gone_before"};

// The number of words after the fault's name. `npc_gone_before` takes two, a native and an NPC
// name, so the whole step has three arguments.
std::size_t arguments_of(const std::string& fault) {
  if (fault == "npc_gone_before") return 2;
  return fault == "outfit_capacity" || fault == "npc_gone" || fault == "native_missing" || fault == "native_crashes"
             ? 1
             : 0;
}

namespace n = korvex::game::natives;
// Pairs each scenario word with the framework's own identifier, so native_by_name returns a
// pointer to that object and not to a copy.
const struct {
  const char* name;
  const korvex::game::NativeId* id;
} kNatives[] = {
    {"take_outfit", &n::kTakeOutfit},         {"copy_clothes", &n::kCopyPedClothes},
    {"add_outfit_item", &n::kAddOutfitItem},  {"release_outfit", &n::kReleaseOutfit},
    {"outfit_ref", &n::kOutfitRef},           {"outfit_streamed", &n::kOutfitStreamed},
    {"apply_outfit", &n::kApplyOutfit},       {"remove_item", &n::kRemovePedItem},
    {"after_removal", &n::kAfterItemRemoval}, {"clock_hour", &n::kClockHour},
    {"clock_minute", &n::kClockMinute},       {"camera_position", &n::kCameraPosition},
    {"camera_rotation", &n::kCameraRotation}, {"camera_fov", &n::kCameraFov},
    {"feed_text", &n::kFeedText},             {"disable_control", &n::kDisableControl},
};

}  // namespace

const korvex::game::NativeId* native_by_name(const std::string& name) {
  for (const auto& entry : kNatives)
    if (name == entry.name) return entry.id;
  return nullptr;
}

bool is_fault_step(const std::string& command) {
  return command == "game_build" || command == "game_fault" || command == "host_fault";
}

bool play_lock_fault(Host& host, const std::string& mode, std::string& error) {
  if (mode == "missing") {
    host.set_lock_service(Host::LockService::Missing);
  } else if (mode == "next_unlock_keeps_held") {
    host.set_lock_service(Host::LockService::NextUnlockKeepsHeld);
  } else if (mode == "working") {
    host.set_lock_service(Host::LockService::Working);
  } else if (mode == "release") {
    // Unlike the other modes, release leaves the lock service setting as it is and only frees the
    // words still held.
    host.release_held_words();
  } else {
    error = "no lock fault " + mode;
    return false;
  }
  return true;
}

// Returns an empty string for a valid step. Anything that is neither game_build nor host_fault is
// checked as game_fault, so callers should filter with is_fault_step first.
std::string check_fault_step(const ScenarioStep& s) {
  if (s.command == "game_build") {
    if (s.args.size() == 1 && (s.args[0] == "foreign" || s.args[0] == "measured")) return {};
    return "wrong arguments for `game_build` (foreign or measured)";
  }
  if (s.command == "host_fault") {
    if (s.args.size() == 2 && s.args[0] == "locks" &&
        (s.args[1] == "missing" || s.args[1] == "next_unlock_keeps_held" || s.args[1] == "working" ||
         s.args[1] == "release"))
      return {};
    return "wrong arguments for `host_fault` (locks missing|next_unlock_keeps_held|working|release)";
  }
  if (s.args.empty()) return "`game_fault` needs a fault";
  bool known = false;
  for (const char* f : kFaults) known = known || s.args[0] == f;
  if (!known) return "unknown game fault `" + s.args[0] + "`";
  // This count test comes before the ones below because they read args[1], which exists only once
  // the count is known to be right.
  if (s.args.size() != 1 + arguments_of(s.args[0]))
    return "wrong arguments for `game_fault " + s.args[0] + "`";
  // The cast keeps isdigit defined for characters with a negative value. An empty word yields the
  // terminating NUL here and is refused.
  if (s.args[0] == "outfit_capacity" && !std::isdigit(static_cast<unsigned char>(s.args[1][0])))
    return "`game_fault outfit_capacity` takes a number";
  if ((s.args[0] == "native_missing" || s.args[0] == "native_crashes" || s.args[0] == "npc_gone_before") &&
      native_by_name(s.args[1]) == nullptr)
    return "the game has no native `" + s.args[1] + "`";
  return {};
}

void play_fault_step(const ScenarioStep& s, ModPort& port, PlayResult& result) {
  std::string error;
  bool ok = true;
  if (s.command == "game_build") {
    ok = port.set_game_timestamp(s.args[0] == "foreign" ? kForeignTimestamp : kMeasuredTimestamp, error);
  } else if (s.command == "host_fault") {
    ok = port.lock_fault(s.args[1], error);
  } else {
    // A second argument follows the first after a space (npc_gone_before NATIVE NAME).
    std::string arg = s.args.size() > 1 ? s.args[1] : std::string();
    // For example, `npc_gone_before take_outfit Guard` reaches the port as the single argument
    // `take_outfit Guard`.
    if (s.args.size() > 2) arg += " " + s.args[2];
    ok = port.game_fault(s.args[0], arg, error);
  }
  // The port's error text becomes the failure message, prefixed with the scenario line.
  if (!ok) {
    result.ok = false;
    result.failures.push_back("line " + std::to_string(s.line) + ": " + error);
  }
}

}  // namespace sim
