// The anchor frame worked out for several wearers at once: every lane gives the bits that the
// steps written out one by one in single precision give for that wearer alone, whatever the
// other lanes hold (missing or unusable bones, degenerate axes, infinities and NaN).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "mod/src/lib/anchor_frame.h"

namespace neckties {
namespace {

// The steps in the order they are specified, one wearer at a time.
namespace plain {
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
std::optional<Vec3> unit(Vec3 v) {
  const float len2 = dot(v, v);
  if (!is_finite(len2) || !(len2 >= 1e-8f)) return std::nullopt;
  const float inv = 1.0f / __builtin_sqrtf(len2);  // correctly rounded, as the processor's own
  return Vec3{v.x * inv, v.y * inv, v.z * inv};
}
bool usable(const std::optional<Vec3>& b) { return b && is_finite(b->x) && is_finite(b->y) && is_finite(b->z); }

AnchorFrame anchor(const AnchorInputs& in) {
  const Vec3 e = in.e, r = in.r, f = in.f, u = in.u;
  if (!usable(in.a) || !usable(in.b)) return AnchorFrame{add(add(e, scale(u, 0.48f)), scale(f, 0.11f)), r, f, u};
  auto world = [&](Vec3 m) { return add(add(add(e, scale(r, m.x)), scale(f, m.y)), scale(u, m.z)); };
  const Vec3 wa = world(*in.a);
  const Vec3 wb = world(*in.b);
  const Vec3 wc = usable(in.c) ? world(*in.c) : wb;
  const Vec3 up = unit(sub(wa, wc)).value_or(u);
  Vec3 forward;
  if (auto projected = unit(sub(f, scale(up, dot(f, up)))))
    forward = *projected;
  else
    forward = unit(f).value_or(f);
  const Vec3 side = unit(cross(forward, up)).value_or(r);
  forward = unit(cross(up, side)).value_or(forward);
  const Vec3 position = sub(add(add(scale(wa, 0.58f), scale(wb, 0.42f)), scale(forward, 0.078f)), scale(up, 0.015f));
  return AnchorFrame{position, side, forward, up};
}
}  // namespace plain

// Bit for bit, except that any NaN matches any NaN (which NaN an operation on two NaN operands
// passes on depends on the order the compiler gives them).
::testing::AssertionResult same_bits(const AnchorFrame& want, const AnchorFrame& got) {
  float w[12], g[12];
  std::memcpy(w, &want, sizeof w);
  std::memcpy(g, &got, sizeof g);
  for (int k = 0; k < 12; ++k) {
    if (w[k] != w[k] && g[k] != g[k]) continue;
    if (std::memcmp(&w[k], &g[k], 4) != 0)
      return ::testing::AssertionFailure() << "value " << k << ": want " << w[k] << ", got " << g[k];
  }
  return ::testing::AssertionSuccess();
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Vec3 kR{1, 0, 0}, kF{0, 1, 0}, kU{0, 0, 1};

// Wearers that take each branch of the steps.
const AnchorInputs kWearers[] = {
    {{10, 20, 30}, kR, kF, kU, Vec3{0, 0.04f, 1.55f}, Vec3{0, 0.06f, 1.45f}, Vec3{0, 0.02f, 1.35f}},  // three bones
    {{-3, 7, 1}, {0, -1, 0}, {1, 0, 0}, kU, Vec3{0, 0.04f, 1.55f}, Vec3{0, 0.06f, 1.45f}, std::nullopt},  // B for C
    {{1, 2, 3}, kR, kF, kU, std::nullopt, Vec3{0, 0, 1}, Vec3{0, 0, 0.5f}},           // no A: fallback
    {{1, 2, 3}, kR, kF, kU, Vec3{kNan, 0, 1}, Vec3{0, 0, 1}, std::nullopt},           // A not finite
    {{1, 2, 3}, kR, kF, kU, Vec3{0, 0, 1}, Vec3{0, kInf, 1}, std::nullopt},           // B not finite
    {{0, 0, 0}, kR, kF, kU, Vec3{0, 0, 1}, Vec3{0, 0, 0.9f}, Vec3{0, 0, 1}},          // A at C: up is U
    {{0, 0, 0}, kR, kF, kU, Vec3{0, 1, 0}, Vec3{0, 0.5f, 0}, Vec3{0, 0, 0}},          // up along F
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 0, 0}, std::nullopt},  // no axes
    {{5, 5, 5}, kR, kF, kU, Vec3{0, 0, 1}, Vec3{0, 0, 0.9f}, Vec3{0, 0, kNan}},       // C not finite
    {{1e30f, -1e30f, 0}, kR, kF, kU, Vec3{0, 0, 1e20f}, Vec3{0, 0, 0}, std::nullopt},  // too long to square
};

TEST(AnchorFrame, EachLaneIsTheWearerAlone) {
  constexpr std::size_t n = std::size(kWearers);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(same_bits(plain::anchor(kWearers[i]), anchor_from_bones(kWearers[i].e, kWearers[i].r, kWearers[i].f,
                                                                        kWearers[i].u, kWearers[i].a, kWearers[i].b,
                                                                        kWearers[i].c)))
        << "wearer " << i;
  }
  // Every wearer in every lane, beside every other.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const AnchorInputs in[4] = {kWearers[i], kWearers[j], kWearers[(i + j) % n], kWearers[(i * 3 + j) % n]};
      for (std::size_t count = 1; count <= 4; ++count) {
        AnchorFrame out[4];
        anchors_from_bones(std::span<const AnchorInputs>(in, count), std::span<AnchorFrame>(out, count));
        for (std::size_t k = 0; k < count; ++k)
          EXPECT_TRUE(same_bits(plain::anchor(in[k]), out[k])) << i << " " << j << " lane " << k << " of " << count;
      }
    }
  }
}

