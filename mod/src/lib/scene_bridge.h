// The mod's side of the scene service: tie slots, registration of a tie's GLB mesh, the anchor
// frame on a wearer's neck, and the frame's view and tie instance records.
//
// Contract:
// - The service's three functions are looked up by name in the already loaded module
//   "default_emulator.dll" (never loaded by the mod). Each has a cache cell: not looked up yet,
//   absent, or the address; the first use decides, and an absent export is not looked up again
//   while the library stays loaded (`reset_scene_exports_for_tests` forgets them).
// - A tie slot keeps the fabric its mesh was coloured from with the fabric key, and the look key
//   of the registered mesh. `ensure_registered` costs one look key when nothing changed; it
//   rebuilds the fabric only when the fabric key changed, and the mesh on any look change. A
//   failure is logged as "neckties: scene3d::register_glb(slot={}) failed: {}" and leaves the
//   slot unregistered with its old look key, so that the next call retries.
// - Keys are FNV-1a (64 bit) over the exact bytes listed at `look_key` and `fabric_key`.
// - `anchor` takes the ped's position and axes from the frame's copy of its record and reads its
//   neck bones; an unreadable skeleton or unusable bone gives the fallback frame on the ped's own
//   axes (a ped whose record cannot be read has no copy, and so no anchor).
// - The view record is 64 bytes, the instance record 72 (both laid out as the service expects);
//   `submit_frame` passes at most 256 instances, `clear_scene` falls back to an empty submit
//   when the service has no clear function.
// Home thread only. The steady path (nothing changed) allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework/include/korvex/mod.h"
#include "mod/src/config/preset.h"
#include "mod/src/lib/anchor_frame.h"
#include "mod/src/mesh/fabric.h"
#include "mod/src/mesh/tie_math.h"

namespace neckties {

inline constexpr std::string_view kSceneModule = "default_emulator.dll";
inline constexpr std::string_view kSceneRegisterExport = "korvex_scene3d_register_glb";
inline constexpr std::string_view kSceneSubmitExport = "korvex_scene3d_submit";
inline constexpr std::string_view kSceneClearExport = "korvex_scene3d_clear";

inline constexpr std::uint32_t kPlayerTieSlot = 48;
inline constexpr std::uint32_t kNpcTieSlot = 49;
inline constexpr std::size_t kMaxSubmittedInstances = 256;
inline constexpr std::uint32_t kTieInstanceKind = 0x00000100;  // bytes 00 01 00 00
inline constexpr float kDefaultFovDeg = 50.0f;

// ---- Records handed to the service ----
struct SceneView {
  float position[3];  // camera position, world coordinates
  float fov_deg;      // the camera's value when finite and above 1, else 50
  float right[3];
  float hours;  // clock hour + minute / 60
  float forward[3];
  std::uint32_t reserved0;
  float up[3];
  std::uint32_t reserved1;
};
static_assert(sizeof(SceneView) == 64);
static_assert(offsetof(SceneView, position) == 0);
static_assert(offsetof(SceneView, fov_deg) == 12);
static_assert(offsetof(SceneView, right) == 16);
static_assert(offsetof(SceneView, hours) == 28);
static_assert(offsetof(SceneView, forward) == 32);
static_assert(offsetof(SceneView, reserved0) == 44);
static_assert(offsetof(SceneView, up) == 48);
static_assert(offsetof(SceneView, reserved1) == 60);

struct TieInstance {
  std::uint32_t slot;  // 48 or 49
  std::uint32_t kind;  // kTieInstanceKind
  float position[4];   // x, y, z, 1
  float side[4];       // x, y, z, 0
  float forward[4];
  float up[4];
};
static_assert(sizeof(TieInstance) == 72);
static_assert(offsetof(TieInstance, slot) == 0);
static_assert(offsetof(TieInstance, kind) == 4);
static_assert(offsetof(TieInstance, position) == 8);
static_assert(offsetof(TieInstance, side) == 24);
static_assert(offsetof(TieInstance, forward) == 40);
static_assert(offsetof(TieInstance, up) == 56);

using SceneRegisterGlbFn = std::int32_t (*)(std::uint32_t slot, const std::uint8_t* bytes, std::uint64_t size);
using SceneSubmitFn = void (*)(const SceneView* view, const TieInstance* instances, std::uint64_t count);
using SceneClearFn = void (*)();

// The service's functions through their cache cells (null when absent).
SceneRegisterGlbFn scene_register_glb();
SceneSubmitFn scene_submit();
SceneClearFn scene_clear();
void reset_scene_exports_for_tests();

// ---- Tie slots and keys ----
struct TieSlot {
  std::optional<FabricTexture> fabric;
  std::uint64_t fabric_key = 0;
  std::uint64_t look_key = 0;
  bool registered = false;
  // The preset `look_key` was last worked out from: the same preset again has the same key, so
  // a steady frame compares instead of hashing.
  TiePreset keyed;

