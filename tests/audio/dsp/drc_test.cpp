#include "audio/dsp/dynamics/drc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/dsp/dynamics/gain_processor.h"
#include "audio/dsp/dynamics/level_detector.h"
#include "signal_util.h"

namespace {

DrcState Configured(int preset, int inputCount, bool voice) {
  DrcState s;
  Drc_ClearState(&s);
  s.channels = 1;
  s.sampleRate = 48000;
  s.inputCount = inputCount;
  s.preset = preset;
  s.inputGain[0] = s.inputGain[1] = 1.0f;
  if (voice) {
    s.levelMode = kDrcLevelModeExternal;
    Drc_ResetVoice(&s);
  } else {
    Drc_Reset(&s);
  }
  return s;
}

// The static curves: where compression starts, the output slope above it, and the input
// level whose output reaches 0 dBFS.
TEST(DrcCurveTest, PresetRowsHold) {
  const struct {
    const char* name;
    int preset, inputs;
    bool voice;
    float start, slope, fullScale;  // fullScale < 0: never
  } rows[] = {
      {"A3", 3, 1, false, -3.5f, 0.0f, -1.0f},
      {"A3x2", 3, 2, false, -3.5f, 0.0f, -1.0f},
      {"A1", 1, 2, false, -4.4956f, 0.3994f, 6.76f},
      {"A2", 2, 2, false, -4.4975f, 0.333f, 9.01f},
      {"A0", 0, 1, false, -2.0f, 0.4f, 3.0f},
      {"A0x2", 0, 2, false, -2.4f, 0.5f, 2.4f},
      {"B0", 0, 1, true, -1.75f, 0.2f, 7.0f},
      {"B1", 1, 1, true, -4.7979f, 0.3122f, 10.57f},
      {"B5", 5, 1, true, -6.7945f, 0.426f, 9.1548f},
      {"B7", 7, 1, true, -21.9999f, 0.0909f, 220.01f},
      {"B9", 9, 1, true, -2.8f, 0.2857f, 7.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DrcState s = Configured(row.preset, row.inputs, row.voice);
    const int n = s.segKneeCount;
    EXPECT_NEAR(s.knee[1].input, row.start, 0.002);
    EXPECT_NEAR(s.knee[1].output, row.start, 0.002);  // the upper knee lies on the unity line
    EXPECT_NEAR(s.segSlope[n] + 1.0f, row.slope, 0.001);
    if (row.fullScale < 0) {
      EXPECT_EQ(s.fullScaleInput, -1.0f);
    } else {
      EXPECT_NEAR(s.fullScaleInput, row.fullScale, 0.01 * std::max(1.0f, row.fullScale / 10));
    }
    // Below the knees the curve is unity; above, output = top + slope x input.
    EXPECT_FLOAT_EQ(Drc_CurveGain(-30.0f, s.segSlope, s.segOffset, n, s.kneeX), 0.0f);
    const float x = 3.0f;
    EXPECT_NEAR(x + Drc_CurveGain(x, s.segSlope, s.segOffset, n, s.kneeX),
                s.topLevel + row.slope * x, 0.01);
  }
  // Levels exactly at the knee of the hard limit take the unity segment.
  const DrcState a3 = Configured(3, 1, false);
  EXPECT_EQ(Drc_CurveGain(-3.5f, a3.segSlope, a3.segOffset, a3.segKneeCount, a3.kneeX), 0.0f);
  // Attack 1 ms and release 130 ms cover 95 % of a step.
  EXPECT_NEAR(std::pow(a3.attackCoef, 48.0f), 0.05f, 1e-4);
  EXPECT_NEAR(std::pow(a3.releaseCoef, 0.130f * 48000), 0.05f, 1e-3);
}

std::vector<int16_t> Square(size_t frames, int channels, int16_t high, int period) {
  std::vector<int16_t> x(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const int16_t v = (i / (period / 2)) % 2 ? static_cast<int16_t>(-high - 1) : high;
    for (int c = 0; c < channels; ++c) x[i * channels + c] = v;
  }
  return x;
}

TEST(GainProcessorTest, FullScaleSquareSettlesAtTheLimit) {
  CGainProcessor gain;
  const PcmFormat format = {48000, 2, 16};
  auto x = Square(48000, 2, 32767, 96);  // 500 Hz
  for (size_t pos = 0; pos < x.size(); pos += 1920) {
    ASSERT_EQ(gain.Process(format, x.data() + pos, 1920, x.data() + pos, 1.0f), 0);
  }
  const double limit = 32768.0 * std::pow(10.0, -3.5 / 20.0);
  int peak = 0;
  for (size_t i = x.size() / 2; i < x.size(); ++i) peak = std::max(peak, std::abs(int{x[i]}));
  EXPECT_NEAR(peak, limit, limit * 0.01);
}

TEST(GainProcessorTest, QuietSignalPassesExactlyBehindTheLookAhead) {
  CGainProcessor gain;
  const PcmFormat format = {48000, 2, 16};
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> quiet(-1000, 1000);
  std::vector<int16_t> in(1920 * 5), out(in.size());
  for (auto& v : in) v = static_cast<int16_t>(quiet(rng));
  for (size_t pos = 0; pos < in.size(); pos += 1920) {
    ASSERT_EQ(gain.Process(format, in.data() + pos, 1920, out.data() + pos, 1.0f), 0);
  }
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(out[i], 0);
  for (size_t i = 20; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - 20]) << i;
}

TEST(GainProcessorTest, RefusesWhatItCannotTake) {
  CGainProcessor gain;
  const PcmFormat format = {48000, 2, 16};
  std::vector<int16_t> x(kDrcMaxSamples + 2);
  EXPECT_EQ(gain.SetGain(format, 80.0f), -1);
  EXPECT_EQ(gain.Process(format, x.data(), kDrcMaxSamples + 2, x.data(), 1.0f), -1);
  EXPECT_EQ(gain.Process(format, x.data(), 960, x.data(), 2.0f), 0);
  EXPECT_EQ(gain.state()->inputGain[0], 2.0f);

  DrcState s;
  Drc_ClearState(&s);
  EXPECT_EQ(Drc_InitGain(&s, 48000, 1, 80.0f), -1);
  const float gains[2] = {1, 1};
  EXPECT_EQ(Drc_InitLimiter(&s, 11025, 2, 0, gains), -1);
  EXPECT_EQ(Drc_InitLimiter(&s, 44100, 2, 0, gains), 0);
  EXPECT_EQ(s.preset, 1);
  const float loud[2] = {1.5f, 1};
  EXPECT_EQ(Drc_InitLimiter(&s, 44100, 2, 0, loud), 0);
  EXPECT_EQ(s.preset, 2);
}

// Two full-scale inputs: the sum is formed in 32 bits without wrapping and compressed along
// the limiter's line above its knee.
TEST(LimiterProcessorTest, FullScaleSumIsCompressedNotWrapped) {
  CLimiterProcessor limiter;
  const PcmFormat format = {48000, 1, 16};
  const auto a = Square(48000, 1, 32767, 96);
  std::vector<int16_t> out(a.size()), b = a;
  for (size_t pos = 0; pos < a.size(); pos += 960) {
    ASSERT_EQ(limiter.Process(format, a.data() + pos, b.data() + pos, out.data() + pos, 960), 0);
  }
  const DrcState* s = limiter.state();
  const double inDb = dsp_test::Db(65534.0 / 32768.0);
  const double expectedDb = s->topLevel + (s->segSlope[s->segKneeCount] + 1.0) * inDb;
  EXPECT_NEAR(expectedDb, -0.30, 0.02);
  for (size_t i = out.size() / 2; i < out.size(); ++i) {
    ASSERT_EQ(out[i] > 0, a[i - 10] > 0) << i;  // same sign, ten samples of look-ahead later
    ASSERT_NEAR(dsp_test::Db(std::abs(out[i]) / 32768.0), expectedDb, 0.1) << i;
  }
}

// A plain multiply still delays by the look-ahead.
TEST(DrcProcessTest, PlainMultiplyTruncatesAndDelays) {
  DrcState s;
  Drc_ClearState(&s);
  s.channels = 1;
  s.sampleRate = 16000;
  s.inputCount = 1;
  s.preset = 0;
  s.inputGain[0] = 0.5f;
  Drc_Reset(&s);
  std::vector<int16_t> x(30, -3), y(30);
  const int16_t* inputs[1] = {x.data()};
  Drc_Process(&s, inputs, 30, y.data(), nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(y[i], 0);
  for (int i = 10; i < 30; ++i) EXPECT_EQ(y[i], -1);

  // An inverting gain of -1 turns the most negative sample into the most positive one.
  s.inputGain[0] = -1.0f;
  Drc_Reset(&s);
  x.assign(30, -32768);
  Drc_Process(&s, inputs, 30, y.data(), nullptr);
  for (int i = 10; i < 30; ++i) EXPECT_EQ(y[i], 32767) << i;
}

// After loud input the detector falls by its decay per frame without a floor, and the gain
// comes back to unity with the release.
TEST(DrcProcessTest, SilenceAfterLoudInputReleases) {
  DrcState s;
  Drc_ClearState(&s);
  ASSERT_EQ(Drc_InitGain(&s, 48000, 1, 1.0f), 0);
  auto loud = Square(9600, 1, 32767, 96);
  const int16_t* inputs[1] = {loud.data()};
  Drc_Process(&s, inputs, 9600, loud.data(), nullptr);
  EXPECT_LT(s.smoothedGain, 0.7f);
  const float before = s.detector.level;
  std::vector<int16_t> silence(48000, 0);
  inputs[0] = silence.data();
  Drc_Process(&s, inputs, 960, silence.data(), nullptr);
  EXPECT_NEAR(s.detector.level, before - 960 * s.detector.decay, 1e-3);
  Drc_Process(&s, inputs, 48000 - 960, silence.data(), nullptr);
  EXPECT_NEAR(s.smoothedGain, 1.0f, 1e-3);
}

// A block longer than the gain computer's 3840 frames (and than 7680 samples) is processed in
// pieces and gives what short blocks give.
TEST(DrcProcessTest, LongBlocksEqualShortBlocks) {
  DrcState whole, parts;
  Drc_ClearState(&whole);
  Drc_ClearState(&parts);
  Drc_InitGain(&whole, 192000, 1, 3.0f);
  Drc_InitGain(&parts, 192000, 1, 3.0f);
  const auto x = dsp_test::Sine(1000.0, 192000, 19200, 20000.0);
  std::vector<int16_t> a(x.size()), b(x.size());
  const int16_t* in[1] = {x.data()};
  Drc_Process(&whole, in, static_cast<int32_t>(x.size()), a.data(), nullptr);
  for (size_t pos = 0; pos < x.size(); pos += 480) {
    const int16_t* p[1] = {x.data() + pos};
    Drc_Process(&parts, p, 480, b.data() + pos, nullptr);
  }
  EXPECT_EQ(a, b);
}

// The voice compressor hands one level per frame back and does not delay.
TEST(DrcProcessTest, VoiceModeReportsLevelsWithoutDelay) {
  DrcState s = Configured(0, 1, true);
  s.inputGain[0] = 2.0f;
  std::vector<int16_t> x(320, 1000), y(320);
  std::vector<float> levels(320);
  const int16_t* in[1] = {x.data()};
  Drc_Process(&s, in, 320, y.data(), levels.data());
  EXPECT_NEAR(levels[0], dsp_test::Db(2000.0 / 32768.0), 1e-3);
  EXPECT_EQ(y[0], 2000);  // below the knee: unity curve, gain applied, no look-ahead

  // Exporting the smoothed gains instead of levels in the normal mode.
  DrcState e;
  Drc_ClearState(&e);
  Drc_InitGain(&e, 16000, 1, 1.0f);
  e.exportMode = kDrcExportSmoothedGain;
  std::vector<float> gains(320, -1.0f);
  Drc_Process(&e, in, 320, y.data(), gains.data());
  EXPECT_FLOAT_EQ(gains[319], 1.0f);
}

TEST(LevelDetectorTest, RisesAtOnceFallsLinearly) {
  LevelDetector d;
  LevelDetector_Init(&d, -150.0f, 2, 8000, 0.5f, 100.0f);
  EXPECT_FLOAT_EQ(d.decay, 0.1f);
  const int16_t x[] = {100, -16384, 0, 0, 0, 0};
  float levels[3];
  LevelDetector_Process(&d, x, 6, levels);
  EXPECT_NEAR(levels[0], dsp_test::Db(16384.0 / 32768.0), 1e-4);
  EXPECT_NEAR(levels[1], levels[0] - 0.1f, 1e-4);
  EXPECT_NEAR(levels[2], levels[0] - 0.2f, 1e-4);
  EXPECT_EQ(d.level, levels[2]);

  LevelDetector m;
  LevelDetector_Init(&m, -150.0f, 1, 8000, 0.5f, 100.0f);
  const int16_t y[] = {32767, 0, 0, 0};
  EXPECT_NEAR(LevelDetector_FrameMax(&m, y, 4), 0.0f, 1e-3);
  EXPECT_NEAR(LevelDetector_FrameMean(&m, y, 4), -0.15f - 0.0003f, 1e-4);  // 0, -.1, -.2, -.3
  const int32_t over[] = {65536};
  LevelDetector_Process32(&m, over, 1, levels);
  EXPECT_NEAR(levels[0], 6.0206f, 1e-3);
  EXPECT_EQ(LevelDetector_ToDb(0), -INFINITY);

  LevelDetector bad;
  LevelDetector_Init(&bad, -150.0f, 3, 8000, 0.5f, 100.0f);
  LevelDetector_Process(&bad, x, 6, levels);
  EXPECT_EQ(bad.level, -150.0f);
  EXPECT_EQ(LevelDetector_FrameMean(&bad, x, 6), 0.0f);
}

}  // namespace
