/*
 * Tests the rational resampler from the outside, and the filter design and coefficient loading
 * beneath it. Make fills in the settings and runs RationalResampler_Init; Process then feeds a
 * signal through in blocks and joins the output, so a test can compare block sizes on the same
 * input. Since the resampler carries filter memory and phase from call to call, each comparison
 * starts from a newly made one. The filter tests evaluate the designed sections directly, without
 * resampling.
 */
#include "audio/dsp/resample/rational_resampler.h"

#include <gtest/gtest.h>

#include <complex>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

#include "audio/dsp/resample/chebyshev2.h"
#include "signal_util.h"
#include "test_data.h"

namespace {

using dsp_test::Sine;

// The settings have to be in place before RationalResampler_Init, which derives the factors and
// the process pointer from them. Refused settings still return an object, with process null.
std::unique_ptr<RationalResampler> Make(int32_t inRate, int32_t outRate, int32_t order,
                                        int32_t mode, int32_t channels = 1,
                                        int32_t plainDecimation = 0) {
  auto r = std::make_unique<RationalResampler>();  // value-initialised: zeroed
  r->inRate = inRate;
  r->outRate = outRate;
  r->order = order;
  r->mode = mode;
  r->channels = channels;
  r->plainDecimation = plainDecimation;
  RationalResampler_Init(r.get());
  return r;
}

// The block and all counts are in int16 values over all channels, not in frames, so a stereo
// caller must pass an even block.
std::vector<int16_t> Process(RationalResampler* r, const std::vector<int16_t>& in, size_t block) {
  std::vector<int16_t> all;
  for (size_t pos = 0; pos < in.size(); pos += block) {
    const size_t n = std::min(block, in.size() - pos);
    // The integer quotient rounds down, and the + 2 makes up for it: 8000 to 44100 has factors
    // 441/80, so 5 + 2 = 7 places for each input value, where about 5.5 are needed.
    std::vector<int16_t> out(n * (r->upFactor / r->downFactor + 2) + 8);
    // Starts at zero because a refused resampler leaves count untouched.
    int32_t count = 0;
    RationalResampler_Process(r, in.data() + pos, static_cast<int32_t>(n), out.data(), &count);
    all.insert(all.end(), out.begin(), out.begin() + count);
  }
  return all;
}

TEST(RationalResamplerTest, CountsFollowTheRatio) {
  auto a = Make(48000, 8000, 12, 0);
  EXPECT_EQ(a->upFactor, 1);
  EXPECT_EQ(a->downFactor, 6);
  EXPECT_EQ(Process(a.get(), std::vector<int16_t>(960), 960).size(), 160u);

  auto b = Make(44100, 8000, 10, 2);
  // 44100 and 8000 share the divisor 100, which leaves 80/441.
  EXPECT_EQ(b->upFactor, 80);
  EXPECT_EQ(b->downFactor, 441);
  EXPECT_EQ(Process(b.get(), std::vector<int16_t>(441 * 20), 441).size(), 80u * 20);
  auto c = Make(44100, 8000, 10, 2);
  // 137 does not divide the 8820 input samples or match the 441-sample cycle, so the phase has to
  // survive block edges; the total may differ from 1600 by one.
  EXPECT_NEAR(static_cast<double>(Process(c.get(), std::vector<int16_t>(441 * 20), 137).size()),
              1600.0, 1.0);

  auto d = Make(16000, 48000, 10, 0);
  EXPECT_EQ(Process(d.get(), std::vector<int16_t>(320), 320).size(), 960u);

  // Equal rates: the filter sits at the Nyquist frequency and a tone passes.
  auto same = Make(16000, 16000, 10, 0);
  const auto tone = Process(same.get(), Sine(1000.0, 16000, 1600, 8000.0), 320);
  ASSERT_EQ(tone.size(), 1600u);
  EXPECT_NEAR(dsp_test::ToneAmplitude(dsp_test::Channel(tone, 1, 0), 1000.0, 16000, 400), 8000.0,
              100.0);

  // Plain decimation: every second sample, unfiltered.
  auto e = Make(16000, 8000, 10, 0, 1, 1);
  const std::vector<int16_t> ramp = {1, 2, 3, 4, 5, 6, 7};
  // The blocks are 1 2 3, 4 5 6 and 7. The second one must skip 4 and take 5, which works only if
  // the decimation phase is carried over.
  EXPECT_EQ(Process(e.get(), ramp, 3), (std::vector<int16_t>{1, 3, 5, 7}));
}

TEST(RationalResamplerTest, RefusesRatiosAndOrdersBeyondItsLimits) {
  // These rates have no common divisor, so the ratio cannot be reduced to small factors.
  auto r = Make(44100, 48001, 10, 0);
  EXPECT_EQ(r->process, nullptr);
  EXPECT_EQ(r->upFactor, 0);
  int16_t in[4] = {1, 2, 3, 4}, out[8];
  int32_t count = -7;
  RationalResampler_Process(r.get(), in, 4, out, &count);
  // The marker value shows that the call returned without writing a count.
  EXPECT_EQ(count, -7);
  EXPECT_EQ(Make(48000, 8000, 82, 0)->process, nullptr);
  EXPECT_EQ(Make(48000, 8000, 10, 6)->process, nullptr);
}

// The interpolation lags the input by one input sample and starts from the previous sample.
TEST(RationalResamplerTest, InterpolationStartsFromThePreviousSample) {
  auto r = Make(8000, 16000, 10, 5);
  const std::vector<int16_t> in = {100, 200, 300, 400};
  // The zeroed state supplies 0 as the sample before 100. Each input then gives two outputs, the
  // previous sample and the midpoint: 0, 50, then 100, 150, and 400 itself is not reached.
  EXPECT_EQ(Process(r.get(), in, 4), (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300, 350}));
}

