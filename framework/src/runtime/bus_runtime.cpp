/*
 * Connects this copy to the block of memory that the mods share, and carries events, calls and the
 * menu chord over it. bus_join finds the block, takes a slot, publishes this copy's exports and
 * holds a first election; later steps deliver events, repeat the election and share controller
 * buttons. Outgoing calls go through command to another mod's entry, while bus_call_export runs
 * this copy's own exports. The state is in rt.bus: `joined` guards the use of the view, slot and
 * generation, and the lists there are scratch space that later listings refill.
 */
#include "framework/src/runtime/bus_runtime.h"

#include <atomic>

#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/engine/bus_input.h"
#include "framework-rt/src/engine/bus_text.h"
#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/imports.h"
#if defined(KORVEX_INPROC)
#include "framework/src/game/simulated_process.h"
#endif
#include "framework/src/input/keys.h"
#include "framework/src/input/shared_input.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

namespace {

// Address of the block that bus_join found, or 0 before that. Leaving the bus does not clear it.
constinit std::atomic<std::uint64_t> g_cached_block{0};
constexpr std::uint64_t kMaxHoldMs = 5000;
constexpr std::uint16_t kFallbackChord = 0xC0;  // L3 + R3

std::span<const std::uint64_t> candidates() {
#if defined(KORVEX_INPROC)
  if (const auto own = simulated_process::bus_candidates(); !own.empty()) return own;
#endif
  return bus::kCandidates;
}

bus::Platform platform() {
  bus::Platform p;
  p.virtual_alloc = import_as<bus::VirtualAllocFn>(ImportSlot::VirtualAlloc);
  p.virtual_query = import_as<bus::VirtualQueryExFn>(ImportSlot::VirtualQueryEx);
  p.current_process = import_as<bus::GetCurrentProcessFn>(ImportSlot::GetCurrentProcess);
  const LinkTable& link = link_table();
  p.sleep = link.sleep != nullptr ? *link.sleep : nullptr;
  return p;
}

// The view keeps a pointer to `watch`, which lives in BusState, so that state must not move while
// the view is in use.
bus::BlockView view_of(bus::Block* block, LockWatch& watch) {
  const LinkTable& link = link_table();
  bus::BlockView v;
  v.block = block;
  v.lock = link.lock != nullptr ? *link.lock : nullptr;
  v.unlock = link.unlock != nullptr ? *link.unlock : nullptr;
  v.sleep = link.sleep != nullptr ? *link.sleep : nullptr;
  v.watch = &watch;
  return v;
}

// The exports this copy publishes, in order; texts live in `keep`.
struct Publication {
  Vec<bus::PublishedExport> list;
  String menu_name;
  String chord;
};

void build_publication(const Runtime& rt, Publication& out) {
  for (const CallExport& e : rt.bus_handlers.exports())
    out.list.push_back({static_cast<std::uint8_t>(bus::ExportKind::Call), e.name, e.value});
  // The mod's own menu (its first), opened by its action, for the other mods' pickers.
  if (!rt.menus.empty()) {
    out.menu_name = menu_display_name(rt.identity.name);
    out.list.push_back({static_cast<std::uint8_t>(bus::ExportKind::Menu), rt.menus.front().action, out.menu_name});
  }
  const KorvexSettings& k = rt.settings.korvex;
  // With the pad menu off this copy says it will not host the chord.
  out.list.push_back({static_cast<std::uint8_t>(bus::ExportKind::PadHost), "pad_host", k.pad_menu ? "3" : "0"});
  // With the default settings this gives "View + DPadDown;600".
  out.chord = format("{};{}", show_pad_chord_log(k.pad_menu_chord), k.pad_menu_hold_ms);
  out.list.push_back({static_cast<std::uint8_t>(bus::ExportKind::PadHost), "pad_chord", out.chord});
  out.list.push_back({static_cast<std::uint8_t>(bus::ExportKind::SpeechHost), "speech_host", "1"});
  out.list.push_back({static_cast<std::uint8_t>(bus::ExportKind::PhoneHost), "phone_host", "1"});
}

// Publishes this copy's entries; returns how many were written.
int publish(Runtime& rt) {
  BusState& b = rt.bus;
  Publication pub;
  build_publication(rt, pub);
  const int written = bus::publish_exports(b.view, b.slot, b.generation, pub.list);
  // When the lock stays held the entries are still owed: run_election publishes them after its
  // next successful read.
  b.publish_due = written == bus::kLockHeld;
  if (b.publish_due) return 0;
  if (written < static_cast<int>(pub.list.size())) log("bus: only {} of {} exports fit", written, pub.list.size());
  return written;
}

void leave_bus(BusState& b);

// The election found the bus lock held for good (it then runs on every tick until it reads
// again): told once; after kBusLockLeaveMs of it this copy leaves the bus.
void bus_lock_held(BusState& b, std::uint64_t now_ms) {
  if (!b.lock_stuck) {
    b.lock_stuck = true;
    // Set at the first failed read of a series only. A successful read clears lock_stuck, so a
    // later series is timed afresh.
    b.lock_stuck_since_ms = now_ms;
  }
  if (!b.lock_stuck_told) {
    b.lock_stuck_told = true;
    log("bus: the bus lock stays held; this mod reads nothing from the bus meanwhile and leaves it after {} ms",
        kBusLockLeaveMs);
  }
  // The second test covers a clock that went back, where the unsigned difference would wrap to a
  // huge number and look like a long wait.
  if (now_ms - b.lock_stuck_since_ms < kBusLockLeaveMs || now_ms < b.lock_stuck_since_ms) return;
  log("bus: the bus lock stayed held for {} ms; this mod leaves the bus", now_ms - b.lock_stuck_since_ms);
  leave_bus(b);
}

// Works out from one reading of the bus which chord and hold time are in force and whether this
// copy hosts them. The results go to b.chord, b.hold_ms, b.hosts_chord and b.chord_host_slot; a
// failed read leaves these four as they were.
void run_election(Runtime& rt, std::uint64_t now_ms) {
  BusState& b = rt.bus;
  if (!b.joined) return;
  // While the bus lock stays held the election reads nothing: the chord in force stays, and the
  // next tick tries again.
  const std::optional<bus::ChordElection> read = bus::read_chord_election(b.view, now_ms);
  if (!read) {
    bus_lock_held(b, now_ms);
    return;
  }
  const bus::ChordElection& e = *read;
  b.lock_stuck = false;
  b.last_election_ms = now_ms;
  if (b.publish_due) (void)publish(rt);
  const KorvexSettings& k = rt.settings.korvex;
  std::uint16_t chord = k.pad_menu_chord;
  std::uint64_t hold = k.pad_menu_hold_ms;
  if (e.host_slot >= 0) {
    // Without a host this copy's own settings stand. A host whose chord text or hold time is
    // missing, or whose text does not parse, is taken to use L3 + R3 with this copy's own hold
    // time; the host's two values are used together or not at all.
    chord = kFallbackChord;
    if (e.chord_text && e.hold_ms) {
      if (auto parsed = parse_pad_chord(e.chord_text->view()); !parsed.is_error()) {
        chord = parsed.value();
        hold = *e.hold_ms;
      }
    }
  }
  // Applies to the host's value as well as to this copy's own: 8000 ms becomes 5000 ms.
  if (hold > kMaxHoldMs) hold = kMaxHoldMs;
  const bool hosts = e.host_slot >= 0 && e.host_slot == b.slot;
  if (hosts) bus::move_menu_first(b.view, b.slot, b.generation);
  // With the pad menu off the host is still noted, but the chord and hold time are not updated and
  // nothing is logged.
  if (!k.pad_menu) {
    b.chord_host_slot = e.host_slot;
    b.hosts_chord = false;
    return;
  }
  // Elections repeat, so a line is logged only when the host, the chord or the hold time differs
  // from the last one.
  const bool changed = e.host_slot != b.chord_host_slot || chord != b.chord || hold != b.hold_ms;
  b.chord_host_slot = e.host_slot;
  b.hosts_chord = hosts;
  b.chord = chord;
  b.hold_ms = hold;
  if (!changed) return;
  const String shown = show_pad_chord_log(chord);
  if (hosts)
    log("pad menu: this mod hosts the chord, {} held {} ms (its menu moved first on the bus for older mods)", shown,
        hold);
  else
    log("pad menu: {} held {} ms, hosted by {}", shown, hold, e.host_slot >= 0 ? e.host_name.view() : "no mod");
}

// Calls another mod's command entry after checking that it runs and that the entry lies in
// executable memory.
ErrorOr<std::int32_t> command(Runtime& rt, std::uint64_t now_ms, std::string_view mod, std::uint32_t request,
                              std::string_view name, std::span<const std::uint8_t> args, Vec<std::uint8_t>& out) {
  BusState& b = rt.bus;
  if (!b.joined) return Error(ErrorKind::NoSuchExport);
  if (!bus::list_mods(b.view, now_ms, b.mod_list)) return Error(ErrorKind::Busy);  // the bus lock stays held
  const bus::ModInfo* target = nullptr;
  // The loop does not stop at a match: with several running mods of one name, the last in the list
  // is called.
  for (const bus::ModInfo& m : b.mod_list)
    if (m.running && m.name == mod) target = &m;
  if (target == nullptr || !bus::executable_address(platform(), target->command_entry))
    return Error(ErrorKind::NoSuchExport);
  // Taken out before the call, because `target` points into b.mod_list, which later listings
  // refill.
  auto entry = reinterpret_cast<bus::CommandEntry>(target->command_entry);
  std::uint64_t length = 0;
  const std::int32_t code = entry(request, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), args.data(),
                                  args.size(), out.data(), out.size(), &length);
  // The size of `out` on entry is the capacity offered to the other mod. A reported length beyond
  // it cannot describe bytes in the buffer, so the result becomes empty.
  out.resize(length <= out.size() ? length : 0);
  return code;
}

}  // namespace

