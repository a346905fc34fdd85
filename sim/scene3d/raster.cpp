/*
 * Draws lit triangles in software into an RGBA image with a depth buffer, alongside plain fills,
 * copies and bitmap text. Each triangle is moved into camera axes and clipped at the near plane,
 * and the one or two triangles left are projected, depth-tested and shaded pixel by pixel. Camera,
 * light and material are read at draw time, so they must be set before the draws they should
 * affect. Text, fills and copies write straight to the image and ignore depth.
 */
#include "sim/scene3d/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvex::scene3d {

Vec3 normalize(Vec3 v, Vec3 fallback) {
  float len2 = dot(v, v);
  // Written as a negated comparison so that a NaN length also takes the fallback; the second test
  // catches components so large that their squares overflow to infinity.
  if (!(len2 > 1e-20f) || !std::isfinite(len2)) return fallback;
  float inv = 1.0f / std::sqrt(len2);
  return v * inv;
}

namespace {

std::uint8_t to_byte(float v) {
  // NaN fails this comparison too and becomes 0, so the cast below gets a number in range.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Adding 0.5 rounds to nearest: 0.5 gives 128, where plain truncation of 127.5 would give 127.
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

Image::Image(int w, int h, Color fill) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4) {
  fill_rect(0, 0, w, h, fill);
}

void Image::fill_rect(int x, int y, int w, int h, Color c) {
  std::uint8_t px[4] = {to_byte(c.r), to_byte(c.g), to_byte(c.b), to_byte(c.a)};
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  if (x0 >= x1) return;
  // A row at a time, the pixel as one word: the compiler writes it as wide stores.
  std::uint32_t word;
  std::memcpy(&word, px, 4);
  for (int yy = y0; yy < y1; ++yy) {
    std::uint8_t* row = at(x0, yy);
    for (int i = 0; i < x1 - x0; ++i) std::memcpy(row + 4 * static_cast<std::size_t>(i), &word, 4);
  }
}

void Image::blit(const Image& src, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    int dy = y + sy;
    if (dy < 0 || dy >= height) continue;
    for (int sx = 0; sx < src.width; ++sx) {
      int dx = x + sx;
      if (dx < 0 || dx >= width) continue;
      std::memcpy(at(dx, dy), src.at(sx, sy), 4);
    }
  }
}

Camera look_at(Vec3 eye, Vec3 target, Vec3 world_up, float fov_y_deg) {
  Camera c;
  c.position = eye;
  c.forward = normalize(target - eye, {0, 1, 0});
  // Looking straight along world_up makes the cross product vanish, so right falls back to +x.
  c.right = normalize(cross(c.forward, world_up), {1, 0, 0});
  c.up = cross(c.right, c.forward);
  c.fov_y_deg = fov_y_deg;
  return c;
}

Material material_from_pbr(float metallic, float roughness) {
  Material m;
  // Unusable inputs are replaced before clamping, since std::clamp would pass a NaN through. The
  // replacements give the dullest result: specular 0.15 and shininess 6.
  if (!std::isfinite(metallic)) metallic = 0;
  if (!std::isfinite(roughness)) roughness = 1;
  float smooth = 1.0f - std::clamp(roughness, 0.0f, 1.0f);
  // Roughness 0.5 and metallic 0 give 0.15 + 0.55 * 0.25 = 0.2875, with shininess 6 + 90 * 0.25 =
  // 28.5. The three weights add up to 1.
  m.specular = std::clamp(0.15f + 0.55f * smooth * smooth + 0.3f * std::clamp(metallic, 0.0f, 1.0f), 0.0f, 1.0f);
  m.shininess = 6.0f + 90.0f * smooth * smooth;
  return m;
}

Raster::Raster(int width, int height) : depth_(static_cast<std::size_t>(width) * height) {
  // Filled once, by the clear (an Image made with its own fill would be filled twice).
  image_.width = width;
  image_.height = height;
  image_.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  clear({0, 0, 0, 1});
}

