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

#include "sim/scene3d/glb_reader.h"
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

// For the simulator only: a text report, copied into `out` when it fits in `capacity`; returns its
// size either way. `which` a slot: one line per submit that held an instance of that slot (the
// submit's number, the anchor's position and axes, the view's field of view); kSimReportStats:
// the register (accepted, refused), submit and clear counts; kSimReportScene: what is drawn now,
// one line per instance of the last submit ("slot 48 anchor x y z side x y z forward x y z up x y
// z"), nothing after a clear.
inline constexpr std::uint32_t kSimReportStats = 0xFFFFFFFFu;
inline constexpr std::uint32_t kSimReportScene = 0xFFFFFFFEu;
KORVEX_SCENE3D_EXPORT std::uint64_t korvex_scene3d_sim_report(std::uint32_t which, char* out, std::uint64_t capacity);

// For the simulator only: a figure standing in a picture (render.h's mannequin as plain data).
// `figure` 0 Jason, 1 Lucia, 2 an NPC; `neckwear` 1 when it wears one of the game's own items.
struct KorvexSimFigure {
  std::uint32_t figure;
  std::uint32_t neckwear;
  float position[3];
  float side[3];
  float forward[3];
  float up[3];
};
static_assert(sizeof(KorvexSimFigure) == 56);
// For the simulator only: renders the current frame with `count` figures, `width` x `height`
// (1 to 4096 each), as a PNG file; copies it into `out` when it fits in `capacity` and returns
// its size either way, 0 for bad arguments. The same code draws the pictures in both builds.
KORVEX_SCENE3D_EXPORT std::uint64_t korvex_scene3d_sim_picture_png(const KorvexSimFigure* figures, std::uint32_t count,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   std::uint8_t* out, std::uint64_t capacity);
}

namespace korvex::scene3d {

struct Stats {
  std::uint64_t register_calls = 0;
  std::uint64_t register_accepted = 0;
  std::uint64_t register_refused = 0;
  std::uint64_t submit_calls = 0;
  std::uint64_t clear_calls = 0;
};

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