// Drops a leading "korvex-" or "korvex_", splits the rest at `_`, `-` and spaces, and raises the
// first letter of each word: "korvex-night_vision" becomes "Night Vision". Only a to z are raised,
// and the other letters stay as they are. A name with nothing left, such as "korvex-", is returned
// whole.
String menu_display_name(std::string_view package) {
  std::string_view rest = package;
  if (rest.starts_with("korvex-") || rest.starts_with("korvex_")) rest.remove_prefix(7);
  String out;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == '_' || rest[i] == '-' || rest[i] == ' ')) ++i;
    const std::size_t start = i;
    while (i < rest.size() && rest[i] != '_' && rest[i] != '-' && rest[i] != ' ') ++i;
    // Separators at the end of the name lead here with no word after them.
    if (i == start) continue;
    if (!out.empty()) out += ' ';
    char first = rest[start];
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    out += first;
    out.append(rest.data() + start + 1, i - start - 1);
  }
  return out.empty() ? to_string(package) : out;
}

std::uint64_t bus_cached_block() { return g_cached_block.load(std::memory_order_acquire); }

#if defined(KORVEX_INPROC)
void set_bus_candidates_for_tests(std::span<const std::uint64_t> list) {
  simulated_process::set_bus_candidates(list);
  g_cached_block.store(0);
}