// Camera, light and material stay as set. Infinite depth lets the first surface of any finite
// depth pass the test in raster_clipped.
void Raster::clear(Color background) {
  image_.fill_rect(0, 0, image_.width, image_.height, background);
  std::fill(depth_.begin(), depth_.end(), INFINITY);
  pixels_written_ = 0;
}

Raster::ViewVertex Raster::to_view(const RasterVertex& v) const {
  Vec3 d = v.position - camera_.position;
  ViewVertex o;
  o.x = dot(d, camera_.right);
  o.y = dot(d, camera_.up);
  o.z = dot(d, camera_.forward);
  // Normalised before interpolation so that vertices with longer normals don't pull the blend
  // towards themselves. A zero normal becomes +z here.
  Vec3 n = normalize(v.normal);
  o.attr[0] = n.x;
  o.attr[1] = n.y;
  o.attr[2] = n.z;
  o.attr[3] = v.color.r;
  o.attr[4] = v.color.g;
  o.attr[5] = v.color.b;
  o.attr[6] = v.color.a;
  // The offset from the camera is stored along world axes, not camera axes, because shade combines
  // it with world-space normals and the world-space light direction.
  o.attr[7] = d.x;
  o.attr[8] = d.y;
  o.attr[9] = d.z;
  return o;
}

// Uses the same mapping as raster_clipped. With a 90 degree field of view and a 200 by 100 image,
// a point at x = 2, y = 0, z = 2 in camera axes has half_h = 2 and half_w = 4 and lands at (150,
// 50).
bool Raster::project(Vec3 world, float& px, float& py, float& depth) const {
  Vec3 d = world - camera_.position;
  float x = dot(d, camera_.right), y = dot(d, camera_.up), z = dot(d, camera_.forward);
  // The outputs are left unwritten on this path. A point beside the picture still returns true.
  if (z < camera_.near_plane) return false;
  float w = static_cast<float>(image_.width), h = static_cast<float>(image_.height);
  float half_h;
  if (camera_.ortho_half_height > 0) {
    half_h = camera_.ortho_half_height;
  } else {
    half_h = z * std::tan(camera_.fov_y_deg * 0.5f * 3.14159265f / 180.0f);
  }
  float half_w = half_h * w / h;
  px = (x / half_w + 1.0f) * 0.5f * w;
  py = (1.0f - y / half_h) * 0.5f * h;
  depth = z;
  return true;
}

void Raster::draw_triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
  ViewVertex v[3] = {to_view(a), to_view(b), to_view(c)};
  for (const auto& vv : v)
    if (!std::isfinite(vv.x) || !std::isfinite(vv.y) || !std::isfinite(vv.z)) return;
  float near = camera_.near_plane;
  // Clip against the near plane (Sutherland-Hodgman against one plane: up to four vertices).
  ViewVertex poly[4];
  int n = 0;
  // Walks the edges p to q, keeping p when it is in front and adding the crossing point when the
  // edge changes side. One vertex behind the plane leaves four points, two behind leave three.
  for (int i = 0; i < 3; ++i) {
    const ViewVertex& p = v[i];
    const ViewVertex& q = v[(i + 1) % 3];
    bool pin = p.z >= near, qin = q.z >= near;
    if (pin) poly[n++] = p;
    if (pin != qin) {
      float t = (near - p.z) / (q.z - p.z);
      ViewVertex r;
      r.x = p.x + (q.x - p.x) * t;
      r.y = p.y + (q.y - p.y) * t;
      // Set exactly rather than interpolated, so rounding can't put the point behind the plane
      // before raster_clipped divides by z.
      r.z = near;
      for (int k = 0; k < 10; ++k) r.attr[k] = p.attr[k] + (q.attr[k] - p.attr[k]) * t;
      poly[n++] = r;
    }
  }
  if (n < 3) return;
  raster_clipped(poly[0], poly[1], poly[2]);
  if (n == 4) raster_clipped(poly[0], poly[2], poly[3]);
}

