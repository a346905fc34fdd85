// The game's own neckwear: the 30 pieces the menu offers, their labels, and putting a piece on
// or taking it off a ped through the game's outfits.
//
// Equip snapshots the ped's clothes into one outfit, adds the piece, copies the resulting list
// into a second (dressing) outfit, asks the game to stream it and returns. The rest runs as two
// chained wait-until steps of the scheduler, each with a 10000 ms deadline polled every 1 ms:
// the streaming wait (then the dressing outfit is put on the ped) and the change check (the
// ped's clothes equal the dressing list). Every equip ends in exactly one report, which
// releases both outfits and shows "Equipped native neckwear: {}" or logs
// "neckties: native equip failed ({:#010X}): {}" and shows "Couldn't equip {}: {}".
// Remove is immediate and reports nothing itself. Home thread only; the mod state is never
// touched.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/include/korvex/mod.h"

namespace neckties {

enum class Body : std::uint8_t { Jason = 0, Lucia = 1 };

struct NeckwearItem {
  std::string_view name;
  std::string_view variant;
  std::uint32_t item;
  Body body;
};

inline constexpr int kNeckwearCount = 30;
extern const std::array<NeckwearItem, kNeckwearCount> kNeckwear;

// "{} — {} [{}]" (name, variant, body), "{} [{}]" for an empty variant; the hex form "0x" and
// eight upper-case digits for an identifier outside the table.
korvex::String neckwear_label(std::uint32_t item);
// The table row of an identifier, or null.
const NeckwearItem* find_neckwear(std::uint32_t item);

// Starts the equip; every outcome reaches the player through the report.
void equip_native(korvex::RunContext& ctx, const korvex::EntityRef& ped, std::uint32_t item, std::uint32_t variant,
                  korvex::String label);

// Takes `item` off the ped now (0 does nothing); when the game removed it, makes the follow-up
// call. Errors: the ped has no script handle.
korvex::Status remove_native(const korvex::EntityRef& ped, std::uint32_t item);

// ---- Game outfit operations (exposed for tests) ----
inline constexpr std::uint16_t kNoOutfit = 0xFFFF;
korvex::ErrorOr<std::uint16_t> snapshot_clothes(const korvex::EntityRef& ped);
korvex::Status release_outfit(std::uint16_t outfit);
// The outfit's (item, variant) pairs, read under the game's outfit lock (at most 255).
korvex::Status list_outfit_items(std::uint16_t outfit, korvex::Vec<korvex::game::OutfitItem>& out);

}  // namespace neckties
