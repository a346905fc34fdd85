// This copy's side of the inter-mod bus: joining at start, the heartbeat and the events step of
// every tick, the chord election, answering other mods' export calls, leaving at stop; and the
// calls a mod makes to the others (post an event, call an export, queue another mod's action).
//
// Every failure to reach the bus is logged once and leaves the mod running alone. The copy
// remembers the generation it wrote and touches its slot, exports, menu entries and key set only
// while that generation is still its own, so a reloaded copy is never torn down by the old one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_election.h"
#include "framework-rt/src/engine/bus_find.h"
#include "framework-rt/src/engine/bus_values.h"
#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/events/bus_handlers.h"
#include "framework/src/input/keys.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

struct Runtime;

struct BusState {
  bus::BlockView view;
  // The bus lock word as this copy knows it (the view points here), and since when it stays
  // held: said once in the log; after kBusLockLeaveMs of it this copy leaves the bus.
  LockWatch lock_watch{};
  bool lock_stuck = false;
  bool lock_stuck_told = false;
  std::uint64_t lock_stuck_since_ms = 0;
  bool publish_due = false;  // a publication the held lock kept out, made at the next election
  bool joined = false;
  int slot = -1;
  bus::Slot* own_slot = nullptr;  // the slot taken at the join, for the heartbeat
  std::uint32_t generation = 0;
  std::uint64_t cursor = 0;
  // The chord in force (from the election) and whether this copy hosts it.
  bool hosts_chord = false;
  std::uint16_t chord = 0;
  std::uint64_t hold_ms = 0;
  int chord_host_slot = -2;  // -2: never elected
  std::uint64_t last_election_ms = 0;
  bool menu_entry_held = false;  // this copy's entry stands in the shared menu table
  std::uint64_t chord_closed_ms = 0;  // the chord closed this copy's menu then; left in its entry
  bool pad_snapshot_live = false;  // this copy wrote a pad snapshot with buttons not yet cleared
  // The picker's button names, looked up at most once every 2000 ms.
  ButtonStyle picker_style = ButtonStyle::Standard;
  std::uint64_t picker_style_ms = 0;
  bool picker_style_known = false;
  // Kept between ticks so that a steady tick allocates nothing.
  Vec<bus::ReceivedEvent> events;
  Vec<bus::ExportInfo> export_list;
  Vec<bus::ModInfo> mod_list;
};

// Initialisation: joins the bus and logs the "bus: " lines, then runs the first election.
void bus_join(Runtime& rt, std::uint64_t now_ms);
// Tick step 1: this copy's heartbeat, inline (every tick writes it). A header that no longer
// reads right (a foreign or buggy mod wrote over the block) makes this copy leave the bus with
// one line, without touching the block.
void bus_leave_unreadable_block(BusState& b);
inline void bus_heartbeat(BusState& b, std::uint64_t now_ms) {
  if (!b.joined) return;
  if (!bus::header_reads_right(*b.view.block)) [[unlikely]] {
    bus_leave_unreadable_block(b);
    return;
  }
  bus::heartbeat(*b.own_slot, b.generation, now_ms);
}
// Tick step 4, after the controller read: the shared pad snapshot. While this copy hosts the
// chord and the game's controls are held back, every tick writes (now << 16) | the buttons its
// own pad sources read; once that stops (or it stops hosting, or leaves), it writes (now << 16)
// once, no buttons. While its open menu captures a controller binding it writes no buttons
// either: the buttons then belong to the binding, and no other copy acts on them. A copy that
// does not host and reads the controller merges the snapshot's buttons into its own reading
// (the xinput/bus source) when the snapshot is at most 250 ms old.
inline constexpr std::uint64_t kPadSnapshotMaxAgeMs = 250;
void bus_pad_stage(Runtime& rt, std::uint64_t now_ms);
// Whether the pad stage has anything to do: this copy hosts the chord, left a snapshot with
// buttons, or reads the controller in this tick. Inline, so that the tick calls out only then.
inline bool bus_pad_stage_due(const BusState& b, bool reads_controller) {
  return b.joined && (b.hosts_chord || b.pad_snapshot_live || reads_controller);
}
// Tick step 11: reads the events other mods posted and hands them to the handlers; runs the
// chord election at most once a second. An election that finds the bus lock held for good tells
// it once ("bus: the bus lock stays held; ...") and is tried again on every tick; once the lock
// has stayed held for kBusLockLeaveMs this copy leaves the bus with one line: a lock held only
// for short copies that stays held means its holder died in the middle of one (or the word was
// written over), so what it guards can no longer be trusted.
inline constexpr std::uint64_t kBusLockLeaveMs = 5000;
void bus_events_step(Runtime& rt, RunContext& ctx);
// Whether the events step has anything to do: events were posted, or an election is due (a
// second since the last one; also after a clock that went back, where the difference wraps round
// to far more than a second). Inline, so that the tick calls out only then.
inline constexpr std::uint64_t kElectionEveryMs = 1000;
inline bool bus_election_due(const BusState& b, std::uint64_t now_ms) {
  return now_ms - b.last_election_ms >= kElectionEveryMs;
}
inline bool bus_events_due(const BusState& b, std::uint64_t now_ms) {
  return b.joined && (bus::events_waiting(b.view, b.cursor) || bus_election_due(b, now_ms));
}
// Stopping: frees this copy's entries (exports, menu table, key set) and its command entry.
void bus_leave(Runtime& rt);