void bus_forget_block_for_tests() { g_cached_block.store(0); }

void bus_reset_for_tests() {
  auto* block = reinterpret_cast<bus::Block*>(g_cached_block.exchange(0));
  if (block == nullptr) return;
  __builtin_memset(static_cast<void*>(block), 0, bus::kBlockSize);
  bus::create_header(*block);
}
#endif

// Each early return comes before `joined` is set, so the copy carries on alone and the other
// functions here see that there is no bus. The order matters: the view is needed to take a slot,
// and the slot and generation are needed to publish.
void bus_join(Runtime& rt, std::uint64_t now_ms) {
  BusState& b = rt.bus;
  const bus::Platform p = platform();
  bus::Found found = bus::find_block(p, candidates(), true);
  if (found.block == nullptr) {
    log("bus: not available ({}); events and exports stay inside this mod",
        found.failure == bus::FindFailure::NoImports ? "NoImports" : "NoAddress");
    return;
  }
  b.view = view_of(found.block, b.lock_watch);
  if (!b.view.valid()) {
    log("bus: not available ({}); events and exports stay inside this mod", "NoImports");
    return;
  }
  // Stored with release to pair with the acquire in bus_cached_block: a thread that sees the
  // address also sees the writes made before it. It is set before a slot is taken, so a nonzero
  // value does not mean that this copy joined.
  g_cached_block.store(reinterpret_cast<std::uint64_t>(found.block), std::memory_order_release);
  // The address of korvex_bus_command goes in with the slot; it is the kind of entry that command
  // looks up and calls in other mods.
  const bus::SlotTaken taken = bus::take_slot(b.view, rt.identity.name, rt.identity.version, now_ms,
                                              reinterpret_cast<std::uint64_t>(&korvex_bus_command));
  if (taken.lock_held) {
    log("bus: the bus lock stays held; events and exports stay inside this mod");
    return;
  }
  if (taken.slot < 0) {
    log("bus: every mod slot is taken; events and exports stay inside this mod");
    return;
  }
  b.slot = taken.slot;
  b.own_slot = &found.block->slots[taken.slot];
  b.generation = taken.generation;
  // Set only once the view, slot and generation are in place, since the other functions use them
  // as soon as they see it.
  b.joined = true;
  bus::clear_keys(*found.block, b.slot);
  bus::ensure_key_claims(*found.block);
  share_input_in(found.block, b.slot);
  const int written = publish(rt);
  // Room for a full bus is taken now, so that refilling these lists during ticks need not allocate
  // for growth.
  b.mod_list.reserve(bus::kSlotCount);
  b.export_list.reserve(bus::kExportCount);
  b.events.reserve(bus::kEventCount);
  int others = 0;
  bus::list_mods(b.view, now_ms, b.mod_list);
  // Compared by name, so a second copy of this same mod is not counted as another mod.
  for (const bus::ModInfo& m : b.mod_list)
    if (m.running && m.name.view() != rt.identity.name) ++others;
  log("bus: at {:#x}, mod slot {} (generation {}), {} export(s); {} other mod(s) running",
      reinterpret_cast<std::uint64_t>(found.block), b.slot, b.generation, written, others);
  b.cursor = bus::event_cursor_now(b.view);
  // The first election runs at once, so the chord in force does not have to wait for the step of a
  // later tick.
  run_election(rt, now_ms);
}

