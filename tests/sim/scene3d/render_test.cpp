// The rasteriser and the picture of the current frame: where things land on the image, what
// hides what, and that the camera of the submitted view is the one used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mod/src/config/preset.h"
#include "mod/src/mesh/fabric.h"
#include "mod/src/mesh/glb.h"
#include "mod/src/mesh/tie_mesh.h"
#include "sim/scene3d/raster.h"
#include "sim/scene3d/render.h"
#include "sim/scene3d/scene3d.h"
#include "tests/sim/scene3d/glb_fixture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace ks = korvex::scene3d;

namespace {

constexpr int kW = 320, kH = 200;
constexpr float kPi = 3.14159265f;

struct Px {
  int r, g, b;
};
Px px(const ks::Image& im, int x, int y) {
  const std::uint8_t* p = im.at(x, y);
  return {p[0], p[1], p[2]};
}
bool same(Px a, Px b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Camera at the origin looking along +y with z up: the game's conventions.
ks::Camera front_camera(float fov = 50) {
  ks::Camera c;
  c.position = {0, 0, 0};
  c.right = {1, 0, 0};
  c.forward = {0, 1, 0};
  c.up = {0, 0, 1};
  c.fov_y_deg = fov;
  return c;
}

void square(ks::Raster& r, ks::Vec3 c, float half, ks::Color col) {
  ks::Vec3 n{0, -1, 0};
  ks::RasterVertex a{c + ks::Vec3{-half, 0, -half}, n, col}, b{c + ks::Vec3{half, 0, -half}, n, col},
      d{c + ks::Vec3{half, 0, half}, n, col}, e{c + ks::Vec3{-half, 0, half}, n, col};
  r.draw_triangle(a, b, d);
  r.draw_triangle(a, d, e);
}

TEST(Raster, ProjectsWhereThePerspectiveCameraSays) {
  ks::Raster r(kW, kH);
  r.set_camera(front_camera(50));
  float x, y, z;
  ASSERT_TRUE(r.project({0, 2, 0}, x, y, z));
  EXPECT_NEAR(x, kW / 2.0f, 1e-3);
  EXPECT_NEAR(y, kH / 2.0f, 1e-3);
  EXPECT_NEAR(z, 2.0f, 1e-6);
  float top = 2 * std::tan(25 * kPi / 180);  // the top edge at depth 2
  ASSERT_TRUE(r.project({top * kW / kH, 2, top}, x, y, z));
  EXPECT_NEAR(x, kW, 1e-2);
  EXPECT_NEAR(y, 0, 1e-2);
  EXPECT_FALSE(r.project({0, -1, 0}, x, y, z));  // behind the camera
}

TEST(Raster, FillsATriangleAndLeavesTheRestAlone) {
  ks::Raster r(kW, kH);
  r.clear({0, 0, 0.5f, 1});
  r.set_camera(front_camera());
  ks::Light light;
  light.to_light = {0, -1, 0};  // straight at the face: full diffuse
  light.ambient = 0.2f;
  light.diffuse = 0.8f;
  r.set_light(light);
  // A triangle at depth 2 whose corners project to pixels (80, 150), (240, 150), (160, 50).
  float t = 2 * std::tan(25 * kPi / 180);
  auto at = [&](float px, float py) { return ks::Vec3{(px / kW * 2 - 1) * t * kW / kH, 2, (1 - py / kH * 2) * t}; };
  ks::Color red{1, 0, 0, 1};
  r.draw_triangle({at(80, 150), {0, -1, 0}, red}, {at(240, 150), {0, -1, 0}, red}, {at(160, 50), {0, -1, 0}, red});
  const ks::Image& im = r.image();
  Px bg{0, 0, 128};
  EXPECT_TRUE(same(px(im, 160, 120), Px{255, 0, 0}));  // inside, fully lit
  EXPECT_TRUE(same(px(im, 82, 148), Px{255, 0, 0}));   // near a corner
  EXPECT_TRUE(same(px(im, 160, 48), bg));              // just above the apex
  EXPECT_TRUE(same(px(im, 160, 152), bg));             // just below the base
  EXPECT_TRUE(same(px(im, 100, 80), bg));              // left of the slanted edge
  EXPECT_TRUE(same(px(im, 0, 0), bg));
  // Area of the triangle is 160 * 100 / 2 = 8000 pixels, give or take the edges.
  EXPECT_NEAR(static_cast<double>(r.pixels_written()), 8000.0, 200.0);
}

TEST(Raster, NearerSurfaceWinsWhateverTheOrder) {
  for (bool near_first : {true, false}) {
    ks::Raster r(kW, kH);
    r.set_camera(front_camera());
    ks::Color green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    if (near_first) square(r, {0, 2, 0}, 0.3f, green);
    square(r, {0, 3, 0}, 0.6f, blue);
    if (!near_first) square(r, {0, 2, 0}, 0.3f, green);
    Px c = px(r.image(), kW / 2, kH / 2);
    EXPECT_GT(c.g, 50) << near_first;
    EXPECT_EQ(c.b, 0) << near_first;
  }
}

TEST(Raster, ClipsGeometryCrossingTheCamera) {
  ks::Raster r(kW, kH);
  r.clear({0, 0, 0, 1});
  r.set_camera(front_camera());
  // A floor triangle reaching from behind the camera to far in front of it.
  ks::Color white{1, 1, 1, 1};
  r.draw_triangle({{-1, -5, -1}, {0, 0, 1}, white}, {{1, -5, -1}, {0, 0, 1}, white}, {{0, 10, -1}, {0, 0, 1}, white});
  const ks::Image& im = r.image();
  EXPECT_GT(px(im, kW / 2, kH - 1).r, 0);  // the near part fills the bottom of the picture
  EXPECT_EQ(px(im, kW / 2, 10).r, 0);      // nothing above the horizon
}

TEST(Raster, OrthographicCameraKeepsSizes) {
  ks::Raster r(200, 200);
  ks::Camera c = front_camera();
  c.ortho_half_height = 1.0f;
  r.set_camera(c);
  float x1, y1, z1, x2, y2, z2;
  ASSERT_TRUE(r.project({0.5f, 1, 0.5f}, x1, y1, z1));
  ASSERT_TRUE(r.project({0.5f, 9, 0.5f}, x2, y2, z2));
  EXPECT_NEAR(x1, 150, 1e-3);
  EXPECT_NEAR(y1, 50, 1e-3);
  EXPECT_NEAR(x2, x1, 1e-3);
  EXPECT_NEAR(y2, y1, 1e-3);
}

TEST(Raster, PngRoundTrips) {
  ks::Image im(7, 5, {0.2f, 0.4f, 0.6f, 1});
  im.fill_rect(0, 0, 1, 1, {1, 0, 0, 1});
  im.fill_rect(6, 4, 1, 1, {0, 1, 0, 1});
  auto png = ks::encode_png(im);
  int w = 0, h = 0, n = 0;
  unsigned char* back = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 7 * 5 * 4), im.rgba);
  stbi_image_free(back);
}

