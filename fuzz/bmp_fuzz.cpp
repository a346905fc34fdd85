// The bmp reader on arbitrary bytes: no crash, no leak, no undefined behaviour, and every
// accepted image well formed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_image_check.h"
#include "mod/src/textures/bmp_tga.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static volatile unsigned sink;
  sink = fuzz_support::check_image(neckties::decode_bmp(std::span<const std::uint8_t>(data, size)));
  return 0;
}
