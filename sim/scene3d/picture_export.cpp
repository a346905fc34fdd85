// The simulator's picture export: the frame rendered with the figures the simulator places,
// encoded as PNG inside the scene service, so that the Linux build and the real DLL under Wine
// draw their pictures with the same code.
#include <algorithm>

#include "sim/scene3d/raster.h"
#include "sim/scene3d/render.h"
#include "sim/scene3d/scene3d.h"

namespace {

namespace ks = korvex::scene3d;

constexpr std::uint32_t kMaxSide = 4096;

ks::Vec3 vec(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

}  // namespace

extern "C" std::uint64_t korvex_scene3d_sim_picture_png(const KorvexSimFigure* figures, std::uint32_t count,
                                                        std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                                                        std::uint64_t capacity) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return 0;
  if (count > 0 && figures == nullptr) return 0;
  ks::RenderRequest request;
  request.width = static_cast<int>(width);
  request.height = static_cast<int>(height);
  for (std::uint32_t i = 0; i < count; ++i) {
    const KorvexSimFigure& f = figures[i];
    ks::Mannequin m;
    m.figure = f.figure == 1 ? ks::Figure::Lucia : f.figure == 2 ? ks::Figure::Npc : ks::Figure::Jason;
    m.position = vec(f.position);
    m.side = vec(f.side);
    m.forward = vec(f.forward);
    m.up = vec(f.up);
    m.neckwear = f.neckwear != 0;
    request.mannequins.push_back(m);
  }
  const std::vector<std::uint8_t> png = ks::encode_png(ks::render_frame(request));
  if (out != nullptr && png.size() <= capacity) std::copy(png.begin(), png.end(), out);
  return png.size();
}