void Raster::draw_indexed(std::span<const float> positions, std::span<const float> normals,
                          std::span<const float> colors, std::span<const std::uint32_t> indices) {
  std::size_t count = positions.size() / 3;
  // Reads positions unchecked, so the index test in the loop below must run first. A vertex beyond
  // the normals keeps the zero default, which to_view turns into +z.
  auto vertex = [&](std::uint32_t i) {
    RasterVertex v;
    v.position = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
    if (normals.size() >= 3 * (static_cast<std::size_t>(i) + 1))
      v.normal = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
    if (colors.size() >= 4 * (static_cast<std::size_t>(i) + 1))
      v.color = {colors[4 * i], colors[4 * i + 1], colors[4 * i + 2], colors[4 * i + 3]};
    else
      v.color = {1, 1, 1, 1};
    return v;
  };
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    std::uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (i0 >= count || i1 >= count || i2 >= count) continue;
    draw_triangle(vertex(i0), vertex(i1), vertex(i2));
  }
}

Color Raster::shade(const float* attr) const {
  Vec3 n = normalize({attr[0], attr[1], attr[2]});
  Vec3 to_eye = normalize(-Vec3{attr[7], attr[8], attr[9]}, -camera_.forward);
  if (camera_.ortho_half_height > 0) to_eye = -camera_.forward;
  if (dot(n, to_eye) < 0) n = -n;  // two-sided lighting
  Vec3 l = normalize(light_.to_light);
  float diff = std::max(dot(n, l), 0.0f);
  // May pass 1: the default light facing the surface gives 0.38 + 0.72 = 1.1, and to_byte caps
  // each channel.
  float k = light_.ambient + light_.diffuse * diff;
  float spec = 0;
  // Without the diff test a surface turned away from the light could still show a highlight.
  if (material_.specular > 0 && diff > 0) {
    Vec3 h = normalize(l + to_eye);
    spec = material_.specular * std::pow(std::max(dot(n, h), 0.0f), material_.shininess);
  }
  return {attr[3] * k + spec, attr[4] * k + spec, attr[5] * k + spec, attr[6]};
}

