// Pictures of the scene service's current frame: every submitted tie instance whose slot holds a
// mesh, placed by its anchor frame, on simple mannequins standing where the caller says, seen
// through the camera of the last submitted view.
//
// Coordinates. The world is the game's: metres, z up. A mannequin stands like a ped: a position
// E (its centre, about 1 m above its feet) and axes R (side, its right), F (forward), U (up); a
// point b of its model space lies at E + b.x R + b.y F + b.z U. The mannequin's neck matches the
// skeleton layout below, so an anchor computed from those bones (or the no-skeleton fallback
// E + 0.48 U + 0.11 F) lands on the front of its collar. A tie mesh is authored with x along the
// anchor's side axis, y along its up axis and z along its forward axis.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/scene3d/raster.h"
#include "sim/scene3d/records.h"
#include "sim/scene3d/scene3d.h"

namespace korvex::scene3d {

enum class Figure : std::uint8_t { Jason, Lucia, Npc };

struct Mannequin {
  Figure figure = Figure::Jason;
  Vec3 position;
  Vec3 side{1, 0, 0};
  Vec3 forward{0, 1, 0};
  Vec3 up{0, 0, 1};
  bool neckwear = false;  // wears one of the game's own neckwear items (drawn as a band)
  Color neckwear_color{0.08f, 0.08f, 0.09f, 1};
};

// Model-space bone positions (x side, y forward, z up) of the mannequin's neck, for a simulated
// skeleton that should agree with the drawn figure.
inline constexpr Vec3 kNeckUpperBone{0.0f, 0.032f, 0.52f};  // upper neck
inline constexpr Vec3 kNeckLowerBone{0.0f, 0.032f, 0.43f};  // base of the neck
inline constexpr Vec3 kHeadCentre{0.0f, 0.03f, 0.70f};

// Where a tie's mesh space goes: mesh x along `side`, y along `up`, z along `forward`.
struct Placement {
  Vec3 origin;
  Vec3 side{1, 0, 0};
  Vec3 up{0, 1, 0};
  Vec3 forward{0, 0, 1};
};
Placement placement_of(const Instance& instance);

// The camera of a view record; none when its axes are degenerate (an all-zero view).
std::optional<Camera> camera_of(const View& view);

// Background colour for a time of day in hours (day sky, dusk, night).
Color sky_color(float hours);

// Draws a mesh as placed; its material's metallic and roughness give the highlight.
void draw_mesh(Raster& raster, const Mesh& mesh, const Placement& placement);
void draw_mannequin(Raster& raster, const Mannequin& mannequin);

struct RenderRequest {
  int width = 960;
  int height = 540;
  std::vector<Mannequin> mannequins;
};

struct RenderReport {
  bool has_view = false;              // a usable camera was submitted
  std::size_t instances_drawn = 0;    // instances whose slot holds a mesh
  std::size_t instances_unknown = 0;  // instances naming a slot with no mesh
  std::uint64_t pixels_written = 0;
};

// Renders the current frame. Without a usable view the picture is the background only.
Image render_frame(const RenderRequest& request, RenderReport* report = nullptr);
// Renders and writes a PNG; false when the file cannot be written.
bool render_frame_png(const std::string& path, const RenderRequest& request, RenderReport* report = nullptr);

}  // namespace korvex::scene3d
