#include "audio/dsp/generator/signal_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/dsp/generator/iir_filter.h"
#include "audio/dsp/generator/speech_shape.h"
#include "signal_util.h"

namespace {

SignalGen Make(int mode, float levelDb, int rate, int channels = 1) {
  SignalGen g{};
  g.mode = mode;
  g.levelDb = levelDb;
  g.sampleRate = rate;
  g.channels = channels;
  SignalGen_SetLevel(&g);
  return g;
}

std::vector<double> Generate(SignalGen* g, size_t n, size_t block = 960) {
  std::vector<int16_t> all;
  for (size_t pos = 0; pos < n; pos += block) {
    std::vector<int16_t> out(std::min(block, n - pos));
    SignalGen_Process(g, nullptr, static_cast<int32_t>(out.size()), out.data());
    all.insert(all.end(), out.begin(), out.end());
  }
  return std::vector<double>(all.begin(), all.end());
}

TEST(SignalGenTest, SineKeepsItsPhaseAcrossBlocks) {
  SignalGen g = Make(kSignalSine, -6.0f, 48000);
  g.frequency = 1000.0f;
  SignalGen_SetLevel(&g);
  EXPECT_NEAR(g.amplitude, 16423.0f, 1.0f);
  const auto y = Generate(&g, 48000, 700);
  // The first block starts at the start phase; no block boundary makes the phase jump.
  for (size_t i = 0; i < 700; ++i) {
    const double expected = 16423.2 * std::sin(2.0 * std::numbers::pi * 1000.0 * (i + 1) / 48000);
    ASSERT_NEAR(y[i], expected, 8.0) << i;  // the float phase sum drifts slightly
  }
  EXPECT_NEAR(dsp_test::EstimateFrequency(y, 48000), 1000.0, 0.05);
  EXPECT_NEAR(dsp_test::ToneAmplitude(y, 1000.0, 48000), 16423.2, 30.0);
  for (size_t i = 1; i < y.size(); ++i) ASSERT_LE(std::fabs(y[i] - y[i - 1]), 16423.2 * 0.1310);
}

TEST(SignalGenTest, SweepRisesLinearlyThenFallsSilent) {
  SignalGen g = Make(kSignalSweep, 0.0f, 16000);
  g.phaseOrDuration = 1.0f;
  SignalGen_SetLevel(&g);
  const auto y = Generate(&g, 20000, 1000);
  for (double at : {0.2, 0.4, 0.6}) {
    const size_t start = static_cast<size_t>(at * 16000);
    const std::vector<double> window(y.begin() + start, y.begin() + start + 320);
    // Around time t the frequency is t x 8000 Hz (mid-window).
    const double expected = (at + 160.0 / 16000) * 8000.0;
    EXPECT_NEAR(dsp_test::EstimateFrequency(window, 16000), expected, expected * 0.03) << at;
  }
  for (size_t i = 16001; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0) << i;
  // Stereo produces nothing.
  SignalGen s = Make(kSignalSweep, 0.0f, 16000, 2);
  s.phaseOrDuration = 1.0f;
  SignalGen_SetLevel(&s);
  std::vector<int16_t> out(8, 7);
  SignalGen_Process(&s, nullptr, 8, out.data());
  EXPECT_EQ(out, std::vector<int16_t>(8, 7));
}

// Faint uniform noise changes each mixed sample by at most one step, and stereo frames carry
// the same value on both sides.
TEST(SignalGenTest, FaintNoiseMovesSamplesByOneStepAtMost) {
  SignalGen g = Make(kSignalUniform, -85.0f, 16000, 2);
  g.seed = 13579;
  std::vector<int16_t> in(6400), out(6400);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
  SignalGen_Process(&g, in.data(), 6400, out.data());
  int moved = 0;
  for (size_t i = 0; i < in.size(); i += 2) {
    ASSERT_LE(std::abs(out[i] - in[i]), 1);
    ASSERT_EQ(out[i] - in[i], out[i + 1] - in[i + 1]);
    moved += out[i] != in[i];
  }
  EXPECT_GT(moved, 0);
  // In place, with saturation at full scale.
  SignalGen loud = Make(kSignalUniform, 0.0f, 16000);
  std::vector<int16_t> full(1000, 32767);
  SignalGen_Process(&loud, full.data(), 1000, full.data());
  for (int16_t v : full) ASSERT_GE(v, 0);
}

// Noise levels follow the mode offsets, and the coloured modes stay stable (the order-10
// colouring runs as two F5 passes).
TEST(SignalGenTest, NoiseModesHaveTheirLevelsAndStayStable) {
  SignalGen white = Make(kSignalGaussian, -20.0f, 16000);
  const double w0 = dsp_test::Rms(Generate(&white, 160000));
  EXPECT_NEAR(dsp_test::Db(w0 / 32768.0), -30.0, 0.3);

  SignalGen a = Make(kSignalGaussianF5, -20.0f, 16000), b = Make(kSignalUniformF5, -20.0f, 16000);
  EXPECT_NEAR(dsp_test::Db(b.amplitude / a.amplitude), 5.3, 1e-3);

  for (int mode : {kSignalGaussianF10, kSignalUniformF10}) {
    SignalGen g = Make(mode, -30.0f, 16000);
    const auto y = Generate(&g, 16000 * 20);
    const double early = dsp_test::Rms({y.begin() + 16000, y.begin() + 16000 * 6});
    const double late = dsp_test::Rms({y.end() - 16000 * 5, y.end()});
    EXPECT_GT(early, 10.0) << mode;
    EXPECT_LT(std::fabs(dsp_test::Db(late / early)), 3.0) << mode;  // not growing
    for (double v : y) ASSERT_LT(std::fabs(v), 32000.0) << mode;
  }
}

// Speech-shaped noise: the level of white Gaussian noise at the same setting, most of its
// energy below 1 kHz, at every rate that has a filter.
TEST(SignalGenTest, SpeechShapedNoiseHasTheLevelAndShapeOfSpeech) {
  for (int rate : {8000, 16000, 24000, 32000, 44100, 48000}) {
    SCOPED_TRACE(rate);
    ASSERT_NE(SpeechShapeForRate(rate), nullptr);
    SignalGen g = Make(kSignalSpeechNoise, -20.0f, rate);
    const auto y = Generate(&g, rate * 4);
    const std::vector<double> tail(y.begin() + rate, y.end());
    EXPECT_NEAR(dsp_test::Db(dsp_test::Rms(tail) / 32768.0), -30.0, 1.0);
    const double low =
        dsp_test::ToneAmplitude(tail, 300.0, rate) + dsp_test::ToneAmplitude(tail, 500.0, rate);
    const double high =
        dsp_test::ToneAmplitude(tail, 3300.0, rate) + dsp_test::ToneAmplitude(tail, 3700.0, rate);
    EXPECT_GT(low, high * 2.0);
  }
  EXPECT_EQ(SpeechShapeForRate(22050), nullptr);
  // A rate without a filter keeps the previous scale and filter.
  SignalGen g = Make(kSignalSpeechNoise, -20.0f, 16000);
  const float scale = g.speechScale;
  g.sampleRate = 22050;
  SignalGen_SetLevel(&g);
  EXPECT_EQ(g.speechScale, scale);
  EXPECT_EQ(g.filterA, SpeechShapeForRate(16000)->a);

  // Without any earlier speech filter the mode has nothing to shape with: it adds nothing and
  // never runs the short filter of an earlier mode with the speech filter's length.
  SignalGen other = Make(kSignalGaussianF5, -20.0f, 22050);
  other.mode = kSignalSpeechNoise;
  SignalGen_SetLevel(&other);
  std::vector<int16_t> in(960, 100), out(960, 0);
  SignalGen_Process(&other, in.data(), 960, out.data());
  EXPECT_EQ(out, in);
}

TEST(SignalGenTest, UnknownModesDoNothing) {
  SignalGen g = Make(11, 0.0f, 16000);
  EXPECT_EQ(g.amplitude, 0.0f);
  std::vector<int16_t> out(4, 9);
  SignalGen_Process(&g, nullptr, 4, out.data());
  EXPECT_EQ(out, std::vector<int16_t>(4, 9));
}

TEST(IirFilterTest, FiltersWithCarriedHistoryInPlace) {
  const float b[] = {0.5f, 0.5f};
  const float a[] = {1.0f, -0.5f};
  float yh[1] = {};
  int16_t xh[1] = {};
  int16_t x[] = {1000, 0, 0};
  IirFilter_Process(x, x, 3, yh, xh, b, 2, a, 2);
  EXPECT_EQ(std::vector<int16_t>(x, x + 3), (std::vector<int16_t>{500, 750, 375}));
  int16_t y[] = {0};
  IirFilter_Process(y, y, 1, yh, xh, b, 2, a, 2);
  EXPECT_EQ(y[0], 187);
  int16_t big[] = {32767, 32767, 32767};
  const float gain[] = {4.0f};
  const float one[] = {1.0f};
  IirFilter_Process(big, big, 3, yh, xh, gain, 1, one, 1);
  EXPECT_EQ(big[2], 32767);
}

}  // namespace
