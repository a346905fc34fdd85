// The anchor frame of a tie on a wearer's neck, from the wearer's position E and axes R, F, U and
// the model-space positions of the neck bones A, B and the optional C (none: missing or
// unreadable). world(b) = E + b.x R + b.y F + b.z U.
//
// - A or B missing or not finite: position E + 0.48 U + 0.11 F, axes R, F, U.
// - Otherwise up = unit(world(A) - world(C or B)) (else U); forward = F without its part along
//   up, made unit (else unit F, else F); side = unit(forward x up) (else R); forward =
//   unit(up x side) (else the forward before); position = 0.58 world(A) + 0.42 world(B) +
//   0.078 forward - 0.015 up. A vector is too short for unit() when its squared length is below
//   1e-8 or not finite.
//
// Single precision in exactly this order, the same bits in every build. Several wearers are
// worked out together as the lanes of one SSE computation (each lane's result is the bits one
// wearer alone gets): a frame's anchors then wait once, not once per wearer, on the chain of
// square roots and divisions. Pure: no game access.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "mod/src/mesh/tie_math.h"

namespace neckties {

struct AnchorFrame {
  Vec3 position, side, forward, up;
};

struct AnchorInputs {
  Vec3 e, r, f, u;
  std::optional<Vec3> a, b, c;
};

inline constexpr std::size_t kAnchorLanes = 4;

// out[i] is the anchor of in[i]; at most kAnchorLanes wearers (more is a caller bug: only the first
// kAnchorLanes are worked out), `out` at least as long as `in`.
void anchors_from_bones(std::span<const AnchorInputs> in, std::span<AnchorFrame> out);

AnchorFrame anchor_from_bones(Vec3 e, Vec3 r, Vec3 f, Vec3 u, std::optional<Vec3> a, std::optional<Vec3> b,
                              std::optional<Vec3> c);

}  // namespace neckties
