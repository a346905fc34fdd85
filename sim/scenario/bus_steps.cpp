/*
 * Acts on the shared bus block as an outside mod would, either spoiling it or using it normally.
 * Both entry points build a fresh Reach: reach() gathers the platform functions, the lock services
 * and the clock, and find() then adds the block. Every action except old_version needs a block
 * that already exists and stops with an error when there is none. Only g_watch carries over from
 * one step to the next on this side.
 */
#include "sim/scenario/bus_steps.h"

#include <cstring>
#include <random>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_find.h"
#include "framework-rt/src/engine/bus_input.h"
#include "framework-rt/src/engine/bus_values.h"
#include "sim/host/bus_addresses.h"
#include "sim/host/sim_host.h"

namespace sim {

namespace {

namespace kb = korvex::bus;

constexpr const char* kForeign = "korvex-foreign";

// The foreign mod's knowledge of the bus lock word, kept across its steps as a mod keeps it.
korvex::LockWatch g_watch{};

// What one step needs to touch the block. reach() fills everything except view.block, which find()
// sets, so the block pointer is usable only after find() has returned true.
struct Reach {
  kb::Platform platform;
  kb::BlockView view;
  std::uint64_t now_ms = 0;
};

bool reach(ModPort& port, Reach& r, std::string& error) {
  void* f[12] = {};
  if (!port.import_functions(f, error)) return false;
  // The indexes must match the order in which import_functions fills the array; the casts would
  // hide a mismatch from the compiler.
  r.platform.virtual_alloc = reinterpret_cast<kb::VirtualAllocFn>(f[7]);
  r.platform.virtual_query = reinterpret_cast<kb::VirtualQueryExFn>(f[8]);
  r.platform.current_process = reinterpret_cast<kb::GetCurrentProcessFn>(f[9]);
  Host* host = Host::current();
  if (host == nullptr || host->table().lock == nullptr) {
    error = "no loader";
    return false;
  }
  // The host table holds pointers to cells, so each service is read through one more dereference.
  // Sleep is optional: without its cell the view carries null.
  r.view.lock = *host->table().lock;
  r.view.unlock = *host->table().unlock;
  r.view.sleep = host->table().sleep != nullptr ? *host->table().sleep : nullptr;
  r.view.watch = &g_watch;
  // The time is taken once, so every call within a step sees the same moment. The division rounds
  // down: 2,500,900 microseconds become 2500.
  r.now_ms = host->clock_us() / 1000;
  return true;
}

bool find(ModPort& port, Reach& r, std::string& error) {
  if (!reach(port, r, error)) return false;
  // The allocator is cleared on a copy, so the search cannot create a block while r.platform keeps
  // the function it was given.
  kb::Platform probe = r.platform;
  probe.virtual_alloc = nullptr;  // a foreign mod that only looks
  const kb::Found found = kb::find_block(probe, bus_addresses(), false);
  if (found.block == nullptr) {
    error = "no bus block at the candidate addresses";
    return false;
  }
  r.view.block = found.block;
  return true;
}

// Turns the words from index `from` on into values. A word becomes an integer only when strtoll
// uses all of it: `12` is the integer 12, while `12a` and an empty word stay texts. strtoll clamps
// a number beyond the long long range to the nearest limit.
kb::Values values_of(const std::vector<std::string>& words, std::size_t from) {
  kb::Values v;
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    char* end = nullptr;
    const long long n = std::strtoll(w.c_str(), &end, 10);
    if (!w.empty() && end != nullptr && *end == '\0')
      v.push_back(kb::Value::of_int(n));
    else
      v.push_back(kb::Value::of_text(w));
  }
  return v;
}

// Needs at least three words, with the mod in a[1] and the export in a[2]; check_mod_step ensures
// this. The arguments start at a[3]. A failed call is still an answer, not an error: the text
// carries the returned code.
std::string call(Reach& r, const std::vector<std::string>& a) {
  const std::string& mod = a[1];
  const std::string& name = a[2];
  std::string head = "bus call " + mod + " " + name + " -> ";
  korvex::Vec<kb::ModInfo> mods;
  kb::list_mods(r.view, r.now_ms, mods);
  const kb::ModInfo* target = nullptr;
  for (const kb::ModInfo& m : mods)
    if (m.running && m.name == mod) target = &m;
  // As the framework's own callers do: only a running mod, only into executable memory.
  if (target == nullptr || !kb::executable_address(r.platform, target->command_entry)) return head + "not running";
  korvex::Vec<std::uint8_t> args;
  kb::encode(values_of(a, 3), args);
  std::vector<std::uint8_t> out(4096);
  std::uint64_t length = 0;
  auto entry = reinterpret_cast<kb::CommandEntry>(target->command_entry);
  const std::int32_t code = entry(1, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), args.data(),
                                  args.size(), out.data(), out.size(), &length);
  // A reported length beyond the 4096-byte buffer cannot be used as a size, so the output is then
  // treated as empty.
  out.resize(length <= out.size() ? length : 0);
  head += std::to_string(code);
  if (code == 0) {
    auto decoded = kb::decode(out);
    return head + (decoded.is_error() ? " (undecodable)" : " " + std::string(kb::describe(decoded.value())));
  }
  // With code -3 the output bytes are shown as plain text instead of being decoded as values.
  if (code == -3) return head + " " + std::string(out.begin(), out.end());
  return head;
}