void bus_republish(Runtime& rt) {
  if (rt.bus.joined) (void)publish(rt);
}

Status add_bus_export(RunContext& ctx, std::string_view name, ExportHandler handler, std::string_view value) {
  Runtime& rt = ctx.runtime;
  Vec<String> diagnostics;
  rt.bus_handlers.add_export(name, value, std::move(handler), diagnostics);
  // A refused export leaves its reason in the list, which becomes the error text; nothing is
  // published again in that case.
  if (!diagnostics.empty()) return Error::with_text(ErrorKind::InvalidArgument, std::move(diagnostics.front()));
  // Publishes the whole list again, not just the new entry. When the bus lock stays held this
  // function still succeeds, and the entries follow after a later election read.
  bus_republish(rt);
  return {};
}

// The header no longer reads right: nothing in it can be trusted any more, so this copy leaves
// without touching it.
[[gnu::cold]] void bus_leave_unreadable_block(BusState& b) {
  log("bus: the block's header no longer reads right; this mod leaves the bus");
  b.joined = false;
  share_input_in(nullptr, -1);
}

namespace {

// A menu of this copy's is capturing a controller binding.
bool capturing_pad(const Runtime& rt) {
  for (const Menu& m : rt.menus)
    if (m.capture && m.capture->pad) return true;
  return false;
}

void clear_pad_snapshot(BusState& b, std::uint64_t now_ms) {
  // pad_snapshot_live says that this copy's last write may still hold buttons, so the clearing
  // write happens once and not on every tick.
  if (!b.pad_snapshot_live) return;
  bus::write_pad_snapshot(*b.view.block, now_ms, 0);
  b.pad_snapshot_live = false;
}

// The host's side of the pad stage: the snapshot while the game's controls are held back, one
// clearing write after.
[[gnu::noinline]] void host_pad_stage(Runtime& rt, std::uint64_t now_ms) {
  BusState& b = rt.bus;
  bus::Block& block = *b.view.block;
  if (now_ms >= bus::held_back_until(block)) {
    clear_pad_snapshot(b, now_ms);
    return;
  }
  // While a menu captures a binding, 0 is shared, so the button being bound does not act as input
  // in the other mods.
  const std::uint16_t own = capturing_pad(rt) ? 0 : rt.input.controller.merged.buttons;
  bus::write_pad_snapshot(block, now_ms, own);
  b.pad_snapshot_live = true;
}

// A copy that does not host: the snapshot it left when it hosted until the last election is
// cleared once; when it reads the controller, the host's buttons are merged into its reading.
[[gnu::noinline]] void other_pad_stage(Runtime& rt, std::uint64_t now_ms) {
  // Must come before the read below: a snapshot this copy left behind could otherwise be merged
  // back into its own reading.
  clear_pad_snapshot(rt.bus, now_ms);
  if (!rt.input.controller_bindings) return;  // the controller is not read in this tick
  const std::uint16_t shared = bus::pad_snapshot_buttons(*rt.bus.view.block, now_ms, kPadSnapshotMaxAgeMs);
  if (shared == 0) return;
  ControllerReading& pad = rt.input.controller;
  // Buttons are added and none are removed: 0x1000 read here and 0x00C0 shared give 0x10C0. The
  // XInput fields are set too, so the reading looks as if this copy had read the buttons itself.
  pad.merged.buttons |= shared;
  pad.merged.sources |= kFromXInput;
  pad.xinput = true;
  pad.xinput_buttons |= shared;
}

}  // namespace

