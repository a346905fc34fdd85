// A small software rasteriser for the scene service's pictures and the tie preview tool.
//
// Triangles are given in world coordinates with a per-vertex normal and RGBA colour; a camera
// (perspective or orthographic) projects them, a z-buffer keeps the nearest surface, and each
// pixel is lit by one directional light (two-sided: a face seen from behind is lit as if its
// normal pointed at the viewer) with an ambient term and an optional specular highlight.
// Triangles are clipped against the near plane, so geometry behind the camera is safe to draw.
// Output is 8-bit RGBA, row 0 at the top; `encode_png` / `write_png` turn it into a PNG file.
// A 5x7 bitmap font draws short labels (upper-case letters, digits and a few signs; lower-case
// letters are drawn as upper-case, anything else as a blank).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::scene3d {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Unit vector, or `fallback` when `v` is too short (or not finite) to have a direction.
Vec3 normalize(Vec3 v, Vec3 fallback = {0, 0, 1});

struct Color {
  float r = 0, g = 0, b = 0, a = 1;  // 0..1
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom

  Image() = default;
  Image(int w, int h, Color fill = {0, 0, 0, 1});
  std::uint8_t* at(int x, int y) { return rgba.data() + 4 * (static_cast<std::size_t>(y) * width + x); }
  const std::uint8_t* at(int x, int y) const { return rgba.data() + 4 * (static_cast<std::size_t>(y) * width + x); }
  // Copies `src` with its top-left corner at (x, y), clipped to this image.
  void blit(const Image& src, int x, int y);
  void fill_rect(int x, int y, int w, int h, Color c);
};

struct Camera {
  Vec3 position;
  Vec3 right{1, 0, 0};
  Vec3 up{0, 0, 1};
  Vec3 forward{0, 1, 0};           // viewing direction
  float fov_y_deg = 50.0f;         // perspective: vertical field of view
  float ortho_half_height = 0.0f;  // > 0: orthographic, half the visible height in world units
  float near_plane = 0.01f;
};

// Builds a camera at `eye` looking at `target` with `world_up` as the rough up direction.
Camera look_at(Vec3 eye, Vec3 target, Vec3 world_up, float fov_y_deg);

struct Light {
  Vec3 to_light = normalize({-0.35f, -0.8f, 0.6f});  // direction towards the light, world
  float ambient = 0.38f;
  float diffuse = 0.72f;
};

// How a surface reflects: plain matte by default.
struct Material {
  float specular = 0.0f;    // strength of the highlight, 0..1
  float shininess = 16.0f;  // Blinn-Phong exponent
};

// Highlight of a glTF metallic-roughness material, for the preview of a tie's finish.
Material material_from_pbr(float metallic, float roughness);

struct RasterVertex {
  Vec3 position;  // world
  Vec3 normal;    // world, need not be unit length
  Color color;
};

class Raster {
 public:
  Raster(int width, int height);

  void clear(Color background);
  void set_camera(const Camera& camera) { camera_ = camera; }
  void set_light(const Light& light) { light_ = light; }
  void set_material(const Material& material) { material_ = material; }
  const Camera& camera() const { return camera_; }

  void draw_triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
  // An indexed triangle list: `positions` and `normals` hold 3 floats per vertex and `colors` 4,
  // all already in world coordinates. Triangles with an index out of range are skipped.
  void draw_indexed(std::span<const float> positions, std::span<const float> normals, std::span<const float> colors,
                    std::span<const std::uint32_t> indices);

  // Where a world point lands on the image (pixel coordinates, y down) and its depth; false when
  // it lies behind the near plane.
  bool project(Vec3 world, float& px, float& py, float& depth) const;

  const Image& image() const { return image_; }
  Image& image() { return image_; }
  std::uint64_t pixels_written() const { return pixels_written_; }

 private:
  struct ViewVertex {
    float x, y, z;   // view space
    float attr[10];  // normal xyz, colour rgba, view position xyz
  };
  ViewVertex to_view(const RasterVertex& v) const;
  void raster_clipped(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c);
  Color shade(const float* attr) const;

  Image image_;
  std::vector<float> depth_;
  Camera camera_;
  Light light_;
  Material material_;
  std::uint64_t pixels_written_ = 0;
};

// An 8-bit RGBA PNG of the image (png_write.cpp): every row Sub-filtered, one image data chunk
// that libdeflate compresses at its fastest level. Empty for an empty image.
std::vector<std::uint8_t> encode_png(const Image& image);
// Writes the PNG file; false when it cannot be written.
bool write_png(const std::string& path, const Image& image);

// Draws `text` in the 5x7 font with its top-left corner at (x, y), each font pixel `scale`
// image pixels wide; returns the x after the last glyph.
int draw_text(Image& image, int x, int y, std::string_view text, int scale, Color color);
int text_width(std::string_view text, int scale);

}  // namespace korvex::scene3d