// Expects vertices at or in front of the near plane, as draw_triangle supplies them, because
// perspective divides by z.
void Raster::raster_clipped(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c) {
  const float w = static_cast<float>(image_.width), h = static_cast<float>(image_.height);
  const bool ortho = camera_.ortho_half_height > 0;
  const float t = ortho ? 0.0f : std::tan(camera_.fov_y_deg * 0.5f * 3.14159265f / 180.0f);
  const ViewVertex* v[3] = {&a, &b, &c};
  float sx[3], sy[3], inv_w[3];
  for (int i = 0; i < 3; ++i) {
    float half_h = ortho ? camera_.ortho_half_height : v[i]->z * t;
    float half_w = half_h * w / h;
    sx[i] = (v[i]->x / half_w + 1.0f) * 0.5f * w;
    sy[i] = (1.0f - v[i]->y / half_h) * 0.5f * h;
    // 1/z varies linearly across the screen while z does not, so attributes are weighted by it.
    // For orthographic views a constant 1 turns the same formulas into plain linear blending.
    inv_w[i] = ortho ? 1.0f : 1.0f / v[i]->z;
  }
  float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  // Rejects edge-on triangles, whose area would make inv_area blow up, and NaN as well.
  if (!(std::fabs(area) > 1e-12f)) return;
  float fx0 = std::min({sx[0], sx[1], sx[2]}), fx1 = std::max({sx[0], sx[1], sx[2]});
  float fy0 = std::min({sy[0], sy[1], sy[2]}), fy1 = std::max({sy[0], sy[1], sy[2]});
  if (fx1 < 0 || fy1 < 0 || fx0 > w || fy0 > h) return;
  int x0 = std::max(0, static_cast<int>(std::floor(fx0)));
  int x1 = std::min(image_.width - 1, static_cast<int>(std::ceil(fx1)));
  int y0 = std::max(0, static_cast<int>(std::floor(fy0)));
  int y1 = std::min(image_.height - 1, static_cast<int>(std::ceil(fy1)));
  float inv_area = 1.0f / area;
  for (int py = y0; py <= y1; ++py) {
    float cy = static_cast<float>(py) + 0.5f;
    for (int px = x0; px <= x1; ++px) {
      float cx = static_cast<float>(px) + 0.5f;
      // Barycentric weights from the edge functions, normalised by the signed area so that
      // both windings fill.
      float w0 = ((sx[1] - cx) * (sy[2] - cy) - (sx[2] - cx) * (sy[1] - cy)) * inv_area;
      float w1 = ((sx[2] - cx) * (sy[0] - cy) - (sx[0] - cx) * (sy[2] - cy)) * inv_area;
      float w2 = 1.0f - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      float iw = w0 * inv_w[0] + w1 * inv_w[1] + w2 * inv_w[2];
      // Halfway on screen between depths 1 and 3, iw is (1 + 1/3) / 2 = 2/3 and z is 1.5, not the
      // 2 a linear blend would give.
      float z = ortho ? (w0 * v[0]->z + w1 * v[1]->z + w2 * v[2]->z) : 1.0f / iw;
      std::size_t idx = static_cast<std::size_t>(py) * image_.width + px;
      // Strictly nearer wins, so at equal depth the surface drawn first stays.
      if (!(z < depth_[idx])) continue;
      float attr[10];
      for (int k = 0; k < 10; ++k)
        attr[k] = (w0 * v[0]->attr[k] * inv_w[0] + w1 * v[1]->attr[k] * inv_w[1] + w2 * v[2]->attr[k] * inv_w[2]) / iw;
      Color col = shade(attr);
      std::uint8_t* p = image_.at(px, py);
      // Translucent pixels leave no depth, so something opaque drawn later behind them would
      // overwrite them; draw opaque surfaces first.
      float alpha = std::clamp(col.a, 0.0f, 1.0f);
      if (alpha >= 0.999f) {
        depth_[idx] = z;
        p[0] = to_byte(col.r);
        p[1] = to_byte(col.g);
        p[2] = to_byte(col.b);
        p[3] = 255;
      } else {
        // Translucent: blend over what is there, keep the depth of what is behind.
        p[0] = to_byte(col.r * alpha + p[0] / 255.0f * (1 - alpha));
        p[1] = to_byte(col.g * alpha + p[1] / 255.0f * (1 - alpha));
        p[2] = to_byte(col.b * alpha + p[2] / 255.0f * (1 - alpha));
      }
      // Counts writes, not distinct pixels: a spot covered twice adds two.
      ++pixels_written_;
    }
  }
}

// ---- 5x7 bitmap font ----

namespace {

// Rows run from top to bottom and need at least five characters each, since draw_text reads
// columns 0 to 4 unchecked; '#' marks a lit pixel.
struct Glyph {
  char c;
  const char* rows[7];
};

constexpr Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'_', {"     ", "     ", "     ", "     ", "     ", "     ", "#####"}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'#', {" # # ", " # # ", "#####", " # # ", "#####", " # # ", " # # "}},
    {'&', {" ##  ", "#  # ", "# #  ", " #   ", "# # #", "#  # ", " ## #"}},
};

const Glyph* find_glyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

}  // namespace

int text_width(std::string_view text, int scale) {
  if (text.empty()) return 0;
  // Each character takes five columns plus one of spacing, and the spacing after the last is
  // removed: three characters at scale 2 measure 36 - 2 = 34.
  return static_cast<int>(text.size()) * 6 * scale - scale;
}

int draw_text(Image& image, int x, int y, std::string_view text, int scale, Color color) {
  for (char ch : text) {
    const Glyph* g = find_glyph(ch);
    if (g) {
      for (int r = 0; r < 7; ++r)
        for (int col = 0; col < 5; ++col)
          if (g->rows[r][col] == '#') image.fill_rect(x + col * scale, y + r * scale, scale, scale, color);
    }
    // Runs for missing glyphs too, keeping the spacing even. The returned x includes the trailing
    // gap: three characters at scale 2 from x = 10 return 46.
    x += 6 * scale;
  }
  return x;
}

}  // namespace korvex::scene3d
