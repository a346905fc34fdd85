#include "framework-rt/src/engine/bus_election.h"

namespace korvex::bus {

std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The owner's level; `declines` when it publishes "pad_host" entries that all read as 0 (a mod
// with the pad menu turned off will not host; a mod that publishes no level may).
std::uint64_t level_of(std::span<const ExportInfo> exports, int slot, bool& declines) {
  std::uint64_t level = 0;
  bool any = false;
  for (const ExportInfo& e : exports) {
    if (e.owner_slot != slot || !e.owner_running || e.kind != static_cast<std::uint8_t>(ExportKind::PadHost) ||
        e.name.view() != "pad_host")
      continue;
    auto v = read_unsigned(e.value.view());
    if (!v) continue;
    any = true;
    if (*v > level) level = *v;
  }
  declines = any && level == 0;
  return level;
}

}  // namespace

ChordElection elect_chord_host(std::span<const ExportInfo> exports) {
  ChordElection out;
  std::uint64_t best = 0;
  for (const ExportInfo& e : exports) {
    if (!e.owner_running || e.kind != static_cast<std::uint8_t>(ExportKind::Menu)) continue;
    ++out.menu_count;
    bool declines = false;
    const std::uint64_t level = level_of(exports, e.owner_slot, declines);
    if (declines) continue;
    if (out.host_slot < 0 || level > best) {
      out.host_slot = e.owner_slot;
      out.host_name = e.owner;
      best = level;
    }
  }
  if (out.host_slot < 0) return out;
  for (const ExportInfo& e : exports) {
    if (e.owner_slot != out.host_slot || !e.owner_running || e.kind != static_cast<std::uint8_t>(ExportKind::PadHost) ||
        e.name.view() != "pad_chord")
      continue;
    const std::string_view value = e.value.view();
    const std::size_t semi = value.find(';');
    if (semi == std::string_view::npos) continue;
    auto hold = read_unsigned(trim(value.substr(semi + 1)));
    if (!hold) continue;
    out.chord_text.emplace();
    out.chord_text->set(value.substr(0, semi));
    out.hold_ms = hold;
    break;
  }
  return out;
}

int elect_speech_host(std::span<const ExportInfo> exports) {
  int host = -1;
  std::uint64_t best = 0;
  for (const ExportInfo& e : exports) {
    if (!e.owner_running || e.kind != static_cast<std::uint8_t>(ExportKind::SpeechHost) ||
        e.name.view() != "speech_host")
      continue;
    std::uint64_t v = read_unsigned(e.value.view()).value_or(0);
    if (v > 0xFFFFFFFFu || e.value.view().starts_with("+")) v = 0;
    if (host < 0 || v > best) {
      host = e.owner_slot;
      best = v;
    }
  }
  return host;
}

bool move_menu_first(const BlockView& view, int slot, std::uint32_t generation) {
  Block& b = *view.block;
  BusLock held(view);
  if (!held.taken() || !slot_is_ours(b, slot, generation)) return false;
  int first = -1;
  int own = -1;
  const auto marker = static_cast<std::uint16_t>(slot + 1);
  for (int i = 0; i < kExportCount; ++i) {
    const std::uint16_t owner = load(b.exports[i].owner);
    if (owner < 1 || owner > kSlotCount || b.exports[i].kind != static_cast<std::uint8_t>(ExportKind::Menu)) continue;
    if (first < 0) first = i;
    if (owner == marker && own < 0) own = i;
  }
  if (first < 0 || own < 0 || first == own) return false;
  Export copy = b.exports[first];
  b.exports[first] = b.exports[own];
  b.exports[own] = copy;
  return true;
}

}  // namespace korvex::bus
