// The elections every copy computes from the export list: which mod hosts the controller chord
// (and the chord in force), and which mod draws every mod's speech lines.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/engine/bus_block.h"

namespace korvex::bus {

struct ChordElection {
  int host_slot = -1;  // -1: no menu, so no host
  FixedText<kNameField> host_name;
  int menu_count = 0;                                // running kind-3 entries
  std::optional<FixedText<kValueField>> chord_text;  // the host's "pad_chord" text before ";"
  std::optional<std::uint64_t> hold_ms;              // the rest, trimmed, when it reads as a number
};

// The chord election of the exports list_exports(now) would list, read straight from the block
// under one hold of the bus lock (it runs once a second, so it reads only the entries it needs:
// kind 3, and kind 4 named "pad_host" or "pad_chord", of running owners). Menus are the running
// owners' kind-3 entries in table order; each owner's level is the largest of its running
// "pad_host" values that read as unsigned decimals (one leading "+" allowed), 0 otherwise; the
// host owns the first menu whose owner has the highest level. An owner whose "pad_host" entries
// all read as 0 declines (its pad menu is off) and never hosts. Texts are read as every reader of
// the block reads them (bus_block.h): the host's name and its "pad_chord" value to the first NUL,
// empty when not UTF-8. nullopt when the bus lock stayed held.
std::optional<ChordElection> read_chord_election(const BlockView& view, std::uint64_t now_ms);

// Among the running kind-5 "speech_host" entries, the first with the highest value (a decimal
// u32, 0 when it does not read); -1 when there is none.
int elect_speech_host(std::span<const ExportInfo> exports);

// An unsigned decimal, at most one leading "+".
std::optional<std::uint64_t> read_unsigned(std::string_view text);

// While this copy hosts the chord: under the lock, swaps its own menu entry with the first
// kind-3 entry of the table when another menu stands before it. True when it moved.
bool move_menu_first(const BlockView& view, int slot, std::uint32_t generation);

}  // namespace korvex::bus
