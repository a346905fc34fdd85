// A decoded custom image as a tie fabric.
#pragma once

#include "mod/src/mesh/fabric.h"
#include "mod/src/textures/image.h"

namespace neckties {

inline FabricTexture fabric_of_image(const TextureImage& image) {
  FabricTexture t;
  t.pixels.assign(image.pixels.begin(), image.pixels.end());
  t.width = image.width;
  t.height = image.height;
  return t;
}

// The image's pixels taken over, not copied.
inline FabricTexture fabric_of_image(TextureImage&& image) {
  FabricTexture t;
  t.pixels = std::move(image.pixels);
  t.width = image.width;
  t.height = image.height;
  return t;
}

}  // namespace neckties