  // Forces the next `ensure_registered` to build and register afresh (the fabric is kept).
  void invalidate() {
    look_key = 0;
    registered = false;
  }
};

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash = kFnvOffset);

// `value * factor` in f32, truncated toward zero, saturating at the i32 range, NaN giving 0.
std::int32_t scaled_i32(float value, float factor);

// enabled, mode, type, knot_style, pattern, finish, engine (a byte each), primary_rgb,
// accent_rgb, then width, length, knot (x1000), offset_fwd, offset_up, tilt (x100) as i32
// little-endian, native_item and native_variant as u32 little-endian, then custom_tex.
std::uint64_t look_key(const TiePreset& preset);
// pattern, finish, type (a byte each), primary_rgb, accent_rgb, then custom_tex.
std::uint64_t fabric_key(const TiePreset& preset);

// Whether `a` holds, bit for bit, what `b` holds: the texture's name, then every field from the
// swatch to the accent colour as one stretch of bytes. Where it says no for presets that compare
// equal (a zero of the other sign, a gap between fields), the look key decides, as after any
// change; where it says yes, the look key would be the same. A field added to the preset must be
// added here too (and to the look key).
static_assert(sizeof(TiePreset) == sizeof(korvex::String) + 56, "same_bits compares custom_tex and color..accent_rgb");
inline bool same_bits(const TiePreset& a, const TiePreset& b) {
  const auto* a_first = reinterpret_cast<const unsigned char*>(&a.color);
  const auto* a_end = reinterpret_cast<const unsigned char*>(&a.accent_rgb + 1);
  const auto* b_first = reinterpret_cast<const unsigned char*>(&b.color);
  return __builtin_memcmp(a_first, b_first, static_cast<std::size_t>(a_end - a_first)) == 0 &&
         a.custom_tex == b.custom_tex;
}

// ensure_registered once the slot's preset is not `preset` bit for bit: the look key decides
// whether the mesh is built and registered again.
bool register_changed(TieSlot& slot, std::uint32_t slot_number, const TiePreset& preset, std::string_view game_folder);

// True when the slot's mesh for `preset` is registered after the call. `game_folder` (UTF-8)
// is where custom fabric files are looked for. Inline: every frame asks it of each worn tie, and
// nearly always the slot holds that very preset.
inline bool ensure_registered(TieSlot& slot, std::uint32_t slot_number, const TiePreset& preset,
                              std::string_view game_folder) {
  if (slot.registered && same_bits(slot.keyed, preset)) return true;
  return register_changed(slot, slot_number, preset, game_folder);
}

// ---- Anchor frame ----
// What the anchor of a ped copied this frame is worked out from: position and axes from the copy,
// the neck bones from its skeleton (one read of the skeleton, its tags and the bones).
AnchorInputs anchor_inputs(const korvex::EntityCopy& ped);
// The same, written into `out` (the frame's list of wearers).
void anchor_inputs(const korvex::EntityCopy& ped, AnchorInputs& out);
// The anchor of that ped alone (anchors_from_bones works out several at once).
AnchorFrame anchor(const korvex::EntityCopy& ped);

// Inline: the frame makes one per wearer straight into the list it submits.
inline TieInstance make_instance(std::uint32_t slot, const AnchorFrame& frame) {
  return TieInstance{slot,
                     kTieInstanceKind,
                     {frame.position.x, frame.position.y, frame.position.z, 1.0f},
                     {frame.side.x, frame.side.y, frame.side.z, 0.0f},
                     {frame.forward.x, frame.forward.y, frame.forward.z, 0.0f},
                     {frame.up.x, frame.up.y, frame.up.z, 0.0f}};
}

// ---- View and submission ----
struct CameraState {
  Vec3 position{0, 0, 0};
  Vec3 rotation{0, 0, 0};  // radians
  float fov = 0.0f;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
};
CameraState read_camera();
SceneView make_view(const CameraState& camera);

// Sine and cosine in single precision, reduced by quarter turns (accurate to a few ulp).
struct SineCosine {
  float sin, cos;
};
SineCosine scene_sincos(float x);  // one reduction for both
float scene_sin(float x);
float scene_cos(float x);

// With instances: fills the view from the camera, submits (if the service can) and sets
// `scene_submitted`. Without: clears once when `scene_submitted` is set and resets it.
void submit_frame(std::span<const TieInstance> instances, bool& scene_submitted);
// Removes everything the mod submitted (the caller resets its flag).
void clear_scene();

}  // namespace neckties
