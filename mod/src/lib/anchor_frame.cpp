#include "mod/src/lib/anchor_frame.h"

#include <emmintrin.h>

namespace neckties {

namespace {

// One coordinate of up to four wearers per register. Every operation is the lane-wise IEEE one
// (no fused multiply-add, square root and division correctly rounded), so a lane computes the
// bits a scalar computation in the same order gives.
struct Lanes3 {
  __m128 x, y, z;
};

Lanes3 add(Lanes3 a, Lanes3 b) { return {_mm_add_ps(a.x, b.x), _mm_add_ps(a.y, b.y), _mm_add_ps(a.z, b.z)}; }
Lanes3 sub(Lanes3 a, Lanes3 b) { return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)}; }
Lanes3 scale(Lanes3 a, __m128 s) { return {_mm_mul_ps(a.x, s), _mm_mul_ps(a.y, s), _mm_mul_ps(a.z, s)}; }
__m128 dot(Lanes3 a, Lanes3 b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
Lanes3 cross(Lanes3 a, Lanes3 b) {
  return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
          _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
          _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}

// Lane-wise mask ? a : b.
__m128 pick(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
Lanes3 pick(__m128 mask, Lanes3 a, Lanes3 b) { return {pick(mask, a.x, b.x), pick(mask, a.y, b.y), pick(mask, a.z, b.z)}; }

// All bits set in the lanes where |v| is finite.
__m128 finite(__m128 v) {
  const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  return _mm_cmplt_ps(magnitude, _mm_set1_ps(__builtin_inff()));
}

// v scaled to unit length, with `ok` set in the lanes where its squared length is at least 1e-8
// and finite (elsewhere the scaled value is not used).
Lanes3 unit(Lanes3 v, __m128& ok) {
  const __m128 len2 = dot(v, v);
  ok = _mm_and_ps(_mm_cmpge_ps(len2, _mm_set1_ps(1e-8f)), finite(len2));
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(len2));
  return scale(v, inv);
}

// Lane i of each register from what `get` takes of in[i]; unused lanes hold 0. One register per
// wearer, then turned into one register per coordinate.
template <class Get>
Lanes3 gather(std::span<const AnchorInputs> in, Get get) {
  __m128 rows[kAnchorLanes] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Vec3 v = get(in[i]);
    rows[i] = _mm_setr_ps(v.x, v.y, v.z, 0.0f);
  }
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  return {rows[0], rows[1], rows[2]};
}

// A bone's lanes and the mask of the lanes where it is present and all three coordinates are
// finite.
Lanes3 gather_bone(std::span<const AnchorInputs> in, std::optional<Vec3> AnchorInputs::*bone, __m128& usable) {
  int present[kAnchorLanes] = {};
  for (std::size_t i = 0; i < in.size(); ++i) present[i] = (in[i].*bone).has_value() ? -1 : 0;
  const Lanes3 v = gather(in, [bone](const AnchorInputs& w) { return (w.*bone).value_or(Vec3{0, 0, 0}); });
  const __m128 has = _mm_castsi128_ps(_mm_setr_epi32(present[0], present[1], present[2], present[3]));
  usable = _mm_and_ps(has, _mm_and_ps(finite(v.x), _mm_and_ps(finite(v.y), finite(v.z))));
  return v;
}

// Back to one vector per wearer.
void put(Lanes3 v, std::span<AnchorFrame> out, std::size_t count, Vec3 AnchorFrame::*field) {
  __m128 rows[kAnchorLanes] = {v.x, v.y, v.z, _mm_setzero_ps()};
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  for (std::size_t i = 0; i < count; ++i) {
    float lane[4];
    _mm_storeu_ps(lane, rows[i]);
    out[i].*field = Vec3{lane[0], lane[1], lane[2]};
  }
}

}  // namespace

[[gnu::flatten]] void anchors_from_bones(std::span<const AnchorInputs> all, std::span<AnchorFrame> out) {
  std::size_t count = all.size() < kAnchorLanes ? all.size() : kAnchorLanes;
  if (out.size() < count) count = out.size();
  if (count == 0) return;
  const std::span<const AnchorInputs> in = all.first(count);
  const Lanes3 e = gather(in, [](const AnchorInputs& w) { return w.e; });
  const Lanes3 r = gather(in, [](const AnchorInputs& w) { return w.r; });
  const Lanes3 f = gather(in, [](const AnchorInputs& w) { return w.f; });
  const Lanes3 u = gather(in, [](const AnchorInputs& w) { return w.u; });
  __m128 has_a, has_b, has_c;
  const Lanes3 a = gather_bone(in, &AnchorInputs::a, has_a);
  const Lanes3 b = gather_bone(in, &AnchorInputs::b, has_b);
  const Lanes3 c = gather_bone(in, &AnchorInputs::c, has_c);

  // world(m) = ((E + R m.x) + F m.y) + U m.z
  auto world = [&](Lanes3 m) { return add(add(add(e, scale(r, m.x)), scale(f, m.y)), scale(u, m.z)); };
  const Lanes3 wa = world(a);
  const Lanes3 wb = world(b);
  const Lanes3 wc = pick(has_c, world(c), wb);

  __m128 up_ok;
  const Lanes3 up_unit = unit(sub(wa, wc), up_ok);
  const Lanes3 up_axis = pick(up_ok, up_unit, u);

  __m128 projected_ok, f_ok;
  const Lanes3 projected = unit(sub(f, scale(up_axis, dot(f, up_axis))), projected_ok);
  const Lanes3 f_unit = unit(f, f_ok);
  const Lanes3 forward0 = pick(projected_ok, projected, pick(f_ok, f_unit, f));

  __m128 side_ok;
  const Lanes3 side_unit = unit(cross(forward0, up_axis), side_ok);
  const Lanes3 side = pick(side_ok, side_unit, r);

  __m128 forward_ok;
  const Lanes3 forward_unit = unit(cross(up_axis, side), forward_ok);
  const Lanes3 forward = pick(forward_ok, forward_unit, forward0);

  // ((0.58 A + 0.42 B) + 0.078 forward) - 0.015 up
  const Lanes3 position = sub(add(add(scale(wa, _mm_set1_ps(0.58f)), scale(wb, _mm_set1_ps(0.42f))),
                                  scale(forward, _mm_set1_ps(0.078f))),
                              scale(up_axis, _mm_set1_ps(0.015f)));

  // Without usable A and B: (E + 0.48 U) + 0.11 F on the wearer's own axes.
  const __m128 bones = _mm_and_ps(has_a, has_b);
  const Lanes3 fallback = add(add(e, scale(u, _mm_set1_ps(0.48f))), scale(f, _mm_set1_ps(0.11f)));
  put(pick(bones, position, fallback), out, count, &AnchorFrame::position);
  put(pick(bones, side, r), out, count, &AnchorFrame::side);
  put(pick(bones, forward, f), out, count, &AnchorFrame::forward);
  put(pick(bones, up_axis, u), out, count, &AnchorFrame::up);
}

AnchorFrame anchor_from_bones(Vec3 e, Vec3 r, Vec3 f, Vec3 u, std::optional<Vec3> a, std::optional<Vec3> b,
                              std::optional<Vec3> c) {
  const AnchorInputs in{e, r, f, u, a, b, c};
  AnchorFrame out{};
  anchors_from_bones(std::span<const AnchorInputs>(&in, 1), std::span<AnchorFrame>(&out, 1));
  return out;
}

}  // namespace neckties