// Registers an export once the copy runs (from a start hook or an action, home thread): it is
// published on the bus at once when the copy has joined. `InvalidArgument` for a bad or
// repeated name (1 to 47 bytes of UTF-8).
Status add_bus_export(RunContext& ctx, std::string_view name, ExportHandler handler, std::string_view value = {});
// Publishes this copy's entries again (its exports, its menu, the hosting entries), as at the
// join: "bus: only {} of {} exports fit" when fewer fit.
void bus_republish(Runtime& rt);

// An export call from another mod (requests other than 3 and 8), run by the busy flag's holder.
std::int32_t bus_call_export(Runtime& rt, std::string_view name, std::span<const std::uint8_t> args, std::uint8_t* out,
                             std::uint64_t capacity, std::uint64_t* out_length, std::uint64_t now_ms);

// The display name of a package: "korvex-neckties" gives "Neckties".
String menu_display_name(std::string_view package);

// The button names of the menus: PlayStation names while a mod that asks for them
// ("korvex-dualsense-options", "korvex-ps-button-prompts") runs on the bus (or, without the bus,
// when this copy is such a mod). Looked up on every call: the menu driver asks on every frame
// it draws.
ButtonStyle bus_button_style(Runtime& rt, std::uint64_t now_ms);

// The mods on the bus (empty without the bus).
const Vec<bus::ModInfo>& bus_mods(Runtime& rt, std::uint64_t now_ms);

// Posts an event for the other mods; `InvalidArgument` when the payload exceeds 448 bytes,
// `NotReady` without the bus.
Status post_bus_event(RunContext& ctx, std::string_view name, std::span<const bus::Value> values);
// Calls `export_name` of the running mod `mod`. `NoSuchExport` when it is not running (or its
// command entry does not lie in executable memory) or has no such export; `Busy` when it is
// busy; the export's own error text as `Failed`.
ErrorOr<bus::Values> call_bus_export(RunContext& ctx, std::string_view mod, std::string_view export_name,
                                     std::span<const bus::Value> args);
// Queues the action `action` in the running mod `mod` (its command entry, request 3).
Status queue_bus_action(RunContext& ctx, std::string_view mod, std::string_view action);

// The process-wide cached block address (0 until a copy found the block): code outside the
// tick uses it.
std::uint64_t bus_cached_block();

#if defined(KORVEX_INPROC)
// In-process builds only: the candidate addresses tried when joining (tests use ordinary
// memory, which the fixed addresses cannot be under a thread sanitizer), for every copy in the
// simulated process (simulated_process.h). Empty: the four fixed ones. Also forgets this copy's
// cached block.
void set_bus_candidates_for_tests(std::span<const std::uint64_t> candidates);
// Between tests (each a new game process): the block this process found starts afresh, an
// empty block with its header, and is forgotten.
void bus_reset_for_tests();
// A restart of the library in the same game process: the block is forgotten untouched, so the
// next copy finds it as the other mods left it.
void bus_forget_block_for_tests();
#endif

}  // namespace korvex
