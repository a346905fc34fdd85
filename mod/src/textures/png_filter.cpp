#include "mod/src/textures/png_filter.h"

#include <cstring>

namespace neckties {
namespace {

// The Paeth predictor: the neighbour (left a, above b, upper left c) closest to a + b - c,
// ties going to a, then b.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;                  // |p - a|
  const int pb = a > c ? a - c : c - a;                  // |p - b|
  const int pc2 = a + b - 2 * c;
  const int pc = pc2 < 0 ? -pc2 : pc2;                   // |p - c|
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

template <int N>
void unfilter(std::uint8_t filter, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
              std::size_t stride) {
  switch (filter) {
    case 0:
      std::memcpy(out, src, stride);
      return;
    case 1:
      for (std::size_t i = 0; i < N && i < stride; ++i) out[i] = src[i];
      for (std::size_t i = N; i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + out[i - N]);
      return;
    case 2:
      for (std::size_t i = 0; i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + prev[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < N && i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + (prev[i] >> 1));
      for (std::size_t i = N; i < stride; ++i)
        out[i] = static_cast<std::uint8_t>(src[i] + ((unsigned(out[i - N]) + prev[i]) >> 1));
      return;
    case 4:
      // With no left neighbour, a = c = 0 and the predictor is b.
      for (std::size_t i = 0; i < N && i < stride; ++i) out[i] = static_cast<std::uint8_t>(src[i] + prev[i]);
      for (std::size_t i = N; i < stride; ++i)
        out[i] = static_cast<std::uint8_t>(src[i] + paeth(out[i - N], prev[i], prev[i - N]));
      return;
    default:
      return;
  }
}

}  // namespace

void unfilter_row(std::uint8_t filter, int bpp, const std::uint8_t* src, const std::uint8_t* prev,
                  std::uint8_t* out, std::size_t stride) {
  switch (bpp) {
    case 1: unfilter<1>(filter, src, prev, out, stride); return;
    case 2: unfilter<2>(filter, src, prev, out, stride); return;
    case 3: unfilter<3>(filter, src, prev, out, stride); return;
    default: unfilter<4>(filter, src, prev, out, stride); return;
  }
}

}  // namespace neckties