// A copy that does not host, has no snapshot to clear and reads no controller does nothing more
// here than look at these flags.
void bus_pad_stage(Runtime& rt, std::uint64_t now_ms) {
  BusState& b = rt.bus;
  if (!b.joined) return;
  if (b.hosts_chord)
    host_pad_stage(rt, now_ms);
  else if (b.pad_snapshot_live || rt.input.controller_bindings)
    other_pad_stage(rt, now_ms);
}

namespace {

// Reads what other mods posted since the last read and hands it to the handlers.
void deliver_events(Runtime& rt, RunContext& ctx) {
  BusState& b = rt.bus;
  b.events.clear();
  const bus::EventRead read = bus::read_events(b.view, b.cursor, b.events);
  if (read.lock_held) return;  // read again on a later tick
  if (read.lost > 0) log("events: {} event(s) from other mods were overwritten before this mod read them", read.lost);
  for (const bus::ReceivedEvent& e : b.events) {
    if (e.sender_slot == b.slot) continue;    // this copy's own
    if (e.name == "korvex.speech") continue;  // the speech board is not part of this build
    bool handled = false;
    // Looks for a subscriber before decoding, so events that nobody here handles cost no decoding.
    for (const EventSubscription& s : rt.bus_handlers.event_handlers()) handled = handled || s.name == e.name.view();
    if (!handled) continue;
    auto values = bus::decode(e.bytes());
    // An event whose payload does not decode is dropped without a log line.
    if (values.is_error()) continue;
    // Each handler subscribed to the name gets the same decoded values; one that fails is logged
    // and does not stop the next.
    for (EventSubscription& s : rt.bus_handlers.event_handlers()) {
      if (s.name != e.name.view()) continue;
      Status st = s.handler(ctx, e.sender.view(), values.value());
      if (st.is_error()) log("events: `{}` from {} failed: {}", e.name.view(), e.sender.view(), st.error().display());
    }
  }
}


[[gnu::noinline]] void deliver_events_then_elect(Runtime& rt, RunContext& ctx) {
  // Events are delivered first, because an election that finds the lock held for too long makes
  // this copy leave the bus.
  deliver_events(rt, ctx);
  if (bus_election_due(rt.bus, ctx.now_ms)) run_election(rt, ctx.now_ms);
}

}  // namespace