TEST(Raster, TextDrawsInsideItsBox) {
  ks::Image im(100, 20, {0, 0, 0, 1});
  int end = ks::draw_text(im, 2, 3, "Bow_1", 2, {1, 1, 1, 1});
  EXPECT_EQ(end, 2 + 5 * 12);
  EXPECT_EQ(ks::text_width("Bow_1", 2), 5 * 12 - 2);
  int lit = 0, outside = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 100; ++x)
      if (im.at(x, y)[0]) {
        ++lit;
        if (x < 2 || x >= 2 + 58 || y < 3 || y >= 3 + 14) ++outside;
      }
  EXPECT_GT(lit, 60);
  EXPECT_EQ(outside, 0);
}

class SceneRender : public ::testing::Test {
 protected:
  void SetUp() override { ks::reset(); }
  void TearDown() override { ks::reset(); }
};

ks::View view_from_origin(float fov) {
  ks::View v{};
  v.fov_deg = fov;
  v.right[0] = 1;
  v.forward[1] = 1;
  v.up[2] = 1;
  v.hours = 12;
  return v;
}

// A square tie mesh of half size 0.1, facing back along -y towards the camera.
ks::Instance facing_camera(std::uint32_t slot, ks::Vec3 at) {
  ks::Instance i{};
  i.slot = slot;
  i.kind = ks::kInstanceKind;
  i.position[0] = at.x, i.position[1] = at.y, i.position[2] = at.z, i.position[3] = 1;
  i.side[0] = 1;
  i.forward[1] = -1;
  i.up[2] = 1;
  return i;
}

