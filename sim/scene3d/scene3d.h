// The scene service: keeps meshes registered by slot, records the views and tie instances that a
// mod submits, and renders the current frame to a picture on request.
//
// The mod reaches it through three C functions (in the Windows build the only exports of
// "default_emulator.dll"; on Linux the same functions linked in-process):
//   korvex_scene3d_register_glb(slot, bytes, size) -> 0 when the binary glTF is accepted.
//       The bytes are parsed on the spot and copied; the caller may free them after the call.
//       Anything that is not a well-formed GLB holding at least one indexed triangle mesh with
//       float positions (and, where present, float normals and colours) is refused with a
//       non-zero result and leaves the slot as it was. An accepted mesh replaces the slot's.
//   korvex_scene3d_submit(view, instances, count): the frame to draw from now on.
//   korvex_scene3d_clear(): nothing is drawn any more; registered meshes stay.
// All three may be called from any thread; the service locks its state.
//
// The inspection API below is for tests, tools and the simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/scene3d/records.h"

#if defined(KORVEX_WINDOWS) && !defined(KORVEX_SCENE3D_STATIC)
#define KORVEX_SCENE3D_EXPORT __declspec(dllexport)
#else
#define KORVEX_SCENE3D_EXPORT
#endif

extern "C" {
KORVEX_SCENE3D_EXPORT std::int32_t korvex_scene3d_register_glb(std::uint32_t slot, const std::uint8_t* bytes,
                                                                std::uint64_t size);
KORVEX_SCENE3D_EXPORT void korvex_scene3d_submit(const korvex::scene3d::View* view,
                                                  const korvex::scene3d::Instance* instances, std::uint64_t count);
KORVEX_SCENE3D_EXPORT void korvex_scene3d_clear();
// For the simulator only (the mod never calls it): copies the GLB file accepted for `slot` into
// `out` when it fits and returns its size, 0 when the slot holds nothing.
KORVEX_SCENE3D_EXPORT std::uint64_t korvex_scene3d_sim_copy_glb(std::uint32_t slot, std::uint8_t* out,
                                                                 std::uint64_t capacity);
}

namespace korvex::scene3d {

// Results of register_glb.
enum class RegisterResult : std::int32_t {
  Accepted = 0,
  NullBytes = 1,     // no bytes, or a size beyond what a GLB can hold
  BadContainer = 2,  // header, magic, version, lengths or chunks are wrong
  BadGltf = 3,       // the JSON or its references do not parse as glTF 2.0
  BadShape = 4,      // parsed, but holds no drawable indexed triangle mesh
};

// A mesh as the service keeps it: every triangle primitive of the file's scene, flattened into
// one indexed triangle list with node transforms applied.
struct Mesh {
  std::vector<float> positions;  // 3 per vertex, metres, mesh axes (x side, y up, z forward)
  std::vector<float> normals;    // 3 per vertex (0, 0, 1 where the file has none)
  std::vector<float> colors;     // 4 per vertex, 0..1 (white where the file has none)
  std::vector<std::uint32_t> indices;
  float metallic = 1.0f;  // of the first primitive's material (glTF defaults otherwise)
  float roughness = 1.0f;
  bool double_sided = false;

  std::size_t vertex_count() const { return positions.size() / 3; }
  std::size_t triangle_count() const { return indices.size() / 3; }
};

struct Stats {
  std::uint64_t register_calls = 0;
  std::uint64_t register_accepted = 0;
  std::uint64_t register_refused = 0;
  std::uint64_t submit_calls = 0;
  std::uint64_t clear_calls = 0;
};

// Parses GLB bytes the way register_glb does, without touching the service. `error` receives
// why a file was refused.
RegisterResult parse_glb(std::span<const std::uint8_t> bytes, Mesh& out, std::string* error = nullptr);

Stats stats();
// The last view submitted (a clear leaves it as it was); none before the first submit.
std::optional<View> last_view();
// The instances of the current frame: those of the last submit, none after a clear.
std::vector<Instance> last_instances();
std::vector<std::uint32_t> registered_slots();  // ascending
std::optional<Mesh> mesh(std::uint32_t slot);
std::optional<std::vector<std::uint8_t>> glb_bytes(std::uint32_t slot);  // the accepted file, as sent
std::string last_refusal();  // why the last refused registration was refused
// Forgets every mesh, view, instance and count (tests call this between cases).
void reset();

}  // namespace korvex::scene3d
