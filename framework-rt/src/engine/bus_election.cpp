#include "framework-rt/src/engine/bus_election.h"

#include "framework-rt/src/engine/bus_text.h"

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

// Whether a name field holds exactly `name`: the name and its NUL, as reading the field to the
// first NUL and comparing gives for an ASCII name (such a text is always UTF-8).
template <std::size_t N>
bool field_is(const char (&field)[kNameField], const char (&name)[N]) {
  static_assert(N <= kNameField);
  for (std::size_t i = 0; i < N; ++i)
    if (field[i] != name[i]) return false;
  return true;
}

// A field copied out of the block, then read to the first NUL; empty when not UTF-8.
template <std::size_t N>
struct FieldCopy {
  char bytes[N];
  explicit FieldCopy(const char (&field)[N]) { __builtin_memcpy(bytes, field, N); }
  std::string_view text() const { return read_field(bytes, N); }
};

// A "pad_host" value as a level. Digits only are ever read, so a text that is not UTF-8 (it
// holds a byte of 0x80 or more) does not read, as it would not once read as empty text.
std::optional<std::uint64_t> read_level(const char (&value)[kValueField]) {
  char copy[kValueField];
  __builtin_memcpy(copy, value, kValueField);
  std::size_t n = 0;
  while (n < kValueField && copy[n] != '\0') ++n;
  return read_unsigned(std::string_view(copy, n));
}

// The "pad_chord" value "{chord};{hold ms}": the text before the first ";" and the rest, trimmed,
// as an unsigned decimal. False when it does not read.
bool read_pad_chord(std::string_view value, ChordElection& out) {
  const std::size_t semi = value.find(';');
  if (semi == std::string_view::npos) return false;
  auto hold = read_unsigned(trim(value.substr(semi + 1)));
  if (!hold) return false;
  out.chord_text.emplace();
  out.chord_text->set(value.substr(0, semi));
  out.hold_ms = hold;
  return true;
}

struct ChordEntry {
  std::uint8_t slot;
  std::uint16_t index;
};

}  // namespace

std::optional<ChordElection> read_chord_election(const BlockView& view, std::uint64_t now_ms) {
  const Block& b = *view.block;
  BusLock held(view);
  if (!held.taken()) return std::nullopt;
  // One pass over the table: the running owners' menus and "pad_chord" entries in table order,
  // and each owner's level (`levelled`: the owners with a "pad_host" value that reads).
  std::uint8_t menus[kExportCount];
  ChordEntry chords[kExportCount];
  int menu_count = 0;
  int chord_count = 0;
  std::uint64_t levels[kSlotCount];
  std::uint64_t levelled = 0;
  for_each_live_export(b, [&](const Export& e, std::uint16_t marker) {
    const std::uint8_t kind = e.kind;
    if (kind != static_cast<std::uint8_t>(ExportKind::Menu) && kind != static_cast<std::uint8_t>(ExportKind::PadHost))
      return;
    const auto slot = static_cast<std::uint8_t>(marker - 1);
    if (kind == static_cast<std::uint8_t>(ExportKind::Menu)) {
      if (slot_running(b.slots[slot], now_ms)) menus[menu_count++] = slot;
    } else if (field_is(e.name, "pad_host")) {
      if (!slot_running(b.slots[slot], now_ms)) return;
      const auto level = read_level(e.value);
      if (!level) return;
      const std::uint64_t bit = std::uint64_t{1} << slot;
      if ((levelled & bit) == 0 || *level > levels[slot]) levels[slot] = *level;
      levelled |= bit;
    } else if (field_is(e.name, "pad_chord")) {
      if (slot_running(b.slots[slot], now_ms))
        chords[chord_count++] = {slot, static_cast<std::uint16_t>(&e - b.exports)};
    }
  });
  ChordElection out;
  out.menu_count = menu_count;
  std::uint64_t best = 0;
  for (int i = 0; i < menu_count; ++i) {
    const std::uint8_t slot = menus[i];
    const bool has_level = (levelled >> slot) & 1u;
    const std::uint64_t level = has_level ? levels[slot] : 0;
    if (has_level && level == 0) continue;  // declines
    if (out.host_slot < 0 || level > best) {
      out.host_slot = slot;
      best = level;
    }
  }
  if (out.host_slot < 0) return out;
  out.host_name.set(FieldCopy<kNameField>(b.slots[out.host_slot].name).text());
  for (int i = 0; i < chord_count; ++i) {
    if (chords[i].slot != out.host_slot) continue;
    if (read_pad_chord(FieldCopy<kValueField>(b.exports[chords[i].index].value).text(), out)) break;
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
  for_each_live_export(b, [&](const Export& e, std::uint16_t owner) {
    if (e.kind != static_cast<std::uint8_t>(ExportKind::Menu)) return;
    const auto i = static_cast<int>(&e - b.exports);
    if (first < 0) first = i;
    if (owner == marker && own < 0) own = i;
  });
  if (first < 0 || own < 0 || first == own) return false;
  Export copy = b.exports[first];
  b.exports[first] = b.exports[own];
  b.exports[own] = copy;
  return true;
}

}  // namespace korvex::bus