struct ModeCase {
  int32_t inRate, outRate, mode, channels;
};

// A tone in the pass band keeps pitch and level in every mode, whatever the block size.
TEST(RationalResamplerTest, EveryModeKeepsPitchChunkedOrWhole) {
  const ModeCase cases[] = {{48000, 8000, 0, 1},  {44100, 8000, 2, 1},  {16000, 48000, 0, 2},
                            {8000, 44100, 1, 1},  {44100, 48000, 0, 1}, {48000, 44100, 3, 2},
                            {32000, 8000, 4, 1},  {8000, 24000, 4, 1},  {16000, 5535, 5, 1},
                            {22050, 16000, 2, 2}, {8000, 12000, 3, 1}};
  std::mt19937 rng(5);
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.inRate << " -> " << c.outRate << " mode " << c.mode << " x" << c.channels);
    // Tied to the lower of the two rates so that the tone stays well below both Nyquist
    // frequencies: 640 Hz for 48000 to 8000.
    const double tone = std::min(c.inRate, c.outRate) * 0.08;
    const auto in = Sine(tone, c.inRate, c.inRate / 4, 8000.0, c.channels);
    auto whole = Make(c.inRate, c.outRate, 10, c.mode, c.channels);
    const auto a = Process(whole.get(), in, in.size());
    auto chunked = Make(c.inRate, c.outRate, 10, c.mode, c.channels);
    std::vector<int16_t> b;
    for (size_t pos = 0; pos < in.size();) {
      // Drawn in frames and multiplied by the channel count, so that a block never splits a stereo
      // pair.
      const size_t n = std::min<size_t>(
          std::uniform_int_distribution<int>(1, 400)(rng) * c.channels, in.size() - pos);
      const auto part = Process(chunked.get(), {in.begin() + pos, in.begin() + pos + n}, n);
      b.insert(b.end(), part.begin(), part.end());
      pos += n;
    }
    // Exact equality: where the input is cut must not change even the rounding.
    EXPECT_EQ(a, b);
    const double expected = static_cast<double>(in.size()) * c.outRate / c.inRate;
    EXPECT_NEAR(static_cast<double>(a.size()), expected, 2.0 * c.channels);
    for (int ch = 0; ch < c.channels; ++ch) {
      const auto y = dsp_test::Channel(a, c.channels, ch);
      // The first quarter is dropped because the filter is still settling there.
      const std::vector<double> tail(y.begin() + y.size() / 4, y.end());
      EXPECT_NEAR(dsp_test::EstimateFrequency(tail, c.outRate), tone, tone * 0.002);
      EXPECT_NEAR(dsp_test::ToneAmplitude(tail, tone, c.outRate), 8000.0, 400.0);
    }
  }
}

