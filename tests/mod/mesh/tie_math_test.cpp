// The tie's own arithmetic: the values its approximations must produce, bit for bit where the
// tie's bytes depend on them, and their accuracy against the C library elsewhere.
#include "mod/src/mesh/tie_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace neckties {
namespace {

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(TieMath, CosineOfZeroIsTheApproximationsValue) {
  EXPECT_EQ(bits(sin_f(0.0f)), bits(0.0f));
  EXPECT_EQ(bits(cos_f(0.0f)), bits(0.99984318f));
  EXPECT_NE(cos_f(0.0f), 1.0f);
}

TEST(TieMath, SineStaysCloseToTheTrueSineAfterWrapping) {
  // The polynomial is a short Taylor series on [-pi, pi]; its worst error is at the ends.
  double worst = 0.0;
  for (int i = -4000; i <= 4000; ++i) {
    float x = static_cast<float>(i) * 0.01f;
    double err = std::fabs(static_cast<double>(sin_f(x)) - std::sin(static_cast<double>(x)));
    worst = std::max(worst, err);
  }
  EXPECT_LT(worst, 0.08);
  // Inside a quarter turn it is much closer.
  for (int i = -157; i <= 157; ++i) {
    float x = static_cast<float>(i) * 0.01f;
    EXPECT_NEAR(sin_f(x), std::sin(static_cast<double>(x)), 2e-4) << x;
  }
}

TEST(TieMath, WrapKeepsAnglesInsideHalfTurns) {
  for (float x : {0.0f, 1.0f, -1.0f, 3.5f, -3.5f, 7.0f, -7.0f, 100.0f, -100.0f, 12345.0f}) {
    float w = wrap_angle(x);
    EXPECT_LE(w, kPi) << x;
    EXPECT_GE(w, -kPi) << x;
    EXPECT_NEAR(std::sin(static_cast<double>(w)), std::sin(static_cast<double>(x)), 2e-3) << x;
  }
  EXPECT_EQ(wrap_angle(1.0f), 1.0f);
  EXPECT_EQ(bits(wrap_angle(-2.0f)), bits(-2.0f));
}

TEST(TieMath, TruncFloorFract) {
  struct Case {
    float x, trunc, floor, fract;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f},    {2.75f, 2.0f, 2.0f, 0.75f},     {-0.25f, 0.0f, -1.0f, 0.75f},
      {-2.0f, -2.0f, -2.0f, 0.0f}, {-2.5f, -2.0f, -3.0f, 0.5f},    {1.0f, 1.0f, 1.0f, 0.0f},
      {1e10f, 1e10f, 1e10f, 0.0f}, {-1e10f, -1e10f, -1e10f, 0.0f}, {8388607.5f, 8388607.0f, 8388607.0f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trunc_f(c.x), c.trunc) << c.x;
    EXPECT_EQ(floor_f(c.x), c.floor) << c.x;
    EXPECT_EQ(fract_f(c.x), c.fract) << c.x;
  }
  // A tiny negative value's fraction rounds up to 1 in f32: the sampler must cope with that.
  EXPECT_EQ(fract_f(-1e-9f), 1.0f);
  EXPECT_TRUE(std::isnan(floor_f(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(trunc_f(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

TEST(TieMath, SquareRootIsAccurateOverTheWholeRange) {
  for (float v : {1e-12f, 1e-6f, 0.15f, 0.5f, 1.0f, 2.0f, 3.0f, 1234.5f, 1e12f, 3e38f}) {
    double want = std::sqrt(static_cast<double>(v));
    EXPECT_NEAR(sqrt_f(v) / want, 1.0, 1e-6) << v;
  }
  EXPECT_EQ(sqrt_f(0.0f), 0.0f);
  EXPECT_EQ(sqrt_f(-4.0f), 0.0f);
  EXPECT_EQ(sqrt_f(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(sqrt_f(4.0f), 2.0f);
}

TEST(TieMath, NormaliseGivesUnitLengthOrForward) {
  const Vec3 forward{0.0f, 0.0f, 1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(normalise({0.0f, 0.0f, 0.0f}), forward);
  EXPECT_EQ(normalise({1e-7f, 0.0f, 0.0f}), forward);  // squared length 1e-14 <= 1e-12
  EXPECT_EQ(normalise({nan, 1.0f, 0.0f}), forward);
  EXPECT_EQ(normalise({inf, 0.0f, 0.0f}), forward);
  for (Vec3 v : {Vec3{3.0f, 4.0f, 0.0f}, Vec3{1e-5f, 0.0f, 0.0f}, Vec3{-2.0f, 0.15f, 9.0f}, Vec3{1e18f, 1e18f, 0.0f}}) {
    Vec3 n = normalise(v);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-6f);
  }
  Vec3 n = normalise({3.0f, 4.0f, 0.0f});
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.8f);
}

}  // namespace
}  // namespace neckties