std::string listing(Reach& r) {
  std::string text;
  korvex::Vec<kb::ModInfo> mods;
  kb::list_mods(r.view, r.now_ms, mods);
  for (const kb::ModInfo& m : mods)
    text += "mod " + std::string(m.name.view()) + " " + std::string(m.version.view()) + " generation " +
            std::to_string(m.generation) + (m.running ? " running" : " stopped") + "\n";
  korvex::Vec<kb::ExportInfo> exports;
  kb::list_exports(r.view, r.now_ms, exports);
  for (const kb::ExportInfo& e : exports)
    text += "export " + std::string(e.owner.view()) + " " + std::string(e.name.view()) + " kind " +
            std::to_string(e.kind) + " = " + std::string(e.value.view()) + "\n";
  return text;
}

}  // namespace

bool read_bus_pad(ModPort& port, std::uint16_t& buttons, std::string& error) {
  Reach r;
  if (!find(port, r, error)) return false;
  buttons = kb::pad_snapshot_buttons(*r.view.block, r.now_ms, 250);
  return true;
}

bool play_bus_step(const std::vector<std::string>& a, ModPort& port, std::string& answer, std::string& error) {
  Reach r;
  const std::string& what = a[0];
  if (what == "old_version") {
    // Another version's block, created before any mod of this version looks.
    if (!reach(port, r, error)) return false;
    void* at = reinterpret_cast<void*>(bus_addresses()[0]);
    if (r.platform.virtual_alloc == nullptr ||
        r.platform.virtual_alloc(at, kb::kBlockSize, kb::kMemCommit | kb::kMemReserve, kb::kPageReadWrite) != at) {
      error = "the first candidate address is taken";
      return false;
    }
    auto* block = static_cast<kb::Block*>(at);
    kb::create_header(*block);
    // The version is changed after create_header has run, so that the header's own setup cannot
    // overwrite it.
    block->header.version = 2;
    return true;
  }
  if (!find(port, r, error)) return false;
  if (what == "garbage") {
    // The fixed seed makes each run write the same bytes, which keeps a scenario repeatable.
    std::mt19937 random(1);
    auto* bytes = reinterpret_cast<std::uint8_t*>(r.view.block);
    kb::BusLock held(r.view);
    // Bytes 16 to 23 are left alone because they are the lock word, which is held during this
    // loop.
    for (std::size_t i = 0; i < kb::kBlockSize; ++i)
      if (i < 16 || i >= 24) bytes[i] = static_cast<std::uint8_t>(random());
    return true;
  }
  if (what == "hold_lock") {
    // A mod that takes the bus lock and stops without letting go (it crashed, or was unloaded
    // holding it): the word stays held for good.
    r.view.lock(reinterpret_cast<std::uintptr_t*>(&r.view.block->header.lock));
    return true;
  }
  if (what == "fill_slots") {
    int taken = 0;
    // Each name is distinct (korvex-foreign-0, then korvex-foreign-1), and the loop ends at the
    // first negative slot, which is not counted.
    while (kb::take_slot(r.view, std::string(kForeign) + "-" + std::to_string(taken), "9.9.9", r.now_ms, 0).slot >= 0)
      ++taken;
    answer = "bus fill_slots -> " + std::to_string(taken) + " slot(s)";
    return true;
  }
  if (what == "post") {
    const kb::SlotTaken me = kb::take_slot(r.view, kForeign, "9.9.9", r.now_ms, 0);
    std::string text;
    // The words after the event name are joined with single spaces into one text value; with no
    // words, the text is empty.
    for (std::size_t i = 2; i < a.size(); ++i) text += (i > 2 ? " " : "") + a[i];
    kb::Values v;
    v.push_back(kb::Value::of_text(text));
    korvex::Vec<std::uint8_t> payload;
    kb::encode(v, payload);
    kb::post_event(r.view, me.slot, a[1], payload);
    return true;
  }
  if (what == "call") {
    answer = call(r, a);
    return true;
  }
  if (what == "list") {
    port.write_game_file(a[1], listing(r));
    return true;
  }
  error = "unknown bus step " + what;
  return false;
}

}  // namespace sim
