/*
 * Builds one picture from the last view and mesh instances. render_frame turns the view into a
 * camera, clears the raster to a sky colour for the hour, then draws the requested mannequins and
 * the registered meshes into the same raster, where the depth buffer settles what hides what.
 * Mannequins are put together from simple solids in body space and moved to world space vertex by
 * vertex. Without a usable view the result is plain sky.
 */
#include "sim/scene3d/render.h"

#include <algorithm>
#include <cmath>

namespace korvex::scene3d {

namespace {

Vec3 vec(const float* f) { return {f[0], f[1], f[2]}; }

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Model space of a mannequin to world.
struct Body {
  const Mannequin& m;
  // Body space has y forward and z up, unlike the meshes in draw_mesh, where y is up and z
  // forward.
  Vec3 world(Vec3 b) const { return m.position + m.side * b.x + m.forward * b.y + m.up * b.z; }
  Vec3 dir(Vec3 n) const { return m.side * n.x + m.forward * n.y + m.up * n.z; }
};

// The corners must go round the outline, as the quad is split along a to c. Winding may be either
// way, because the normal is turned away from centre, which has to lie inside the solid.
void quad(Raster& r, const Body& body, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 centre, Color col) {
  Vec3 n = cross(b - a, c - a);
  if (dot(n, (a + b + c + d) * 0.25f - centre) < 0) n = -n;  // outward
  Vec3 wn = body.dir(n);
  RasterVertex va{body.world(a), wn, col}, vb{body.world(b), wn, col}, vc{body.world(c), wn, col},
      vd{body.world(d), wn, col};
  r.draw_triangle(va, vb, vc);
  r.draw_triangle(va, vc, vd);
}

// A box whose bottom (z0) and top (z1) faces may differ in width and depth; centred on x = 0
// and y = yc.
void tapered_box(Raster& r, const Body& body, float xc, float yc, float z0, float z1, float hx0, float hy0, float hx1,
                 float hy1, Color col) {
  // Corners 0 to 3 go round the bottom and 4 to 7 round the top in the same order; the faces below
  // depend on that.
  Vec3 p[8] = {
      {xc - hx0, yc - hy0, z0}, {xc + hx0, yc - hy0, z0}, {xc + hx0, yc + hy0, z0}, {xc - hx0, yc + hy0, z0},
      {xc - hx1, yc - hy1, z1}, {xc + hx1, yc - hy1, z1}, {xc + hx1, yc + hy1, z1}, {xc - hx1, yc + hy1, z1},
  };
  Vec3 centre{xc, yc, (z0 + z1) * 0.5f};
  quad(r, body, p[0], p[1], p[2], p[3], centre, col);  // bottom
  quad(r, body, p[4], p[5], p[6], p[7], centre, col);  // top
  quad(r, body, p[0], p[1], p[5], p[4], centre, col);  // back
  quad(r, body, p[2], p[3], p[7], p[6], centre, col);  // front
  quad(r, body, p[1], p[2], p[6], p[5], centre, col);  // right
  quad(r, body, p[3], p[0], p[4], p[7], centre, col);  // left
}

void ellipsoid(Raster& r, const Body& body, Vec3 c, Vec3 radii, Color col, int rings = 14, int segments = 20) {
  auto point = [&](int i, int j, Vec3& pos, Vec3& nrm) {
    float th = 3.14159265f * static_cast<float>(i) / rings;  // 0 at the top
    float ph = 2.0f * 3.14159265f * static_cast<float>(j) / segments;
    Vec3 unit{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
    pos = c + Vec3{unit.x * radii.x, unit.y * radii.y, unit.z * radii.z};
    // Dividing by the radii gives the true ellipsoid normal; the position's direction would tilt
    // it towards the long axis. Radii must not be zero, while the length is evened out in to_view.
    nrm = {unit.x / radii.x, unit.y / radii.y, unit.z / radii.z};
  };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      Vec3 p[4], n[4];
      point(i, j, p[0], n[0]);
      point(i + 1, j, p[1], n[1]);
      point(i + 1, j + 1, p[2], n[2]);
      point(i, j + 1, p[3], n[3]);
      RasterVertex v[4];
      for (int k = 0; k < 4; ++k) v[k] = {body.world(p[k]), body.dir(n[k]), col};
      r.draw_triangle(v[0], v[1], v[2]);
      r.draw_triangle(v[0], v[2], v[3]);
    }
}

// An upright cylinder (along model z) with elliptic cross-section.
void cylinder(Raster& r, const Body& body, Vec3 base, float height, float rx, float ry, Color col, int segments = 20) {
  for (int j = 0; j < segments; ++j) {
    float a0 = 2.0f * 3.14159265f * static_cast<float>(j) / segments;
    float a1 = 2.0f * 3.14159265f * static_cast<float>(j + 1) / segments;
    Vec3 d0{std::cos(a0), std::sin(a0), 0}, d1{std::cos(a1), std::sin(a1), 0};
    Vec3 p0 = base + Vec3{d0.x * rx, d0.y * ry, 0}, p1 = base + Vec3{d1.x * rx, d1.y * ry, 0};
    Vec3 up{0, 0, height};
    RasterVertex a{body.world(p0), body.dir(d0), col}, b{body.world(p1), body.dir(d1), col},
        c{body.world(p1 + up), body.dir(d1), col}, d{body.world(p0 + up), body.dir(d0), col};
    r.draw_triangle(a, b, c);
    r.draw_triangle(a, c, d);
  }
}

struct Look {
  Color shirt, trousers, skin, hair, shoes;
  float shoulders;  // half width at the shoulders
  float hips;       // half width at the hips
};

Look look_of(Figure f) {
  switch (f) {
    case Figure::Lucia:
      return {{0.92f, 0.90f, 0.86f, 1},
              {0.16f, 0.18f, 0.30f, 1},
              {0.78f, 0.57f, 0.44f, 1},
              {0.12f, 0.08f, 0.06f, 1},
              {0.55f, 0.12f, 0.14f, 1},
              0.170f,
              0.165f};
    case Figure::Npc:
      return {{0.58f, 0.60f, 0.62f, 1},
              {0.30f, 0.28f, 0.24f, 1},
              {0.70f, 0.55f, 0.45f, 1},
              {0.35f, 0.30f, 0.25f, 1},
              {0.15f, 0.15f, 0.15f, 1},
              0.185f,
              0.160f};
    case Figure::Jason:
    default:
      return {{0.55f, 0.66f, 0.80f, 1},
              {0.20f, 0.20f, 0.22f, 1},
              {0.86f, 0.68f, 0.55f, 1},
              {0.25f, 0.17f, 0.10f, 1},
              {0.30f, 0.20f, 0.12f, 1},
              0.195f,
              0.165f};
  }
}

}  // namespace

// The record stores forward before up, but Placement is filled with up first; the fourth float of
// each array is dropped.
Placement placement_of(const Instance& instance) {
  return {vec(instance.position), vec(instance.side), vec(instance.up), vec(instance.forward)};
}

std::optional<Camera> camera_of(const View& view) {
  Camera c;
  c.position = vec(view.position);
  Vec3 f = vec(view.forward), u = vec(view.up), r = vec(view.right);
  if (!finite(c.position) || !finite(f) || !finite(u) || !finite(r)) return std::nullopt;
  // Vectors shorter than 1e-4 are refused as having no dependable direction. Right is not tested,
  // as it can be rebuilt from the other two below.
  if (dot(f, f) < 1e-8f || dot(u, u) < 1e-8f) return std::nullopt;
  c.forward = normalize(f);
  c.up = normalize(u);
  c.right = normalize(r, normalize(cross(c.forward, c.up)));
  float fov = view.fov_deg;
  // Towards 0 or 180 degrees the tangent used for projection vanishes or grows without bound, so
  // 50 degrees is used instead; a NaN takes the same path.
  c.fov_y_deg = (std::isfinite(fov) && fov > 1.0f && fov < 179.0f) ? fov : 50.0f;
  c.near_plane = 0.02f;
  return c;
}

Color sky_color(float hours) {
  if (!std::isfinite(hours)) hours = 12;
  // The second fmod brings negative hours into the day: -1 becomes 23, and 25 becomes 1.
  hours = std::fmod(std::fmod(hours, 24.0f) + 24.0f, 24.0f);
  // Daylight from 0 (night) to 1 (noon), a smooth rise around 6 and fall around 20.
  float day = std::clamp((hours - 5.0f) / 2.5f, 0.0f, 1.0f) * std::clamp((21.0f - hours) / 2.5f, 0.0f, 1.0f);
  // At 6 o'clock day is (6 - 5) / 2.5 = 0.4, so red is 0.05 + 0.5 * 0.4 = 0.25.
  Color night{0.05f, 0.06f, 0.12f, 1}, noon{0.55f, 0.74f, 0.92f, 1};
  return {night.r + (noon.r - night.r) * day, night.g + (noon.g - night.g) * day, night.b + (noon.b - night.b) * day,
          1};
}

void draw_mesh(Raster& raster, const Mesh& mesh, const Placement& p) {
  std::size_t n = mesh.vertex_count();
  // The loop reads a normal for each vertex, so mesh.normals must be as long as mesh.positions.
  std::vector<float> pos(3 * n), nrm(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const float* v = &mesh.positions[3 * i];
    Vec3 w = p.origin + p.side * v[0] + p.up * v[1] + p.forward * v[2];
    pos[3 * i] = w.x, pos[3 * i + 1] = w.y, pos[3 * i + 2] = w.z;
    const float* m = &mesh.normals[3 * i];
    Vec3 wn = p.side * m[0] + p.up * m[1] + p.forward * m[2];
    nrm[3 * i] = wn.x, nrm[3 * i + 1] = wn.y, nrm[3 * i + 2] = wn.z;
  }
  Material saved;
  raster.set_material(material_from_pbr(mesh.metallic, mesh.roughness));
  raster.draw_indexed(pos, nrm, mesh.colors, mesh.indices);
  raster.set_material(saved);
}

void draw_mannequin(Raster& r, const Mannequin& m) {
  if (!finite(m.position) || !finite(m.side) || !finite(m.forward) || !finite(m.up)) return;
  Body body{m};
  Look look = look_of(m.figure);
  r.set_material(Material{});
  // Legs and shoes.
  for (float s : {-1.0f, 1.0f}) {
    // The sign s mirrors the left and right parts. The body origin is at hip height, with the
    // soles at z = -1.
    tapered_box(r, body, s * 0.09f, 0.0f, -0.93f, -0.06f, 0.065f, 0.07f, 0.075f, 0.085f, look.trousers);
    tapered_box(r, body, s * 0.09f, 0.04f, -1.0f, -0.93f, 0.055f, 0.12f, 0.055f, 0.11f, look.shoes);
  }
  // Hips, torso (front of the chest 0.10 ahead of the centre), arms.
  tapered_box(r, body, 0, 0.0f, -0.12f, 0.02f, look.hips, 0.095f, look.hips, 0.095f, look.trousers);
  tapered_box(r, body, 0, 0.0f, 0.02f, 0.455f, look.hips - 0.01f, 0.09f, look.shoulders, 0.10f, look.shirt);
  for (float s : {-1.0f, 1.0f}) {
    // The arm's half width at the top is 0.045 too, so its inner face just meets the torso's edge
    // at shoulders.
    tapered_box(r, body, s * (look.shoulders + 0.045f), 0.0f, -0.10f, 0.435f, 0.038f, 0.045f, 0.045f, 0.05f,
                look.shirt);
    ellipsoid(r, body, {s * (look.shoulders + 0.045f), 0.0f, -0.15f}, {0.04f, 0.045f, 0.06f}, look.skin, 8, 12);
  }
  // Neck and head.
  cylinder(r, body, {0, 0.032f, 0.40f}, 0.22f, 0.056f, 0.060f, look.skin);
  // Wider than the neck on both axes (0.068 against 0.056, 0.071 against 0.060), so the depth test
  // shows it in front of the skin.
  if (m.neckwear) cylinder(r, body, {0, 0.032f, 0.44f}, 0.13f, 0.068f, 0.071f, m.neckwear_color);
  ellipsoid(r, body, kHeadCentre, {0.085f, 0.10f, 0.115f}, look.skin);
  // Shifted up and back from the head, so hair covers the top while the face stays nearer at the
  // front.
  ellipsoid(r, body, kHeadCentre + Vec3{0, -0.012f, 0.03f}, {0.09f, 0.10f, 0.10f}, look.hair);
}

Image render_frame(const RenderRequest& request, RenderReport* report) {
  RenderReport rep;
  std::optional<View> view = last_view();
  std::vector<Instance> instances = last_instances();
  // A size of zero or less becomes 1, which keeps the divisions by height in the projection valid.
  int w = std::max(request.width, 1), h = std::max(request.height, 1);
  Raster raster(w, h);
  std::optional<Camera> cam = view ? camera_of(*view) : std::nullopt;
  raster.clear(sky_color(view ? view->hours : 12.0f));
  if (cam) {
    rep.has_view = true;
    raster.set_camera(*cam);
    // A key light over the camera's shoulder, so that what the camera sees is lit.
    Light light;
    light.to_light = normalize(cam->up * 0.7f - cam->forward * 0.6f - cam->right * 0.3f);
    raster.set_light(light);
    // Translucent mesh colours blend with what is already there, so the mannequins come first.
    for (const Mannequin& m : request.mannequins) draw_mannequin(raster, m);
    for (const Instance& inst : instances) {
      std::optional<Mesh> me = mesh(inst.slot);
      if (!me) {
        ++rep.instances_unknown;
        continue;
      }
      ++rep.instances_drawn;
      draw_mesh(raster, *me, placement_of(inst));
    }
  }
  rep.pixels_written = raster.pixels_written();
  if (report) *report = rep;
  // image() returns a reference, so without the move the whole pixel buffer would be copied.
  return std::move(raster.image());
}

// The return value speaks for the file alone: a sky-only picture still gives true when written,
// and has_view in the report tells the two apart.
bool render_frame_png(const std::string& path, const RenderRequest& request, RenderReport* report) {
  return write_png(path, render_frame(request, report));
}

}  // namespace korvex::scene3d
