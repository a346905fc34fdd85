// The procedural fabric, the sampler and the finish factors.
#include "mod/src/mesh/fabric.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <vector>

namespace neckties {
namespace {

constexpr std::uint32_t N = kProceduralFabricSize;

std::array<std::uint8_t, 4> texel(const FabricTexture& t, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = t.pixels.data() + 4 * (x + t.width * y);
  return {p[0], p[1], p[2], p[3]};
}

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

TEST(Fabric, SolidSilkTexelsTruncateAfterTheFactor) {
  FabricTexture t = build_procedural_fabric(Pattern::Solid, Finish::Silk, {200, 10, 10}, {0, 0, 0});
  ASSERT_EQ(t.width, N);
  ASSERT_EQ(t.height, N);
  ASSERT_EQ(t.pixels.size(), N * N * 4);
  EXPECT_EQ(texel(t, 0, 0), (std::array<std::uint8_t, 4>{192, 9, 9, 255}));
  EXPECT_EQ(texel(t, 1, 0), (std::array<std::uint8_t, 4>{196, 9, 9, 255}));  // 200 * 0.985f = 196.99998
  EXPECT_EQ(texel(t, 0, 1), texel(t, 1, 0));                                 // silk depends on r + c
  EXPECT_EQ(texel(t, 3, 0), texel(t, 0, 3));
  EXPECT_EQ(texel(t, 4, 0), texel(t, 0, 0));
}

TEST(Fabric, FactorAboveOneClampsAt255) {
  FabricTexture t = build_procedural_fabric(Pattern::Solid, Finish::Knit, {255, 255, 255}, {0, 0, 0});
  // r = 0, c = 0: (1.03 * 1.06) > 1 on a white channel.
  EXPECT_EQ(texel(t, 0, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  // r = 2: 0.86 * 1.03 < 1.
  auto dim = texel(t, 1, 2);  // ((2 >> 1) + 1) even: 1.03 * 0.86 = 0.8858
  EXPECT_EQ(dim[0], 225);
  EXPECT_EQ(dim[3], 255);
}

// Primary and accent chosen so that the mixes the patterns use are whole numbers: a texel
// showing a mix then equals the solid fabric of that colour under the same finish.
constexpr Rgb kP{200, 100, 40};
constexpr Rgb kA{0, 200, 240};
FabricTexture solid(Rgb c, Finish f = Finish::Silk) { return build_procedural_fabric(Pattern::Solid, f, c, {0, 0, 0}); }

TEST(Fabric, GinghamBands) {
  FabricTexture t = build_procedural_fabric(Pattern::Gingham, Finish::Silk, kP, kA);
  FabricTexture p = solid(kP), a = solid(kA), m6 = solid({100, 150, 140});  // lerp(P, A, 0.5)
  EXPECT_EQ(texel(t, 0, 0), texel(p, 0, 0));
  // Column band 1 is c = 13..25 (trunc(10 c / 128) = 1).
  EXPECT_EQ(texel(t, 12, 0), texel(p, 12, 0));
  for (std::uint32_t c : {13u, 20u, 25u}) {
    EXPECT_EQ(texel(t, c, 0), texel(m6, c, 0)) << c;
    EXPECT_EQ(texel(t, c, 13), texel(a, c, 13)) << c;
    EXPECT_EQ(texel(t, c - 13, 13), texel(m6, c - 13, 13)) << c;
  }
  EXPECT_EQ(texel(t, 26, 0), texel(p, 26, 0));
  EXPECT_EQ(texel(t, 127, 127), texel(a, 127, 127));  // bands 9 and 9: same parity, odd column
  EXPECT_EQ(texel(t, 26, 26), texel(p, 26, 26));      // bands 2 and 2
}

TEST(Fabric, PatternSpotChecks) {
  FabricTexture p = solid(kP), a = solid(kA);
  // Polka: a dot centre on (8, 8), background in the corner; odd dot rows shift by half a cell.
  FabricTexture polka = build_procedural_fabric(Pattern::Polka, Finish::Silk, kP, kA);
  EXPECT_EQ(texel(polka, 8, 8), texel(a, 8, 8));
  EXPECT_EQ(texel(polka, 0, 0), texel(p, 0, 0));
  EXPECT_EQ(texel(polka, 0, 24), texel(a, 0, 24));
  EXPECT_EQ(texel(polka, 8, 24), texel(p, 8, 24));
  // Herringbone: k = c + r (c & 8 clear) decides between D3 = 0.84 P and M3.
  FabricTexture herring = build_procedural_fabric(Pattern::Herringbone, Finish::Silk, {100, 50, 25}, kA);
  FabricTexture d3 = solid({84, 42, 21});
  EXPECT_EQ(texel(herring, 4, 0), texel(d3, 4, 0));
  EXPECT_EQ(texel(herring, 0, 4), texel(d3, 0, 4));
  EXPECT_NE(texel(herring, 0, 0), texel(d3, 0, 0));
  EXPECT_EQ(texel(herring, 8, 4), texel(d3, 8, 4));  // k = 8 - 4 = 4
  // Regimental: at (c, r) = (8, 0), t = fract(3 * 8 / 128) = 0.1875, inside the accent stripe.
  FabricTexture reg = build_procedural_fabric(Pattern::Regimental, Finish::Silk, kP, kA);
  EXPECT_EQ(texel(reg, 8, 0), texel(a, 8, 0));
  EXPECT_EQ(texel(reg, 0, 0), texel(p, 0, 0));
  // Pinstripe: fract(12 x) < 0.14 on the first column.
  FabricTexture pin = build_procedural_fabric(Pattern::Pinstripe, Finish::Silk, kP, kA);
  EXPECT_NE(texel(pin, 0, 0), texel(p, 0, 0));
  EXPECT_EQ(texel(pin, 5, 0), texel(p, 5, 0));
}

TEST(Fabric, SunsetIgnoresTheAccentAndCustomFileIsSolid) {
  FabricTexture s1 = build_procedural_fabric(Pattern::ViceSunset, Finish::Satin, kP, {0, 0, 0});
  FabricTexture s2 = build_procedural_fabric(Pattern::ViceSunset, Finish::Satin, kP, {255, 255, 255});
  EXPECT_EQ(s1.pixels, s2.pixels);
  for (Finish f : {Finish::Silk, Finish::Wool, Finish::Satin, Finish::Knit}) {
    EXPECT_EQ(build_procedural_fabric(Pattern::CustomFile, f, kP, kA).pixels,
              build_procedural_fabric(Pattern::Solid, f, kP, kA).pixels);
  }
}

// Every procedural fabric of crimson's colours, pinned so that a change of any byte shows.
TEST(Fabric, GoldenHashesOfEveryPatternAndFinish) {
  const std::uint64_t golden[10][4] = {
#include "tests/mod/mesh/fabric_golden.inc"
  };
  bool all_ok = true;
  for (int pat = 0; pat < kPatternCount; ++pat) {
    for (int fin = 0; fin < kFinishCount; ++fin) {
      FabricTexture t = build_procedural_fabric(static_cast<Pattern>(pat), static_cast<Finish>(fin),
                                                kSwatches[1].primary, kSwatches[1].accent);
      std::uint64_t h = fnv1a(t.pixels);
      if (h != golden[pat][fin]) {
        all_ok = false;
        std::printf("    {pattern %d finish %d} 0x%016llxull,\n", pat, fin, static_cast<unsigned long long>(h));
      }
    }
  }
  EXPECT_TRUE(all_ok) << "procedural fabric bytes changed";
}

// The bulk builder against the formulas texel by texel, for every pattern and finish (and
// values outside both tables) in several colour pairs.
TEST(Fabric, BulkBuilderEqualsTheFormulaAtEveryTexel) {
  const std::pair<Rgb, Rgb> colours[] = {
      {kSwatches[1].primary, kSwatches[1].accent}, {{255, 255, 255}, {0, 0, 0}}, {{3, 250, 77}, {201, 13, 160}}};
  for (int pat = 0; pat <= kPatternCount; ++pat) {
    for (int fin = 0; fin <= kFinishCount; ++fin) {
      for (const auto& [prim, acc] : colours) {
        const Pattern pattern = static_cast<Pattern>(pat);
        const Finish finish = static_cast<Finish>(fin);
        FabricTexture t = build_procedural_fabric(pattern, finish, prim, acc);
        int wrong = 0;
        for (std::uint32_t r = 0; r < N; ++r)
          for (std::uint32_t c = 0; c < N; ++c)
            if (texel(t, c, r) != procedural_fabric_texel(pattern, finish, prim, acc, c, r)) ++wrong;
        EXPECT_EQ(wrong, 0) << "pattern " << pat << " finish " << fin;
      }
    }
  }
}

TEST(Fabric, EveryPatternUsesBothColoursWhereItShould) {
  for (int pat = 1; pat <= 8; ++pat) {
    FabricTexture t = build_procedural_fabric(static_cast<Pattern>(pat), Finish::Silk, kP, kA);
    FabricTexture base = solid(kP);
    EXPECT_NE(t.pixels, base.pixels) << "pattern " << pat << " draws more than the primary colour";
    for (std::size_t i = 3; i < t.pixels.size(); i += 4) ASSERT_EQ(t.pixels[i], 255);
  }
}

TEST(FabricFinish, Factors) {
  struct Case {
    Finish f;
    float metallic, roughness;
  };
  for (Case c : {Case{Finish::Silk, 0.12f, 0.30f}, Case{Finish::Wool, 0.0f, 0.80f}, Case{Finish::Satin, 0.24f, 0.15f},
                 Case{Finish::Knit, 0.03f, 0.64f}, Case{static_cast<Finish>(9), 0.12f, 0.30f}}) {
    FinishFactors ff = finish_factors(c.f);
    EXPECT_EQ(ff.metallic, c.metallic);
    EXPECT_EQ(ff.roughness, c.roughness);
  }
}

FabricTexture image(std::uint32_t w, std::uint32_t h, std::initializer_list<std::uint8_t> px) {
  FabricTexture t;
  t.width = w;
  t.height = h;
  t.pixels.assign(px.begin(), px.end());
  return t;
}

TEST(FabricSampler, RepeatsInBothDirections) {
  FabricTexture t = build_procedural_fabric(Pattern::Tartan, Finish::Wool, kP, kA);
  FabricView v = view_of(t);
  EXPECT_EQ(sample_fabric(v, 1.0f, 0.3f), sample_fabric(v, 0.0f, 0.3f));
  EXPECT_EQ(sample_fabric(v, -0.25f, 0.3f), sample_fabric(v, 0.75f, 0.3f));
  EXPECT_EQ(sample_fabric(v, 0.3f, 2.4f), sample_fabric(v, 0.3f, 0.4f + 2.0f));
  EXPECT_EQ(sample_fabric(v, 0.3f, -0.5f), sample_fabric(v, 0.3f, 0.5f));
  EXPECT_EQ(sample_fabric(v, 12345.5f, 0.1f), sample_fabric(v, 0.5f, 0.1f));
  // A fraction that rounds up to 1 lands on column 0, not past the last one.
  Rgba tiny = sample_fabric(v, -1e-9f, 0.0f);
  EXPECT_EQ(tiny, sample_fabric(v, 0.0f, 0.0f));
}

TEST(FabricSampler, BilinearOnTwoByTwo) {
  FabricTexture t = image(2, 2, {0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255});
  FabricView v = view_of(t);
  // Exactly on texel (0, 0).
  EXPECT_EQ(sample_fabric(v, 0.0f, 0.0f), (Rgba{0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(sample_fabric(v, 0.5f, 0.0f), (Rgba{1.0f, 0.0f, 0.0f, 1.0f}));
  // Halfway between all four texels.
  Rgba mid = sample_fabric(v, 0.25f, 0.25f);
  EXPECT_FLOAT_EQ(mid.r, 0.25f);
  EXPECT_FLOAT_EQ(mid.g, 0.25f);
  EXPECT_FLOAT_EQ(mid.b, 0.25f);
  EXPECT_FLOAT_EQ(mid.a, 0.75f);
  // Past the last column the blend wraps to column 0.
  Rgba wrap = sample_fabric(v, 0.75f, 0.0f);
  EXPECT_FLOAT_EQ(wrap.r, 0.5f);
  EXPECT_FLOAT_EQ(wrap.a, 0.5f);
}

TEST(FabricSampler, MissingDataReadsWhite) {
  const Rgba white{1.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_EQ(sample_fabric(FabricView{}, 0.3f, 0.3f), white);
  FabricTexture zero_wide = image(0, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(sample_fabric(view_of(zero_wide), 0.3f, 0.3f), white);
  FabricTexture three_bytes = image(1, 1, {1, 2, 3});
  EXPECT_EQ(sample_fabric(view_of(three_bytes), 0.0f, 0.0f), white);
  // Only the first row of a 2 x 2 image is present: row 1 reads white.
  FabricTexture short_rows = image(2, 2, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sample_fabric(view_of(short_rows), 0.0f, 0.5f), white);
  Rgba half = sample_fabric(view_of(short_rows), 0.0f, 0.25f);
  EXPECT_FLOAT_EQ(half.r, 0.5f);
  // 7 bytes: texel 1's fourth byte lies beyond the end.
  FabricTexture seven = image(2, 1, {10, 10, 10, 10, 20, 20, 20});
  EXPECT_EQ(sample_fabric(view_of(seven), 0.5f, 0.0f), white);
}

TEST(FabricSampler, NonFiniteCoordinatesSampleAsZero) {
  FabricTexture t = build_procedural_fabric(Pattern::Paisley, Finish::Silk, kP, kA);
  FabricView v = view_of(t);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sample_fabric(v, nan, 0.4f), sample_fabric(v, 0.0f, 0.4f));
  EXPECT_EQ(sample_fabric(v, 0.4f, -inf), sample_fabric(v, 0.4f, 0.0f));
}

// The grid sampler against the sampler one pair at a time: whole, odd, short and empty data,
// coordinates that wrap or round up to 1, and axes made for a larger texture than the one read.
TEST(FabricSampler, GridEqualsOnePairAtATime) {
  FabricTexture tartan = build_procedural_fabric(Pattern::Tartan, Finish::Wool, kP, kA);
  FabricTexture odd = image(3, 2, {10, 20, 30, 255, 200, 0, 0, 128, 0, 90, 255, 255, 1, 2, 3, 4, 250, 250, 0, 255, 9, 9,
                                   9, 9});
  FabricTexture short_rows = image(2, 2, {0, 0, 0, 0, 70, 80, 90, 100});
  const float coords[] = {-0.25f, 0.0f, 0.3f, 0.999999f, 1.0f, 12345.5f, -1e-9f};
  for (const FabricTexture* t : {&tartan, &odd, &short_rows}) {
    for (std::uint32_t axis_size : {t->width, 128u}) {
      std::vector<SampleAxis> us, vs;
      for (float c : coords) us.push_back(sample_axis(c, axis_size));
      for (float c : coords) vs.push_back(sample_axis(c * 0.7f, t == &tartan ? axis_size : t->height));
      std::vector<Rgba> grid(us.size() * vs.size());
      sample_fabric_grid(view_of(*t), us, vs, grid.data());
      for (std::size_t i = 0; i < vs.size(); ++i)
        for (std::size_t j = 0; j < us.size(); ++j)
          EXPECT_EQ(grid[i * us.size() + j], sample_fabric(view_of(*t), us[j], vs[i]))
              << t->width << "x" << t->height << " axes for " << axis_size << " at " << i << "," << j;
    }
  }
  Rgba one;
  const SampleAxis zero{};
  sample_fabric_grid(FabricView{}, std::span<const SampleAxis>(&zero, 1), std::span<const SampleAxis>(&zero, 1), &one);
  EXPECT_EQ(one, (Rgba{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST(FabricForPreset, CustomImageOnlyForCustomFileAndWhenUsable) {
  TiePreset p = default_jason_preset();
  p.pattern = Pattern::CustomFile;
  p.finish = Finish::Knit;
  FabricTexture img = image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  FabricTexture got = fabric_for_preset(p, img);
  EXPECT_EQ(got.width, 2u);
  EXPECT_EQ(got.height, 1u);
  EXPECT_EQ(got.pixels, img.pixels) << "used as decoded, without the finish";

  FabricTexture solid_knit = build_procedural_fabric(Pattern::Solid, Finish::Knit, p.primary_rgb, p.accent_rgb);
  EXPECT_EQ(fabric_for_preset(p).pixels, solid_knit.pixels);
  EXPECT_EQ(fabric_for_preset(p, image(0, 1, {})).pixels, solid_knit.pixels);
  FabricTexture huge;
  huge.width = 2049;
  huge.height = 1;
  huge.pixels.resize(2049 * 4);
  EXPECT_EQ(fabric_for_preset(p, std::move(huge)).pixels, solid_knit.pixels);

  p.pattern = Pattern::Polka;
  EXPECT_EQ(fabric_for_preset(p, img).pixels,
            build_procedural_fabric(Pattern::Polka, Finish::Knit, p.primary_rgb, p.accent_rgb).pixels);
}

}  // namespace
}  // namespace neckties
