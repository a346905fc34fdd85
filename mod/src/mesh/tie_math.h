// Single-precision arithmetic shared by the fabric and the tie mesh.
//
// Contract: every function here is written out in plain f32 operations in a fixed order, with
// no library maths, so that a given preset yields the same bits in every build (the tree is
// compiled with -ffp-contract=off and without fast-math). The sine is a short polynomial on
// the wrapped angle, the square root a bit-pattern seed refined by four Newton steps; both are
// approximations and are meant to be: the tie's bytes are defined by them.
// NaN and infinities: `trunc_f`/`floor_f` return them unchanged, `sqrt_f` gives 0 for v <= 0
// and NaN, `normalise` gives (0, 0, 1) for any vector it cannot scale to unit length.
// All are constexpr: tables of values that depend on no input are worked out while compiling,
// with the same IEEE single-precision operations (the tests compare them with run-time results).
#pragma once

#include <bit>
#include <cstdint>

namespace neckties {

struct Vec3 {
  float x, y, z;
  bool operator==(const Vec3&) const = default;
};
static_assert(sizeof(Vec3) == 12);

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kTwoPi = 2.0f * kPi;
inline constexpr float kHalfPi = 0.5f * kPi;

constexpr bool is_finite(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) != 0x7F800000u; }

// Truncation toward zero. Values of magnitude 2^23 and above are already whole.
constexpr float trunc_f(float x) {
  if (!(x > -8388608.0f && x < 8388608.0f)) return x;
  return static_cast<float>(static_cast<std::int32_t>(x));
}

constexpr float floor_f(float x) {
  float t = trunc_f(x);
  if (t > x) t = t - 1.0f;
  return t;
}

constexpr float fract_f(float x) { return x - floor_f(x); }

constexpr float min_f(float a, float b) { return b < a ? b : a; }
constexpr float max_f(float a, float b) { return b > a ? b : a; }
constexpr float abs_f(float x) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu); }

// Brings an angle into [-pi, pi].
constexpr float wrap_angle(float x) {
  float r = x - trunc_f(x / kTwoPi) * kTwoPi;
  if (r > kPi) {
    r = r - kTwoPi;
  } else if (r < -kPi) {
    r = r + kTwoPi;
  }
  return r;
}

constexpr float sin_f(float x) {
  x = wrap_angle(x);
  float x2 = x * x;
  return x * (1.0f + (x2 / -6.0f) * (1.0f + (x2 / -20.0f) * (1.0f + x2 / -42.0f)));
}

constexpr float cos_f(float x) { return sin_f(x + kHalfPi); }

constexpr float sqrt_f(float v) {
  if (!(v > 0.0f)) return 0.0f;
  float s = std::bit_cast<float>((std::bit_cast<std::uint32_t>(v) >> 1) + 0x1fc00000u);
  for (int i = 0; i < 4; ++i) s = (s + v / s) * 0.5f;
  return s;
}

constexpr Vec3 normalise(Vec3 n) {
  float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
  if (!(len2 > 1e-12f) || !is_finite(len2)) return {0.0f, 0.0f, 1.0f};
  float len = sqrt_f(len2);
  return {n.x / len, n.y / len, n.z / len};
}

constexpr Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

}  // namespace neckties