TEST_F(SceneRender, DrawsTheRegisteredMeshWhereTheViewAndAnchorSay) {
  ASSERT_EQ(korvex_scene3d_register_glb(48, fixture::glb(fixture::square(0.1f, 1, 0, 0)).data(),
                                        fixture::glb(fixture::square(0.1f, 1, 0, 0)).size()),
            0);
  ks::View v = view_from_origin(50);
  ks::Instance inst = facing_camera(48, {0.5f, 3, 0.2f});
  korvex_scene3d_submit(&v, &inst, 1);
  ks::RenderReport rep;
  ks::Image im = ks::render_frame({kW, kH, {}}, &rep);
  EXPECT_TRUE(rep.has_view);
  EXPECT_EQ(rep.instances_drawn, 1u);
  ks::Image bg = ks::render_frame({kW, kH, {}});  // for the background colour
  Px sky = px(bg, 0, 0);

  float t = std::tan(25 * kPi / 180);
  auto to_px = [&](float x, float z, float depth) {
    return std::pair<int, int>{static_cast<int>((x / (depth * t * kW / kH) + 1) * 0.5f * kW),
                               static_cast<int>((1 - z / (depth * t)) * 0.5f * kH)};
  };
  auto [cx, cy] = to_px(0.5f, 0.2f, 3);
  Px c = px(im, cx, cy);
  EXPECT_GT(c.r, 100);
  EXPECT_LT(c.g, 40);
  EXPECT_LT(c.b, 40);
  // The square spans 0.1 either side of the anchor: just inside is red, just outside is sky.
  auto [ix, iy] = to_px(0.5f + 0.09f, 0.2f + 0.09f, 3);
  EXPECT_GT(px(im, ix, iy).r, 100);
  auto [ox, oy] = to_px(0.5f + 0.115f, 0.2f, 3);
  EXPECT_TRUE(same(px(im, ox, oy), sky));
  auto [mx, my] = to_px(-0.5f, 0.2f, 3);  // the mirror image position stays empty
  EXPECT_TRUE(same(px(im, mx, my), sky));
}

TEST_F(SceneRender, FieldOfViewAndAnchorAxesComeFromTheRecords) {
  auto bytes = fixture::glb(fixture::square(0.1f, 0, 0, 1));
  ASSERT_EQ(korvex_scene3d_register_glb(49, bytes.data(), bytes.size()), 0);
  auto count_blue = [](const ks::Image& im) {
    int n = 0;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x)
        if (im.at(x, y)[2] > 100 && im.at(x, y)[0] < 40) ++n;
    return n;
  };
  ks::Instance inst = facing_camera(49, {0, 3, 0});
  ks::View wide = view_from_origin(50), narrow = view_from_origin(25);
  korvex_scene3d_submit(&wide, &inst, 1);
  int n_wide = count_blue(ks::render_frame({kW, kH, {}}));
  korvex_scene3d_submit(&narrow, &inst, 1);
  int n_narrow = count_blue(ks::render_frame({kW, kH, {}}));
  float ratio = std::tan(25 * kPi / 180) / std::tan(12.5f * kPi / 180);
  EXPECT_GT(n_wide, 100);
  EXPECT_NEAR(static_cast<double>(n_narrow) / n_wide, ratio * ratio, 0.25);

  // Seen edge-on (the anchor's up axis towards the camera) the square covers almost nothing.
  ks::Instance edge = inst;
  edge.up[2] = 0, edge.up[1] = -1;
  edge.forward[1] = 0, edge.forward[2] = 1;
  korvex_scene3d_submit(&wide, &edge, 1);
  EXPECT_LT(count_blue(ks::render_frame({kW, kH, {}})), n_wide / 10);
}

TEST_F(SceneRender, NoViewOrUnknownSlotDrawsNothing) {
  ks::RenderReport rep;
  ks::Image none = ks::render_frame({64, 48, {ks::Mannequin{}}}, &rep);
  EXPECT_FALSE(rep.has_view);
  EXPECT_EQ(rep.pixels_written, 0u);

  ks::View v = view_from_origin(50);
  ks::Instance inst = facing_camera(77, {0, 3, 0});
  korvex_scene3d_submit(&v, &inst, 1);
  ks::render_frame({64, 48, {}}, &rep);
  EXPECT_EQ(rep.instances_unknown, 1u);
  EXPECT_EQ(rep.pixels_written, 0u);

  ks::View zero{};
  korvex_scene3d_submit(&zero, nullptr, 0);
  ks::render_frame({64, 48, {}}, &rep);
  EXPECT_FALSE(rep.has_view);
}

