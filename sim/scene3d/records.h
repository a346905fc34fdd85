// The two fixed binary records the scene service receives from a mod: the 64-byte view record
// (camera and time of day) and the 72-byte tie instance record (which registered mesh, placed by
// which anchor frame). Both are little-endian, f32 unless noted, and laid out exactly as below;
// every offset asserts itself so that a change to either layout fails to compile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex::scene3d {

struct View {
  float position[3];  // camera position, world coordinates
  float fov_deg;      // vertical field of view in degrees
  float right[3];     // camera right axis
  float hours;        // time of day: hour + minute / 60
  float forward[3];   // camera forward axis (the viewing direction)
  std::uint32_t reserved0;
  float up[3];  // camera up axis
  std::uint32_t reserved1;
};

static_assert(sizeof(View) == 64);
static_assert(offsetof(View, position) == 0);
static_assert(offsetof(View, fov_deg) == 12);
static_assert(offsetof(View, right) == 16);
static_assert(offsetof(View, hours) == 28);
static_assert(offsetof(View, forward) == 32);
static_assert(offsetof(View, reserved0) == 44);
static_assert(offsetof(View, up) == 48);
static_assert(offsetof(View, reserved1) == 60);

// The fixed word every instance carries at offset 4 (bytes 00 01 00 00).
inline constexpr std::uint32_t kInstanceKind = 0x00000100;

struct Instance {
  std::uint32_t slot;  // mesh slot given to register_glb
  std::uint32_t kind;  // kInstanceKind
  float position[4];   // anchor position x, y, z, then 1
  float side[4];       // anchor side axis (mesh x), then 0
  float forward[4];    // anchor forward axis (mesh z), then 0
  float up[4];         // anchor up axis (mesh y), then 0
};

static_assert(sizeof(Instance) == 72);
static_assert(offsetof(Instance, slot) == 0);
static_assert(offsetof(Instance, kind) == 4);
static_assert(offsetof(Instance, position) == 8);
static_assert(offsetof(Instance, side) == 24);
static_assert(offsetof(Instance, forward) == 40);
static_assert(offsetof(Instance, up) == 56);

}  // namespace korvex::scene3d