// Delivery and election are kept out of line, so a tick with neither due only pays for the checks.
void bus_events_step(Runtime& rt, RunContext& ctx) {
  BusState& b = rt.bus;
  if (!b.joined) return;
  if (bus::events_waiting(b.view, b.cursor))
    deliver_events_then_elect(rt, ctx);
  else if (bus_election_due(b, ctx.now_ms))
    run_election(rt, ctx.now_ms);
}

namespace {

// Frees this copy's entries and its command entry (without the lock, when it stays held).
void leave_bus(BusState& b) {
  // The snapshot is cleared while the view is still in use and before the slot is given up. After
  // `joined` is false, the clearing in the pad stage is no longer reached.
  clear_pad_snapshot(b, now_ms(link_table()));
  share_input_in(nullptr, -1);
  bus::leave(b.view, b.slot, b.generation);
  b.joined = false;
}

}  // namespace

void bus_leave(Runtime& rt) {
  if (rt.bus.joined) leave_bus(rt.bus);
}

// Runs one of this copy's exports for a caller that brings its own buffer. On kOk the buffer holds
// the encoded result and on kFailed the error text. kTooLarge copies nothing and reports length 0,
// but the handler has already run by then.
std::int32_t bus_call_export(Runtime& rt, std::string_view name, std::span<const std::uint8_t> args, std::uint8_t* out,
                             std::uint64_t capacity, std::uint64_t* out_length, std::uint64_t now_ms) {
  if (out_length != nullptr) *out_length = 0;
  if (!valid_utf8_text(name)) return bus::kNoSuchName;
  auto values = bus::decode(args);
  if (values.is_error()) return bus::kBadArguments;
  if (rt.unloading) return bus::kBusy;
  CallExport* e = rt.bus_handlers.find_export(name);
  if (e == nullptr) return bus::kNoSuchName;
  // Refuses a call that comes back to an export while its handler is still running, for example
  // when the handler calls another mod that calls it again.
  if (e->running) return bus::kBusy;
  const bool profiling = rt.settings.korvex.profile_actions;
  const std::uint64_t start = profiling ? now_us(link_table()) : 0;
  e->running = true;
  RunContext ctx{rt, now_ms};
  ErrorOr<bus::Values> result = e->handler(ctx, values.value());
  e->running = false;
  if (profiling) {
    const std::uint64_t end = now_us(link_table());
    rt.profile.record(format("command:{}", name), end > start ? end - start : 0);
  }
  if (result.is_error()) {
    const String text = result.error().display();
    // An error text longer than the buffer is shortened, not refused, so a failure stays kFailed
    // and does not turn into kTooLarge.
    const std::string_view kept = bus::cut_at_boundary(text, capacity);
    if (out != nullptr && !kept.empty()) __builtin_memcpy(out, kept.data(), kept.size());
    if (out_length != nullptr) *out_length = kept.size();
    return bus::kFailed;
  }
  Vec<std::uint8_t> bytes;
  bus::encode(result.value(), bytes);
  // A null buffer is accepted only when the encoded result is empty, as there is then nothing to
  // copy.
  if (bytes.size() > capacity || (out == nullptr && !bytes.empty())) return bus::kTooLarge;
  if (!bytes.empty()) __builtin_memcpy(out, bytes.data(), bytes.size());
  if (out_length != nullptr) *out_length = bytes.size();
  return bus::kOk;
}

