/*
 * Checks the per-frame gain ramps behind ducking and fades, then the level histogram, the
 * level-to-grade curve and the sample FIFO. Ramp times are turned into steps per 20 ms frame, and
 * a fade-in runs on the same kind of ramp. The histogram must be reset before levels are fed and
 * an estimate is read.
 */
#include "audio/dsp/dynamics/gain_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/dsp/dynamics/level_histogram.h"

namespace {

TEST(DuckerRampTest, StepsCoverTheChangeInTheGivenFrames) {
  DuckerRamp r;
  // Times are in seconds: 0.2 s is ten 20 ms frames, so the linear attack step is (1 - 0.0316) /
  // 10 = 0.0968 and the decibel step 30 / 10 = 3.
  AudioDucker_Init(&r, 0.0f, -30.0f, 0.2f, 0.4f);  // 10 frames up, 20 frames down
  EXPECT_FLOAT_EQ(r.highGain, 1.0f);
  EXPECT_NEAR(r.lowGain, 0.0316228f, 1e-6);
  EXPECT_NEAR(r.lowGain + 10 * r.attackGainStep, r.highGain, 1e-6);
  EXPECT_NEAR(r.highGain + 20 * r.releaseGainStep, r.lowGain, 1e-6);
  EXPECT_FLOAT_EQ(r.attackDbStep, 3.0f);
  EXPECT_FLOAT_EQ(r.releaseDbStep, -1.5f);
  EXPECT_EQ(r.currentGain, 1.0f);
  EXPECT_EQ(r.currentDb, 0.0f);
  EXPECT_EQ(r.rampMode, kRampModeLinear);
  EXPECT_EQ(r.frameMs, 20);

  // A zero attack becomes 1 ms: 0.05 frames, so one step is twenty times the whole change.
  AudioDucker_Init(&r, 0.0f, -30.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(r.attackTime, 0.001f);
  EXPECT_NEAR(r.attackGainStep, 20.0f * (r.highGain - r.lowGain), 1e-4);
}

// Receives what AudioFade_Init writes. The test reads back the callback, user pointer, volume,
// flags and both fades, but not converter or gainStage.
struct Listener {
  using Callback = int (*)(int);
  Callback callback;
  void* user;
  float volume;
  CAudioConverter* converter;
  CGainProcessor* gainStage;
  uint8_t flags;
  FadeState fadeIn;
  FadeState fadeOut;
};

int Callback(int v) { return v; }

TEST(AudioFadeTest, FadeInStartsThirtyDecibelsDown) {
  Listener l;
  // Set to non-zero first, so the zeros expected below prove that the init wrote them.
  l.flags = 0xFF;
  l.fadeOut.active = 1;
  int user = 0;
  EXPECT_EQ(AudioFade_Init(&l, &Callback, &user, nullptr, nullptr, 200), &l);
  EXPECT_EQ(l.callback, &Callback);
  EXPECT_EQ(l.user, &user);
  EXPECT_EQ(l.volume, 1.0f);
  EXPECT_EQ(l.flags, 0);
  EXPECT_EQ(l.fadeOut.active, 0);
  EXPECT_EQ(l.fadeIn.active, 1);
  EXPECT_EQ(l.fadeIn.remainingMs, 200);
  EXPECT_NEAR(l.fadeIn.ramp.currentGain, 0.0316228f, 1e-6);
  // 200 ms is ten frames, so ten attack steps climb from -30 dB to unity.
  EXPECT_NEAR(l.fadeIn.ramp.currentGain + 10 * l.fadeIn.ramp.attackGainStep, 1.0f, 1e-6);

  AudioFade_Init(&l, &Callback, &user, nullptr, nullptr, 0);
  EXPECT_EQ(l.fadeIn.active, 0);
  EXPECT_EQ(l.fadeIn.remainingMs, 0);
}

LevelHistogram Fresh() {
  LevelHistogram h{};
  // Rate and window length are set before the reset, so it runs on a configured histogram.
  h.sampleRate = 16000;
  h.windowLength = 3;
  LevelHistogram_Reset(&h);
  return h;
}

void Feed(LevelHistogram* h, float db, int frames) {
  // One frame is 320 equal levels, 20 ms at 16 kHz, and adds one count to the histogram.
  std::vector<float> levels(320, db);
  for (int i = 0; i < frames; ++i) LevelHistogram_Update(h, levels.data(), 320);
}

TEST(LevelHistogramTest, EstimatesTheLoudPartOfTheDistribution) {
  LevelHistogram h = Fresh();
  EXPECT_EQ(LevelHistogram_Estimate(&h), kLevelEstimateEmpty);

  // Silence far below -150 dB is clamped there and lands in the last bin.
  Feed(&h, -400.0f, 50);
  EXPECT_EQ(h.binCount[39], 50u);
  EXPECT_FLOAT_EQ(LevelHistogram_Estimate(&h), -150.0f);

  // Speech at -10.5 dB on top of a quiet floor: the first bin holding more than 1.5 % of the
  // frames decides.
  LevelHistogram s = Fresh();
  Feed(&s, -35.0f, 300);
  Feed(&s, -10.5f, 100);
  // At least 91 of the 100 loud frames must land here, so up to nine around the change may fall
  // elsewhere. The threshold is 1.5 % of 400 frames, or 6, which this bin clears.
  EXPECT_GT(s.binCount[10], 90u);
  EXPECT_NEAR(LevelHistogram_Estimate(&s), -10.5f, 0.01);
}

TEST(LevelGradeTest, IsPiecewiseLinearThroughItsKnots) {
  const std::pair<float, float> knots[] = {{-150, 0},   {-38, 0.5},  {-23.5, 1.5}, {-13.5, 2.5},
                                           {-6.8, 3.5}, {-2.5, 4.4}, {0, 4.75}};
  for (auto [db, grade] : knots) EXPECT_NEAR(LevelToGrade(db), grade, 1e-4) << db;
  for (float x = -149.5f; x < 0; x += 0.5f) {
    // A jump at a knot would break this bound. The steepest segment rises 0.9 over 4.3 dB, about
    // 0.0002 per 0.001 dB.
    EXPECT_LE(std::fabs(LevelToGrade(x) - LevelToGrade(x - 0.001f)), 0.001f) << x;
  }
}

TEST(SampleFifoTest, AppendsWhatFitsAndConsumesFromTheFront) {
  auto f = std::make_unique<SampleFifo>();
  f->count = 0;
  const int16_t a[] = {1, 2, 3, 4};
  SampleFifo_Append(f.get(), a, 4);
  SampleFifo_Consume(f.get(), 1);
  EXPECT_EQ(f->count, 3);
  EXPECT_EQ(f->samples[0], 2);
  // Asking for more than the three samples left empties the FIFO instead of making the count
  // negative.
  SampleFifo_Consume(f.get(), 10);
  EXPECT_EQ(f->count, 0);

  f->count = kSampleFifoCapacity - 2;
  // Room for two: 1 and 2 go in, 3 and 4 are dropped, so the last slot holds 2.
  SampleFifo_Append(f.get(), a, 4);
  EXPECT_EQ(f->count, kSampleFifoCapacity);
  EXPECT_EQ(f->samples[kSampleFifoCapacity - 1], 2);
  SampleFifo_Append(f.get(), a, 4);
  EXPECT_EQ(f->count, kSampleFifoCapacity);
}

}  // namespace
