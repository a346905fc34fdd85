/*
 * Turns tie presets into registered scene meshes and hands the frame's camera and tie instances to
 * the scene module. register_changed compares hashed keys, so a mesh is rebuilt only when its look
 * changes, and its fabric only when the fabric's own inputs change. anchor_inputs gathers the pose
 * and neck bones that place a tie on a ped. submit_frame reads the camera, builds the view and
 * submits, or clears the scene once when no tie is left. The module's functions are looked up by
 * name, and each use copes with a missing one.
 */
#include "mod/src/lib/scene_bridge.h"

#include <bit>

#include "framework-rt/src/host/lookup_cell.h"
#include "framework-rt/src/log/error.h"
#include "framework-rt/src/log/log.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/mesh/custom_fabric.h"
#include "mod/src/mesh/glb.h"
#include "mod/src/mesh/tie_glb.h"
#include "mod/src/textures/texture_load.h"

namespace neckties {

namespace {

// ---- Export cache cells ----
constinit korvex::LookupCell<void*> g_register_cell;
constinit korvex::LookupCell<void*> g_submit_cell;
constinit korvex::LookupCell<void*> g_clear_cell;

void* resolve_cell(korvex::LookupCell<void*>& cell, std::string_view name) {
  // A missing export is returned as none, not as a stored null, and the caller then gets a null
  // pointer.
  void* const* address = cell.get([name]() -> std::optional<void*> {
    void* found = korvex::module_export(kSceneModule, name);
    if (found == nullptr) return std::nullopt;
    return found;
  });
  return address != nullptr ? *address : nullptr;
}

// ---- Key bytes ----
class KeyHasher {
 public:
  // One FNV-1a step: the xor has to come before the multiplication to match fnv1a below.
  void byte(std::uint8_t b) { hash_ = (hash_ ^ b) * kFnvPrime; }
  // Feeds the low byte first, so 0x01020304 goes in as 04, 03, 02, 01.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void rgb(const Rgb& c) {
    for (std::uint8_t b : c) byte(b);
  }
  void text(std::string_view s) {
    for (char c : s) byte(static_cast<std::uint8_t>(c));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = kFnvOffset;
};

Vec3 from(const korvex::Vec3& v) { return {v.x, v.y, v.z}; }

void put3(float* out, Vec3 v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace

SceneRegisterGlbFn scene_register_glb() {
  return reinterpret_cast<SceneRegisterGlbFn>(resolve_cell(g_register_cell, kSceneRegisterExport));
}
SceneSubmitFn scene_submit() {
  return reinterpret_cast<SceneSubmitFn>(resolve_cell(g_submit_cell, kSceneSubmitExport));
}
SceneClearFn scene_clear() { return reinterpret_cast<SceneClearFn>(resolve_cell(g_clear_cell, kSceneClearExport)); }

void reset_scene_exports_for_tests() {
  g_register_cell.reset_for_tests();
  g_submit_cell.reset_for_tests();
  g_clear_cell.reset_for_tests();
}

// Passing one call's result as the next call's `hash` gives the same value as hashing both byte
// runs joined together.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
  for (std::uint8_t b : bytes) hash = (hash ^ b) * kFnvPrime;
  return hash;
}

std::int32_t scaled_i32(float value, float factor) {
  const float v = value * factor;
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so those cases are
  // settled first: NaN gives 0 and the rest saturate. The upper bound is 2147483648 because
  // 2147483647 has no exact float.
  if (v != v) return 0;
  if (v >= 2147483648.0f) return 2147483647;
  if (v <= -2147483648.0f) return static_cast<std::int32_t>(-2147483647 - 1);
  return static_cast<std::int32_t>(v);
}

// Hashes the fields that decide whether a mesh must be registered again. A new preset field that
// alters the mesh has to be added here, or a change to it would leave the old mesh in place.
std::uint64_t look_key(const TiePreset& p) {
  KeyHasher h;
  h.byte(p.enabled ? 1 : 0);
  h.byte(static_cast<std::uint8_t>(p.mode));
  h.byte(static_cast<std::uint8_t>(p.type));
  h.byte(static_cast<std::uint8_t>(p.knot_style));
  h.byte(static_cast<std::uint8_t>(p.pattern));
  h.byte(static_cast<std::uint8_t>(p.finish));
  h.byte(static_cast<std::uint8_t>(p.engine));
  h.rgb(p.primary_rgb);
  h.rgb(p.accent_rgb);
  // Sizes are cut to whole thousandths: 0.0854 scales to 85.4 and is hashed as 85, so smaller
  // changes don't rebuild the mesh. The offsets and the tilt below are cut to hundredths.
  h.u32(static_cast<std::uint32_t>(scaled_i32(p.width, 1000.0f)));
  h.u32(static_cast<std::uint32_t>(scaled_i32(p.length, 1000.0f)));
  h.u32(static_cast<std::uint32_t>(scaled_i32(p.knot, 1000.0f)));
  h.u32(static_cast<std::uint32_t>(scaled_i32(p.offset_fwd, 100.0f)));
  h.u32(static_cast<std::uint32_t>(scaled_i32(p.offset_up, 100.0f)));
  h.u32(static_cast<std::uint32_t>(scaled_i32(p.tilt, 100.0f)));
  h.u32(p.native_item);
  h.u32(p.native_variant);
  // The text goes in without its length, so it comes last, where it can't run into another field.
  h.text(p.custom_tex);
  return h.value();
}

// Covers only what the fabric depends on. A new width changes look_key but not this key, so the
// mesh is rebuilt around the cached fabric.
std::uint64_t fabric_key(const TiePreset& p) {
  KeyHasher h;
  h.byte(static_cast<std::uint8_t>(p.pattern));
  h.byte(static_cast<std::uint8_t>(p.finish));
  h.byte(static_cast<std::uint8_t>(p.type));
  h.rgb(p.primary_rgb);
  h.rgb(p.accent_rgb);
  h.text(p.custom_tex);
  return h.value();
}

namespace {

korvex::Status register_mesh(TieSlot& slot, std::uint32_t slot_number, const TiePreset& preset,
                             std::string_view game_folder) {
  const std::uint64_t fkey = fabric_key(preset);
  if (!slot.fabric || slot.fabric_key != fkey) {
    std::optional<FabricTexture> custom;
    // If the image can't be loaded, `custom` stays empty and fabric_for_preset decides without it.
    // The key is stored either way, so the file isn't read again until the key changes.
    if (preset.pattern == Pattern::CustomFile && !preset.custom_tex.empty()) {
      std::optional<TextureImage> image = load_custom_texture(preset.custom_tex, game_folder);
      if (image) custom = fabric_of_image(std::move(*image));
    }
    slot.fabric = fabric_for_preset(preset, static_cast<std::optional<FabricTexture>&&>(custom));
    slot.fabric_key = fkey;
  }

  const GlbFile glb = tie_glb(preset, view_of(*slot.fabric));
  std::uint32_t magic = 0;
  if (glb.size() >= 4) __builtin_memcpy(&magic, glb.data(), 4);
  // A binary glTF starts with a 12-byte header and an 8-byte chunk header, so fewer than 20 bytes
  // can't be valid. The magic was copied out bytewise, which needs no alignment.
  if (glb.size() < 20 || magic != kGlbMagic) return korvex::invalid_argument("not a valid binary glTF (.glb)");

  SceneRegisterGlbFn reg = scene_register_glb();
  if (reg == nullptr)
    return korvex::Error::with_static(korvex::ErrorKind::Unsupported,
                                      "emulator does not expose korvex_scene3d_register_glb");
  if (reg(slot_number, glb.data(), glb.size()) != 0) return korvex::invalid_argument("scene3d rejected GLB payload");
  return {};
}

}  // namespace

bool register_changed(TieSlot& slot, std::uint32_t slot_number, const TiePreset& preset, std::string_view game_folder) {
  const std::uint64_t key = look_key(preset);
  if (slot.registered && slot.look_key == key) {
    // Presets that differ by less than the key's rounding share a key, so the exact preset is
    // still recorded.
    slot.keyed = preset;
    return true;
  }
  korvex::Status s = register_mesh(slot, slot_number, preset, game_folder);
  if (s.is_error()) {
    korvex::log("neckties: scene3d::register_glb(slot={}) failed: {}", slot_number, s.error().display());
    // Clearing the flag makes the next call try again even though the preset hasn't changed.
    slot.registered = false;
    return false;
  }
  // The key is stored only after a successful registration, so it describes the mesh that the
  // scene actually accepted.
  slot.look_key = key;
  slot.keyed = preset;
  slot.registered = true;
  return true;
}

void anchor_inputs(const korvex::EntityCopy& ped, AnchorInputs& out) {
  const korvex::Pose pose = korvex::pose_of(ped.record);
  constexpr std::uint32_t kNeck[3] = {korvex::game::kBoneNeckA, korvex::game::kBoneNeckB, korvex::game::kBoneNeckC};
  std::optional<korvex::Vec3> bones[3];
  // The pose comes from the copied record, while the bones are looked up through the entity's
  // address. A bone that isn't found stays empty and is passed on as such.
  korvex::skeleton_bones(ped.at, kNeck, bones);
  auto bone = [&](int i) -> std::optional<Vec3> {
    if (!bones[i]) return std::nullopt;
    return from(*bones[i]);
  };
  out.e = from(pose.position);
  out.r = from(pose.axes.right);
  out.f = from(pose.axes.forward);
  out.u = from(pose.axes.up);
  out.a = bone(0);
  out.b = bone(1);
  out.c = bone(2);
}

AnchorInputs anchor_inputs(const korvex::EntityCopy& ped) {
  AnchorInputs in;
  anchor_inputs(ped, in);
  return in;
}

AnchorFrame anchor(const korvex::EntityCopy& ped) {
  const AnchorInputs in = anchor_inputs(ped);
  AnchorFrame out{};
  // The conversion works on batches, so the single ped is passed as spans of length one.
  anchors_from_bones(std::span<const AnchorInputs>(&in, 1), std::span<AnchorFrame>(&out, 1));
  return out;
}

// ---- Sine and cosine ----
namespace {

constexpr double kHalfPiD = 1.57079632679489661923;

// sin and cos on [-pi/4, pi/4].
float sin_kernel(float x) {
  const float z = x * x;
  return x + x * z * (-1.6666654611e-1f + z * (8.3321608736e-3f + z * -1.9515295891e-4f));
}
float cos_kernel(float x) {
  const float z = x * x;
  return 1.0f - 0.5f * z + z * z * (4.166664568298827e-2f + z * (-1.388731625493765e-3f + z * 2.443315711809948e-5f));
}

// Reduces x by quarter turns: r in [-pi/4, pi/4] and the quadrant 0..3.
float reduce(float x, int& quadrant) {
  const double xd = x;
  double k = xd / kHalfPiD;
  // Rounds to the nearest quarter turn, halves away from zero. For x = 2, k is 1.27 and becomes 1,
  // leaving r = 0.429; for x = -2 it becomes -1.
  k = k >= 0 ? static_cast<double>(static_cast<std::int64_t>(k + 0.5))
             : -static_cast<double>(static_cast<std::int64_t>(-k + 0.5));
  // Masking with 3 also works for negative turns: -1 gives quadrant 3.
  quadrant = static_cast<int>(static_cast<std::int64_t>(k) & 3);
  return static_cast<float>(xd - k * kHalfPiD);
}

}  // namespace

SineCosine scene_sincos(float x) {
  // x - x is NaN for both infinity and NaN, so a bad angle stays visible in the result.
  if (!is_finite(x)) return {x - x, x - x};
  // Beyond 1e9 neighbouring floats are at least 64 apart, many full turns, so the angle means
  // nothing and that of zero is returned.
  if (abs_f(x) > 1.0e9f) return {0.0f, 1.0f};
  int q = 0;
  const float r = reduce(x, q);
  const float s = sin_kernel(r);
  const float c = cos_kernel(r);
  // Each quarter turn swaps sine and cosine and flips one sign. For x = 2 (quadrant 1, r = 0.429)
  // the sine is cos(r) = 0.909 and the cosine is -sin(r) = -0.416.
  switch (q) {
    case 0:
      return {s, c};
    case 1:
      return {c, -s};
    case 2:
      return {-s, -c};
    default:
      return {-c, s};
  }
}

float scene_sin(float x) { return scene_sincos(x).sin; }
float scene_cos(float x) { return scene_sincos(x).cos; }

namespace {
// The natives without arguments share one empty list instead of clearing a fresh one each call.
constinit const korvex::NativeArgs kNoArgs;
// The camera's rotation is asked in order 2.
constexpr std::uint64_t kRotationOrderSlots[] = {2};
constinit const korvex::NativeArgs kRotationOrder = korvex::NativeArgs::of(kRotationOrderSlots);
}  // namespace

CameraState read_camera() {
  namespace n = korvex::game::natives;
  // Each value is asked for separately, so a native that fails leaves just its own field at the
  // default.
  CameraState c;
  if (auto r = korvex::call_native(n::kCameraPosition, kNoArgs, korvex::game::kResultVector))
    c.position = from(r.value().vector());
  if (auto r = korvex::call_native(n::kCameraRotation, kRotationOrder, korvex::game::kResultVector))
    c.rotation = from(r.value().vector());
  if (auto r = korvex::call_native(n::kCameraFov, kNoArgs, korvex::game::kResultValue)) c.fov = r.value().f32();
  if (auto r = korvex::call_native(n::kClockHour, kNoArgs, korvex::game::kResultValue)) c.hour = r.value().i32();
  if (auto r = korvex::call_native(n::kClockMinute, kNoArgs, korvex::game::kResultValue)) c.minute = r.value().i32();
  return c;
}

SceneView make_view(const CameraState& c) {
  SceneView v{};
  put3(v.position, c.position);
  // A field of view that is NaN, infinite or not above 1 degree is replaced by the default.
  v.fov_deg = (is_finite(c.fov) && c.fov > 1.0f) ? c.fov : kDefaultFovDeg;
  // The clock becomes fractional hours: 13:30 is 13.5.
  v.hours = static_cast<float>(c.hour) + static_cast<float>(c.minute) / 60.0f;
  const auto [sx, cx] = scene_sincos(c.rotation.x);
  const auto [sy, cy] = scene_sincos(c.rotation.y);
  const auto [sz, cz] = scene_sincos(c.rotation.z);
  // The three vectors are the columns of the rotation about y, then x, then z. With all angles
  // zero they are the x, y and z axes; a quarter turn about z makes right (0, 1, 0) and forward
  // (-1, 0, 0).
  put3(v.right, Vec3{cz * cy - sx * sz * sy, sz * cy + cz * sx * sy, -cx * sy});
  put3(v.forward, Vec3{-sz * cx, cz * cx, sx});
  put3(v.up, Vec3{sx * sz * cy + cz * sy, -cz * sx * cy + sz * sy, cx * cy});
  v.reserved0 = 0;
  v.reserved1 = 0;
  return v;
}

void clear_scene() {
  if (SceneClearFn clear = scene_clear()) {
    clear();
    return;
  }
  // Without a clear export, submitting zero instances takes its place; with neither export nothing
  // is done.
  if (SceneSubmitFn submit = scene_submit()) {
    const SceneView empty{};
    submit(&empty, nullptr, 0);
  }
}

void submit_frame(std::span<const TieInstance> instances, bool& scene_submitted) {
  if (instances.empty()) {
    // The flag limits clearing to the first frame without ties; later empty frames make no call
    // into the scene module.
    if (scene_submitted) {
      clear_scene();
      scene_submitted = false;
    }
    return;
  }
  const SceneView view = make_view(read_camera());
  if (SceneSubmitFn submit = scene_submit()) {
    // Instances beyond the limit are dropped from the end, so their order decides which ones are
    // drawn.
    const std::size_t count = instances.size() < kMaxSubmittedInstances ? instances.size() : kMaxSubmittedInstances;
    submit(&view, instances.data(), count);
  }
  // Set even when the submit export is missing, which is harmless because clear_scene checks for
  // its exports itself.
  scene_submitted = true;
}

}  // namespace neckties
