#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/dsp/kernels/biquad_cascade.h"
#include "audio/dsp/kernels/gauss_noise.h"

namespace {

TEST(GaussNoiseTest, FollowsTheGeneratorAndStaysBounded) {
  uint32_t s = 0;
  EXPECT_EQ(Lcg20_Next(&s), 1u);
  EXPECT_EQ(Lcg20_Next(&s), 2046u);
  EXPECT_EQ(Lcg20_Next(&s), (2046u * 2045u + 1u) % (1u << 20));

  // Twelve draws from 0: the value is their scaled sum minus 6, and the state the last draw.
  uint32_t t = 0, expectState = 0;
  float sum = 0;
  for (int i = 0; i < 12; ++i) sum += Lcg20_Next(&expectState) / 1048576.0f;
  EXPECT_FLOAT_EQ(GaussNoise_Next(1.0f, 2.0f, &t), (sum - 6.0f) * 2.0f + 1.0f);
  EXPECT_EQ(t, expectState);

  double mean = 0, square = 0;
  uint32_t g = 13579;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const float v = GaussNoise_Next(3.0f, 0.5f, &g);
    ASSERT_LE(std::abs(v - 3.0f), 3.0f);
    ASSERT_LT(g, 1u << 20);
    mean += v;
    square += (v - 3.0) * (v - 3.0);
  }
  EXPECT_NEAR(mean / n, 3.0, 0.02);
  EXPECT_NEAR(std::sqrt(square / n), 0.5, 0.02);
}

TEST(BiquadCascadeTest, RunsSectionsInTurnAndCarriesMemory) {
  // Section 0: y = x + 0.5 y1; section 1: y = x - x1.
  const float b[] = {1, 0, 0, 1, -1, 0};
  const float a[] = {1, -0.5f, 0, 1, 0, 0};
  float xm[6] = {}, ym[6] = {};
  float block1[] = {1, 0, 0};
  float block2[] = {0, 0};
  BiquadCascade_Process(b, a, 2, block1, 3, xm, ym);
  BiquadCascade_Process(b, a, 2, block2, 2, xm, ym);
  // Section 0 gives 1, .5, .25, .125, .0625; section 1 differences them.
  EXPECT_EQ(std::vector<float>(block1, block1 + 3), (std::vector<float>{1, -0.5f, -0.25f}));
  EXPECT_EQ(std::vector<float>(block2, block2 + 2), (std::vector<float>{-0.125f, -0.0625f}));

  // A decaying tail ends in exact zeros, and no sections means no change.
  std::vector<float> tail(200, 0.0f);
  BiquadCascade_Process(b, a, 2, tail.data(), 200, xm, ym);
  EXPECT_EQ(tail.back(), 0.0f);
  float untouched[] = {5};
  BiquadCascade_Process(b, a, 0, untouched, 1, xm, ym);
  EXPECT_EQ(untouched[0], 5.0f);
}

}  // namespace