TEST(AnchorFrame, RandomWearersMatchTheStepsBitForBit) {
  std::mt19937 rng(20261224);
  std::uniform_real_distribution<float> spread(-3, 3);
  const float odd[] = {0.0f, -0.0f, 1e-5f, 1e-20f, kNan, kInf, -kInf, 1e30f, 1.0f, 3e-39f};
  auto value = [&] { return rng() % 16 == 0 ? odd[rng() % std::size(odd)] : spread(rng); };
  auto vec = [&] { return Vec3{value(), value(), value()}; };
  auto bone = [&]() -> std::optional<Vec3> {
    if (rng() % 8 == 0) return std::nullopt;
    return vec();
  };
  for (int round = 0; round < 20000; ++round) {
    AnchorInputs in[4];
    const std::size_t count = 1 + rng() % 4;
    for (std::size_t k = 0; k < count; ++k) {
      in[k] = AnchorInputs{vec(), vec(), vec(), vec(), bone(), bone(), bone()};
      if (rng() % 2 == 0) {  // a ped's own unit axes, as the game keeps them
        in[k].r = kR;
        in[k].f = kF;
        in[k].u = kU;
      }
    }
    AnchorFrame out[4];
    anchors_from_bones(std::span<const AnchorInputs>(in, count), std::span<AnchorFrame>(out, count));
    for (std::size_t k = 0; k < count; ++k) {
      ASSERT_TRUE(same_bits(plain::anchor(in[k]), out[k])) << "round " << round << " lane " << k;
    }
  }
}

TEST(AnchorFrame, NothingIsWrittenPastTheWearersOrTheOutput) {
  AnchorFrame out[kAnchorLanes + 1];
  std::memset(out, 0x5A, sizeof out);
  const AnchorInputs in[kAnchorLanes + 1] = {kWearers[0], kWearers[1], kWearers[2], kWearers[3], kWearers[4]};
  anchors_from_bones(std::span<const AnchorInputs>(in, 2), std::span<AnchorFrame>(out, kAnchorLanes + 1));
  unsigned char untouched[sizeof(AnchorFrame)];
  std::memset(untouched, 0x5A, sizeof untouched);
  EXPECT_EQ(std::memcmp(&out[2], untouched, sizeof untouched), 0);
  anchors_from_bones(std::span<const AnchorInputs>(in, kAnchorLanes + 1), std::span<AnchorFrame>(out, 1));
  EXPECT_EQ(std::memcmp(&out[2], untouched, sizeof untouched), 0);  // only as many as `out` holds
  EXPECT_TRUE(same_bits(plain::anchor(in[0]), out[0]));
}

}  // namespace
}  // namespace neckties
