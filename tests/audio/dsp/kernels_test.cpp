#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/dsp/kernels/alloc_helpers.h"
#include "audio/dsp/kernels/biquad_cascade.h"
#include "audio/dsp/kernels/byte_fifo.h"
#include "audio/dsp/kernels/dsp_math.h"
#include "audio/dsp/kernels/exp10.h"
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

TEST(ByteFifoTest, KeepsDataAtTheFront) {
  ByteFifo f{};
  ASSERT_EQ(ByteFifo_Alloc(&f, 8), 0u);
  std::memcpy(f.data, "abcdef", 6);
  ByteFifo_Commit(&f, 6);
  ByteFifo_Commit(&f, 5);  // only the room left is counted
  EXPECT_EQ(f.fill, 8u);
  ByteFifo_Consume(&f, 2);
  EXPECT_EQ(f.fill, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data), 4), "cdef");
  ByteFifo_Consume(&f, 100);
  EXPECT_EQ(f.fill, 0u);
  ASSERT_EQ(ByteFifo_Alloc(&f, 0), 0u);  // a fresh buffer of 4 bytes
  EXPECT_EQ(f.capacity, 4u);
  ByteFifo_Free(&f);
  EXPECT_EQ(f.base, nullptr);
  EXPECT_EQ(f.capacity, 0u);
}

struct Counted {
  explicit Counted(int* d) : destroyed(d) {}
  virtual ~Counted() { ++*destroyed; }
  int* destroyed;
};

TEST(AllocHelpersTest, ReleaseWhatVyraAllocGave) {
  int destroyed = 0;
  DeleteWithAllocHook(new (VyraAlloc(sizeof(Counted))) Counted(&destroyed));
  EXPECT_EQ(destroyed, 1);
  DeleteWithAllocHook<Counted>(nullptr);

  auto* ring = static_cast<RingBufferRecord*>(VyraAlloc(sizeof(RingBufferRecord)));
  ring->data = static_cast<uint8_t*>(VyraAlloc(64));
  ring->scratch = static_cast<uint8_t*>(VyraAlloc(16));
  RingBuffer_Free(ring);  // the leak checker of the sanitizer build sees anything left
  RingBuffer_Free(nullptr);
}

TEST(DspMathTest, MeanAndNormalisedCorrelation) {
  const int16_t x[] = {1, 2, 3, -6};
  EXPECT_FLOAT_EQ(Dsp_MeanOf(x, 4), 0.0f);
  EXPECT_FLOAT_EQ(Dsp_MeanOf(x, 3), 2.0f);
  EXPECT_EQ(Dsp_MeanOf(x, 0), 0.0f);
  std::vector<int16_t> signal(400);
  for (size_t i = 0; i < signal.size(); ++i)
    signal[i] = static_cast<int16_t>((i % 50) * 100 - 2500);
  EXPECT_NEAR(Dsp_NormCorrAtLag(signal.data() + 200, 50, 0), 1.0f, 1e-6);
  EXPECT_LT(Dsp_NormCorrAtLag(signal.data() + 200, 25, 0), 0.0f);
  std::vector<int16_t> silent(400, 0);
  EXPECT_EQ(Dsp_NormCorrAtLag(silent.data() + 200, 50, 0), 0.0f);
}

}  // namespace

namespace {

// Rounded to float, as the gain stages store it, the power of ten is pow's to the last bit
// in all but a vanishing share of gains, and never more than one float step away from the
// double-precision reference.
TEST(Exp10Test, MatchesPowAsTheGainStagesRoundIt) {
  int64_t exact = 0, total = 0;
  for (int32_t i = -1500000; i <= 500000; ++i) {
    const float db = static_cast<float>(i) * 1e-4f;  // -150 dB to +50 dB
    const double x = db / 20.0;
    const float fast = static_cast<float>(Exp10(x));
    const float reference = static_cast<float>(std::pow(10.0, x));
    ASSERT_LE(std::fabs(fast - reference), std::nextafter(reference, INFINITY) - reference) << db;
    exact += fast == reference;
    ++total;
  }
  EXPECT_GE(exact, total - 2);
  EXPECT_EQ(Exp10(0.0), 1.0);
  EXPECT_DOUBLE_EQ(Exp10(-2.0), 0.01);
  EXPECT_EQ(Exp10(400.0), std::pow(10.0, 400.0));  // beyond the range: pow itself
  EXPECT_TRUE(std::isnan(Exp10(NAN)));
}

}  // namespace