// With the filter, a tone above the output Nyquist frequency does not fold back.
TEST(RationalResamplerTest, FilteredModesRejectAliases) {
  const ModeCase cases[] = {{48000, 8000, 0, 1}, {44100, 8000, 2, 1}, {48000, 16000, 1, 1}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate << " mode " << c.mode);
    // For 8000 Hz output the tone is 5600 Hz, which would fold to 2400 Hz if it got through.
    const double tone = c.outRate * 0.7;  // aliases to 0.3 of the output rate
    auto r = Make(c.inRate, c.outRate, 12, c.mode);
    const auto out = Process(r.get(), Sine(tone, c.inRate, c.inRate / 2, 20000.0), c.inRate / 50);
    const auto y = dsp_test::Channel(out, 1, 0);
    // A sine's RMS is its amplitude over the square root of 2, so the ratio is what remains of the
    // tone relative to the input.
    EXPECT_LT(dsp_test::Db(dsp_test::Rms(y, y.size() / 4) / (20000.0 / std::sqrt(2.0))), -75.0);
  }
}

double CascadeDb(const float* b, const float* a, int sections, double f) {
  // The tiny term keeps the logarithm finite at an exact zero of the response, which reads as
  // -6000 dB.
  return 20.0 * std::log10(std::abs(dsp_test::CascadeResponse(b, a, sections, f)) + 1e-300);
}

// The designed sections have the response of scipy.signal.cheby2 with the same order, stop
// edge and attenuation (fixture made by tools/dsp_oracles/make_cheby2_fixture.py).
TEST(ChebyshevIITest, MatchesTheOracleResponse) {
  std::ifstream file(dsp_test::DataPath("cheby2_response.txt"));
  ASSERT_TRUE(file.good()) << dsp_test::DataPath("cheby2_response.txt");
  std::string line;
  float b[3 * kRationalMaxSections], a[3 * kRationalMaxSections];
  int order = 0, cases = 0, points = 0;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    // A "case" line carries order, stop edge and attenuation and redesigns the filter; the
    // frequency lines after it are measured on that design until the next one.
    if (line.rfind("case", 0) == 0) {
      std::string word;
      double stop, atten;
      in >> word >> order >> stop >> atten;
      ChebyshevII_Design(order, 0.93f * static_cast<float>(stop), static_cast<float>(stop),
                         static_cast<float>(atten), b, a);
      ++cases;
      continue;
    }
    double f, expectedDb;
    in >> f >> expectedDb;
    const double got = CascadeDb(b, a, order / 2, f);
    // Deep in the stop band a small coefficient error moves the dB value a lot, so only a ceiling
    // is checked there. A fixture point between -85 and -60 dB would fail even with a correct
    // design.
    if (expectedDb > -60.0) {
      EXPECT_NEAR(got, expectedDb, 0.05) << "order " << order << " f " << f;
    } else {
      EXPECT_LT(got, -85.0) << "order " << order << " f " << f;
    }
    ++points;
  }
  // The counts catch a shortened fixture, which would otherwise pass with fewer checks.
  EXPECT_EQ(cases, 5);
  EXPECT_EQ(points, 5 * 24);
}

TEST(ChebyshevIITest, SectionsHaveUnityGainAtDc) {
  float b[12], a[12];
  ChebyshevII_Design(8, 0.05f, 0.07f, 90.0f, b, a);
  for (int s = 0; s < 4; ++s) {
    EXPECT_FLOAT_EQ(a[3 * s], 1.0f);
    // At DC z is 1, so a section's gain is the sum of its b values over the sum of its a values.
    EXPECT_NEAR((b[3 * s] + b[3 * s + 1] + b[3 * s + 2]) / (1.0f + a[3 * s + 1] + a[3 * s + 2]),
                1.0, 1e-3);
  }
}

TEST(BiquadCascadeTest, LoadScaledAppliesSectionAndTrailingGains) {
  // Each section takes six table entries: a gain, two that are ignored (the 9s), then three
  // coefficients. The last entry is an overall gain that goes to the last section: 0.5 * 10 * {4,
  // 6, 8} = {20, 30, 40}, while section 0 is 2 * {1, 2, 3}.
  const float bTable[] = {2, 9, 9, 1, 2, 3, 0.5f, 9, 9, 4, 6, 8, 10};
  const float aTable[] = {1, 9, 9, 1, -0.5f, 0.25f, 1, 9, 9, 1, 0.1f, 0.2f, 1};
  float b[6], a[6];
  BiquadCascade_LoadScaled(b, a, bTable, aTable, 2);
  EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{2, 4, 6, 20, 30, 40}));
  EXPECT_EQ(std::vector<float>(a, a + 6), (std::vector<float>{1, -0.5f, 0.25f, 1, 0.1f, 0.2f}));
}

}  // namespace