TEST_F(SceneRender, MannequinStandsWhereItIsPlaced) {
  ks::View v = view_from_origin(50);
  korvex_scene3d_submit(&v, nullptr, 0);
  ks::Mannequin m;
  m.figure = ks::Figure::Lucia;
  m.position = {1.0f, 4, 0};
  m.forward = {0, -1, 0};  // facing the camera
  m.side = {-1, 0, 0};
  m.up = {0, 0, 1};
  ks::Image sky = ks::render_frame({kW, kH, {}});
  ks::Image im = ks::render_frame({kW, kH, {m}});
  float t = std::tan(25 * kPi / 180);
  int cx = static_cast<int>((1.0f / (4 * t * kW / kH) + 1) * 0.5f * kW);
  int chest_y = static_cast<int>((1 - 0.25f / (4 * t)) * 0.5f * kH);
  EXPECT_FALSE(same(px(im, cx, chest_y), px(sky, cx, chest_y)));
  int far_x = static_cast<int>((-1.0f / (4 * t * kW / kH) + 1) * 0.5f * kW);
  EXPECT_TRUE(same(px(im, far_x, chest_y), px(sky, far_x, chest_y)));
}

// The whole path a frame takes: the mod's ties as GLB, three mannequins facing the camera, ties
// at the no-skeleton anchor of two of them. The ties must show in front of the chests, where the
// anchors project.
TEST_F(SceneRender, TiesOnMannequinsSeenThroughTheView) {
  neckties::TiePreset jason = neckties::default_jason_preset();
  neckties::TiePreset npc = neckties::default_npc_preset();
  neckties::choose_swatch(jason, 12);  // teal: easy to tell from shirts and skin
  jason.pattern = neckties::Pattern::Solid;
  neckties::set_type(npc, static_cast<std::uint32_t>(neckties::TieType::BowButterfly));
  npc.pattern = neckties::Pattern::Solid;
  for (auto [slot, preset] : {std::pair{48u, &jason}, std::pair{49u, &npc}}) {
    neckties::FabricTexture fabric = neckties::fabric_for_preset(*preset);
    neckties::GlbBytes glb = neckties::encode_glb(neckties::build_tie_mesh(*preset, neckties::view_of(fabric)));
    ASSERT_EQ(korvex_scene3d_register_glb(slot, glb.data(), glb.size()), 0) << ks::last_refusal();
  }
  // Camera 2.2 m in front of the row, at chest height, looking along +y.
  ks::View v = view_from_origin(40);
  v.position[1] = -2.2f;
  v.position[2] = 0.35f;
  std::vector<ks::Mannequin> people;
  std::vector<ks::Instance> ties;
  const ks::Figure figures[3] = {ks::Figure::Jason, ks::Figure::Lucia, ks::Figure::Npc};
  for (int i = 0; i < 3; ++i) {
    ks::Mannequin m;
    m.figure = figures[i];
    m.position = {(i - 1) * 0.7f, 0, 0};
    m.forward = {0, -1, 0};
    m.up = {0, 0, 1};
    m.side = ks::cross(m.forward, m.up);
    people.push_back(m);
    if (i == 1) continue;  // Lucia wears nothing
    ks::Vec3 anchor = m.position + m.up * 0.48f + m.forward * 0.11f;
    ks::Instance inst{};
    inst.slot = i == 0 ? 48 : 49;
    inst.kind = ks::kInstanceKind;
    inst.position[0] = anchor.x, inst.position[1] = anchor.y, inst.position[2] = anchor.z, inst.position[3] = 1;
    inst.side[0] = m.side.x, inst.side[1] = m.side.y, inst.side[2] = m.side.z;
    inst.forward[0] = m.forward.x, inst.forward[1] = m.forward.y, inst.forward[2] = m.forward.z;
    inst.up[0] = m.up.x, inst.up[1] = m.up.y, inst.up[2] = m.up.z;
    ties.push_back(inst);
  }
  korvex_scene3d_submit(&v, ties.data(), ties.size());
  ks::RenderReport rep;
  const int w = 640, h = 400;
  ks::Image im = ks::render_frame({w, h, people}, &rep);
  EXPECT_EQ(rep.instances_drawn, 2u);
  ks::write_png(std::string(KORVEX_BINARY_DIR) + "/scene3d_frame.png", im);

  ks::Raster probe(w, h);
  probe.set_camera(*ks::camera_of(v));
  auto teal_like = [](Px p) { return p.g > p.r + 30 && p.b > p.r + 30; };
  auto dark_blue_like = [](Px p) { return p.b > p.r + 15 && p.b > 40 && p.r < 60; };
  // Jason's blade, 15 cm below the anchor, and the NPC's bow at its anchor.
  float x, y, z;
  ASSERT_TRUE(probe.project(people[0].position + ks::Vec3{0, -0.125f, 0.48f - 0.15f}, x, y, z));
  EXPECT_TRUE(teal_like(px(im, static_cast<int>(x), static_cast<int>(y))))
      << px(im, int(x), int(y)).r << "," << px(im, int(x), int(y)).g << "," << px(im, int(x), int(y)).b;
  ASSERT_TRUE(probe.project(people[2].position + ks::Vec3{0.04f, -0.13f, 0.48f}, x, y, z));
  EXPECT_TRUE(dark_blue_like(px(im, static_cast<int>(x), static_cast<int>(y))))
      << px(im, int(x), int(y)).r << "," << px(im, int(x), int(y)).g << "," << px(im, int(x), int(y)).b;
  // Lucia's chest shows her top, not a tie.
  ASSERT_TRUE(probe.project(people[1].position + ks::Vec3{0, -0.11f, 0.33f}, x, y, z));
  Px top = px(im, static_cast<int>(x), static_cast<int>(y));
  EXPECT_FALSE(teal_like(top));
  EXPECT_GT(top.r, 120);
}

