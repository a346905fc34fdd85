// The chord election restated plainly over the export list (list_exports), entry by entry, as
// the rules read: the reference the block's own election reader (bus_election.h) is compared
// with on crafted and on random blocks. Header-only: the bus tests and the block fuzzer use it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_election.h"

namespace korvex::testing {

inline std::string_view reference_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The owner's level; `declines` when its readable "pad_host" entries all read as 0.
inline std::uint64_t reference_level(std::span<const bus::ExportInfo> exports, int slot, bool& declines) {
  std::uint64_t level = 0;
  bool any = false;
  for (const bus::ExportInfo& e : exports) {
    if (e.owner_slot != slot || !e.owner_running || e.kind != 4 || e.name.view() != "pad_host") continue;
    auto v = bus::read_unsigned(e.value.view());
    if (!v) continue;
    any = true;
    if (*v > level) level = *v;
  }
  declines = any && level == 0;
  return level;
}

inline bus::ChordElection reference_chord_election(std::span<const bus::ExportInfo> exports) {
  bus::ChordElection out;
  std::uint64_t best = 0;
  for (const bus::ExportInfo& e : exports) {
    if (!e.owner_running || e.kind != 3) continue;
    ++out.menu_count;
    bool declines = false;
    const std::uint64_t level = reference_level(exports, e.owner_slot, declines);
    if (declines) continue;
    if (out.host_slot < 0 || level > best) {
      out.host_slot = e.owner_slot;
      out.host_name = e.owner;
      best = level;
    }
  }
  if (out.host_slot < 0) return out;
  for (const bus::ExportInfo& e : exports) {
    if (e.owner_slot != out.host_slot || !e.owner_running || e.kind != 4 || e.name.view() != "pad_chord") continue;
    const std::string_view value = e.value.view();
    const std::size_t semi = value.find(';');
    if (semi == std::string_view::npos) continue;
    auto hold = bus::read_unsigned(reference_trim(value.substr(semi + 1)));
    if (!hold) continue;
    out.chord_text.emplace();
    out.chord_text->set(value.substr(0, semi));
    out.hold_ms = hold;
    break;
  }
  return out;
}

// Whether two elections agree on everything an election says.
inline bool same_election(const bus::ChordElection& a, const bus::ChordElection& b) {
  if (a.host_slot != b.host_slot || a.menu_count != b.menu_count || a.hold_ms != b.hold_ms) return false;
  if (a.host_name.view() != b.host_name.view() || a.chord_text.has_value() != b.chord_text.has_value()) return false;
  return !a.chord_text || a.chord_text->view() == b.chord_text->view();
}

}  // namespace korvex::testing
