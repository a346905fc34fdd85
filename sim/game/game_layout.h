// The image layout and the helpers shared by the simulated game's three parts: the image
// (game_image.cpp: headers, code stubs, function table, pools' memory), the natives
// (game_natives.cpp) and the world (game_world.cpp: peds, outfits, camera, input, language).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/game/game.h"

namespace sim::game_detail {

namespace g = korvex::game;

// Image layout (RVAs).
inline constexpr std::uint32_t kTextStart = 0x1000;
inline constexpr std::uint32_t kTextEnd = g::kBuiltinCodeEnd;
inline constexpr std::uint32_t kLoaderSection = 0x5F41000;
inline constexpr std::uint32_t kRdata = 0x5F42000;
inline constexpr std::uint32_t kData = 0x6B00000;
inline constexpr std::uint32_t kArenaStart = 0xAB60000;
// Exclusive end: the arena spans 0x60000 bytes, and arena() throws rather than pass it. Raising
// the capacities below uses up this room.
inline constexpr std::uint32_t kArenaEnd = 0xABC0000;
inline constexpr std::uint32_t kPdata = g::kBuiltinFunctionTable;
inline constexpr std::uint32_t kPdataSize = 0x30000;

inline constexpr std::uint32_t kPedCapacity = 128;
// With 128 peds this makes 1024 bone tags and as many transforms.
inline constexpr std::uint32_t kBonesPerPed = 8;
inline constexpr std::uint32_t kBuildingCapacity = 16;
inline constexpr std::uint32_t kOutfitMax = 64;
inline constexpr std::uint64_t kPedHandleTag = 0x5045440000000000ull;  // "PED" in the top bytes
inline constexpr std::uint64_t kHandleHi = 0x4B52565800000001ull;

inline constexpr std::uint32_t kBoneRoot = 0x00000000;
inline constexpr std::uint32_t kBoneHead = 0x796E;
inline constexpr std::uint32_t kBonePelvis = 0x2E28;

inline void put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// A missing argument reads as zero, so handlers need no count check of their own.
inline std::uint64_t arg(const g::NativeContext& c, std::uint32_t i) { return i < c.arg_count ? c.args[i] : 0; }

// Passes the bit pattern, not a converted number: 1.0f is stored as 0x3F800000.
inline void result_float(g::NativeContext& c, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  c.results[0] = bits;
}

// Writes three packed floats over the first 12 bytes of the results and leaves the rest as it was.
inline void result_vector(g::NativeContext& c, Vec3f v) { std::memcpy(c.results, &v, 12); }

// The heading is in radians about the z axis. At 0, right is +x and forward is +y; at a quarter
// turn, right is +y and forward is -x.
inline void axes_of(float heading, g::EntityRecord* e) {
  const float c = std::cos(heading), s = std::sin(heading);
  e->right = {c, s, 0, 0};
  e->forward = {-s, c, 0, 0};
  e->up = {0, 0, 1, 0};
}

// Floor, not truncation, keeps offsets from going negative: a quarter sector below zero gives
// sector -1 and an offset of three quarters of a sector. The sector number must fit in 16 signed
// bits, and z is not split.
inline g::SectorPosition encode(Vec3f p) {
  g::SectorPosition out{};
  const float sx = std::floor(p.x / g::kSectorSize), sy = std::floor(p.y / g::kSectorSize);
  out.sector_x = static_cast<std::int16_t>(sx);
  out.sector_y = static_cast<std::int16_t>(sy);
  out.offset_x = p.x - sx * g::kSectorSize;
  out.offset_y = p.y - sy * g::kSectorSize;
  out.z = p.z;
  return out;
}

inline const std::vector<g::OutfitItem>& default_clothes() {
  static const std::vector<g::OutfitItem> clothes = {{0x10000001, 0}, {0x10000002, 0}, {0x10000003, 1}};
  return clothes;
}

inline constexpr std::uint32_t kNeckwear[] = {
    0x75549C46, 0x196F5A4F, 0xAF70107C, 0x7F47B02C, 0x222EEBD6, 0x6412F9C3, 0xFFAC26C9, 0x0EFB4F91,
    0xF6B914EB, 0x8CDECB5A, 0xEDF08352, 0x1C06834B, 0x41803DEF, 0x3874B7F7, 0x572082D2, 0xF454BFE1,
    0x0EB4140C, 0x2C072DCD, 0x19508860, 0x522CBA69, 0x87C12591, 0x33B535E4, 0x83E2D60A, 0x21679149,
    0xC3A087DC, 0xEDC7B304, 0x1553821F, 0x80C75958, 0x9305FDD5, 0x37C2C754,
};

}  // namespace sim::game_detail
