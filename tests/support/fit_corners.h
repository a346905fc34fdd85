// The 64 corners of a tie's fit: each of width, length, knot, forward and upward offset and tilt
// at its least or its most, chosen by one bit of `corner` (0 to 63) in that order.
#pragma once

#include "mod/src/config/preset.h"

namespace neckties::testing {

inline constexpr int kFitCorners = 64;

inline void set_fit_corner(TiePreset& p, int corner) {
  p.width = corner & 1 ? kWidthMax : kWidthMin;
  p.length = corner & 2 ? kLengthMax : kLengthMin;
  p.knot = corner & 4 ? kKnotMax : kKnotMin;
  p.offset_fwd = corner & 8 ? kOffsetFwdMax : kOffsetFwdMin;
  p.offset_up = corner & 16 ? kOffsetUpMax : kOffsetUpMin;
  p.tilt = corner & 32 ? kTiltMax : kTiltMin;
}

}  // namespace neckties::testing