// One running mod of the PlayStation style is enough to decide for this copy; without the bus only
// its own name counts. On the bus this refills b.mod_list, which picker_button_style avoids doing
// on each call by keeping the answer.
ButtonStyle bus_button_style(Runtime& rt, std::uint64_t now_ms) {
  if (!rt.bus.joined)
    return is_playstation_style_mod(rt.identity.name) ? ButtonStyle::PlayStation : ButtonStyle::Standard;
  for (const bus::ModInfo& m : bus_mods(rt, now_ms))
    if (m.running && is_playstation_style_mod(m.name.view())) return ButtonStyle::PlayStation;
  return ButtonStyle::Standard;
}

// The reference is to the shared scratch list: the next listing, including the one inside command,
// overwrites what the caller holds.
const Vec<bus::ModInfo>& bus_mods(Runtime& rt, std::uint64_t now_ms) {
  BusState& b = rt.bus;
  if (b.joined)
    bus::list_mods(b.view, now_ms, b.mod_list);
  else
    b.mod_list.clear();
  return b.mod_list;
}

Status post_bus_event(RunContext& ctx, std::string_view name, std::span<const bus::Value> values) {
  BusState& b = ctx.runtime.bus;
  if (!b.joined) return Error(ErrorKind::NotReady);
  Vec<std::uint8_t> bytes;
  bus::encode(values, bytes);
  // The limit applies to the encoded bytes, not to the number of values.
  if (bytes.size() > bus::kPayloadMax) return invalid_argument("an event payload over 448 bytes");
  if (!bus::post_event(b.view, b.slot, name, bytes)) return Error(ErrorKind::Busy);  // the bus lock stays held
  return {};
}

ErrorOr<bus::Values> call_bus_export(RunContext& ctx, std::string_view mod, std::string_view export_name,
                                     std::span<const bus::Value> args) {
  Vec<std::uint8_t> encoded;
  bus::encode(args, encoded);
  Vec<std::uint8_t> out(4096);
  std::int32_t code = TRY(command(ctx.runtime, ctx.now_ms, mod, 1, export_name, encoded, out));
  if (code == bus::kTooLarge) {
    // The first attempt offers 4096 bytes, and only kTooLarge leads to a second with kBlockSize.
    // command has shrunk `out` to the reported length, so it must be given its size again. An
    // export served by bus_call_export runs its handler again for this second attempt.
    out.assign(bus::kBlockSize, 0);
    code = TRY(command(ctx.runtime, ctx.now_ms, mod, 1, export_name, encoded, out));
  }
  switch (code) {
    case bus::kOk:
      return bus::decode(out);
    case bus::kBusy:
      return Error(ErrorKind::Busy);
    case bus::kFailed:
      // The text is cut to 4096 bytes even when the larger buffer was used.
      return Error::with_text(ErrorKind::Failed,
                              to_string(bus::cut_at_boundary(
                                  std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), 4096)));
    case bus::kBadArguments:
      return invalid_argument("the other mod could not read the arguments");
    case bus::kTooLarge:
      return failed("the other mod's result is too large");
    // Codes not listed above, kNoSuchName among them, are reported as an export that does not
    // exist.
    default:
      return Error(ErrorKind::NoSuchExport);
  }
}

Status queue_bus_action(RunContext& ctx, std::string_view mod, std::string_view action) {
  Vec<std::uint8_t> out;
  // `out` stays empty, so the other mod is offered no room for a reply and only its code counts. A
  // bus lock that stays held comes back as Busy through TRY, while a refusal by the other mod
  // becomes NoSuchExport whatever its code.
  const std::int32_t code = TRY(command(ctx.runtime, ctx.now_ms, mod, bus::kRequestQueueAction, action, {}, out));
  if (code != bus::kOk) return Error(ErrorKind::NoSuchExport);
  return {};
}

}  // namespace korvex