// The simulator's picture export: the figures it is handed are the mannequins drawn, and the PNG
// is the one the service's own encoder makes; bad sizes and short buffers are refused cleanly.
TEST_F(SceneRender, PictureExportDrawsTheFiguresItIsHanded) {
  ks::View v = view_from_origin(50);
  korvex_scene3d_submit(&v, nullptr, 0);
  KorvexSimFigure figures[2] = {};
  const ks::Vec3 at[2] = {{-0.4f, 3, 0}, {0.4f, 3, 0}};
  std::vector<ks::Mannequin> people;
  for (int i = 0; i < 2; ++i) {
    KorvexSimFigure& f = figures[i];
    f.figure = i == 0 ? 1 : 2;  // Lucia, then an NPC
    f.neckwear = i == 1;
    f.position[0] = at[i].x, f.position[1] = at[i].y, f.position[2] = at[i].z;
    f.side[0] = -1, f.forward[1] = -1, f.up[2] = 1;
    ks::Mannequin m;
    m.figure = i == 0 ? ks::Figure::Lucia : ks::Figure::Npc;
    m.neckwear = i == 1;
    m.position = at[i];
    m.side = {-1, 0, 0}, m.forward = {0, -1, 0}, m.up = {0, 0, 1};
    people.push_back(m);
  }
  const int w = 200, h = 120;
  const std::vector<std::uint8_t> expected = ks::encode_png(ks::render_frame({w, h, people}));
  const std::vector<std::uint8_t> empty = ks::encode_png(ks::render_frame({w, h, {}}));
  ASSERT_NE(expected, empty);

  std::vector<std::uint8_t> out(expected.size(), 0xAB);
  // A buffer one byte short: the size is answered, nothing is written.
  EXPECT_EQ(korvex_scene3d_sim_picture_png(figures, 2, w, h, out.data(), out.size() - 1), expected.size());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAB; }));
  ASSERT_EQ(korvex_scene3d_sim_picture_png(figures, 2, w, h, out.data(), out.size()), expected.size());
  EXPECT_EQ(out, expected);

  const struct {
    const KorvexSimFigure* figures;
    std::uint32_t count, width, height;
  } refused[] = {
      {figures, 2, 0, h}, {figures, 2, w, 0}, {figures, 2, 4097, h}, {figures, 2, w, 4097}, {nullptr, 1, w, h}};
  for (const auto& r : refused)
    EXPECT_EQ(korvex_scene3d_sim_picture_png(r.figures, r.count, r.width, r.height, out.data(), out.size()), 0u)
        << r.width << " x " << r.height << ", " << r.count;
}

}  // namespace
