/*
 * Feeds synthetic levels, pulse trains, tones and offsets to the level trackers, voice decisions,
 * pitch detector, filters, DC remover and clip detector, and checks the results against values
 * worked out by hand. The code under test keeps its memory in variables or structs that the test
 * owns and passes by pointer, so the order of calls within a test matters: a later expectation
 * often rests on what earlier calls left behind. Each test builds its own state, so the tests can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/agc/pre_filter.h"
#include "audio/dsp/detect/clip_detect.h"
#include "audio/dsp/detect/dc_remover.h"
#include "audio/dsp/detect/filter.h"
#include "audio/dsp/detect/level_trackers.h"
#include "audio/dsp/detect/pitch_detector.h"
#include "audio/dsp/detect/voice_decision.h"
#include "audio/dsp/detect/voicing_tracker.h"
#include "audio/dsp/kernels/iir_sections.h"
#include "signal_util.h"

namespace {

TEST(LevelFloorTest, FollowsQuietFramesAndIgnoresSpeech) {
  float history[kLevelTrackerMaxWindow];
  float floor = -50.0f;
  int32_t count = 0;
  EXPECT_EQ(LevelFloor_Track(-58.0f, &floor, &count, history, 120), 1);
  EXPECT_EQ(floor, -58.0f);
  floor = -45.0f;
  EXPECT_EQ(LevelFloor_Track(-70.0f, &floor, &count, history, 120), 0);  // too far below
  EXPECT_EQ(floor, -45.0f);
  // Puts the floor at -50, so the -20 frame lies 30 dB above it.
  floor = -90.0f + 40.0f;
  EXPECT_EQ(LevelFloor_Track(-20.0f, &floor, &count, history, 120), 0);  // speech: ignored
  EXPECT_EQ(count, 0);
  floor = -30.0f;
  // A 65 dB drop is taken from -30 although 25 dB was refused from -45, so a longer distance alone
  // does not mean refusal.
  EXPECT_EQ(LevelFloor_Track(-95.0f, &floor, &count, history, 120), 1);
  EXPECT_EQ(floor, -80.0f);  // not below -80

  // Rising noise lifts the floor by at most 7 dB per window.
  floor = -60.0f;
  // The window has to start empty for the first change to fall on frame 119 and the second on
  // frame 239. The input is 15 dB above the floor, so two capped steps give -60, -53, -46, still 1
  // dB short of it.
  count = 0;
  int changes = 0;
  for (int frame = 0; frame < 240; ++frame) {
    changes += LevelFloor_Track(-45.0f, &floor, &count, history, 120);
    if (frame == 119) {
      EXPECT_EQ(floor, -53.0f);
    }
  }
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(floor, -46.0f);

  float f100 = -30.0f;
  // The same start of -30 ends at -67 here, not at the -80 limit seen above, so the two trackers
  // can't be swapped without changing levels.
  EXPECT_EQ(LevelFloor_Track100(-90.0f, &f100, &count, history), 1);
  EXPECT_EQ(f100, -67.0f);
}

TEST(LevelPeakTest, RisesAtOnceAndFallsToTheWindowMaximum) {
  float history[kLevelTrackerMaxWindow];
  float peak = -90.0f;
  int32_t count = 0;
  EXPECT_EQ(LevelPeak_Track(-20.0f, &peak, &count, history), 1);
  EXPECT_EQ(peak, -20.0f);
  // These 209 lower frames plus the call after the loop make a window of 210. The peak then drops
  // to the loudest of them, the single -30 at frame 100; the -20 that raised it no longer counts.
  for (int i = 0; i < 209; ++i) {
    EXPECT_EQ(LevelPeak_Track(i == 100 ? -30.0f : -40.0f, &peak, &count, history), 0);
  }
  EXPECT_EQ(LevelPeak_Track(-40.0f, &peak, &count, history), 1);
  EXPECT_EQ(peak, -30.0f);
}

TEST(VoiceDecisionTest, BasicDecisionHoldsThroughItsHangover) {
  int32_t held = 0, hangover = 0;
  EXPECT_EQ(VoiceDecision_Basic(&held, &hangover, -60.0f, -20.0f, -20.0f, -20.0f), 1);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(hangover, 11);
  // After speech a quieter frame still counts while it stays above the relaxing threshold, for
  // at most ten frames.
  int voiced = 0;
  for (int i = 0; i < 15; ++i) {
    // The level sits 7.5 dB above the floor. The same held and hangover variables carry on from
    // the loud frame, without which this would not test the hangover.
    voiced += VoiceDecision_Basic(&held, &hangover, -60.0f, -52.5f, -52.5f, -52.5f);
  }
  EXPECT_EQ(held, 0);
  EXPECT_GE(voiced, 1);
  EXPECT_LE(voiced, 10);
  EXPECT_EQ(VoiceDecision_Basic(&held, &hangover, -60.0f, -58.0f, -58.0f, -58.0f), 0);
}

TEST(VoiceDecisionTest, LongAndPitchVariantsWeighTheSpeechLevel) {
  int32_t held = 0, hangover = 0;
  // Loud enough above the floor but far below the speech level: not voice.
  EXPECT_EQ(
      VoiceDecision_Long(&held, &hangover, -70.0f, -40.0f, -40.0f, -40.0f, -10.0f, -100.0f, 5.0f),
      0);
  EXPECT_EQ(
      VoiceDecision_Long(&held, &hangover, -70.0f, -18.0f, -18.0f, -18.0f, -12.0f, -100.0f, 5.0f),
      1);
  EXPECT_EQ(hangover, 100);
  // A loud recent frame keeps the decision with the side flag set.
  EXPECT_EQ(
      VoiceDecision_Long(&held, &hangover, -70.0f, -60.0f, -60.0f, -60.0f, -12.0f, -14.0f, 5.0f),
      1);
  int32_t ph = 0, phang = 0;
  EXPECT_EQ(VoiceDecision_Pitch(&ph, &phang, -70.0f, -12.0f, -12.0f, -12.0f, -10.0f, 1.5f), 1);
  EXPECT_EQ(phang, 11);
  // A fresh pair of variables, because the hangover of 11 left in phang could keep the decision at
  // 1. Only the last argument differs from the call above, so 0.5 against 1.5 alone turns the
  // result.
  int32_t qh = 0, qhang = 0;
  EXPECT_EQ(VoiceDecision_Pitch(&qh, &qhang, -70.0f, -12.0f, -12.0f, -12.0f, -10.0f, 0.5f), 0);

  MusicHoldState music{};
  int32_t mh = 0, mhang = 0;
  EXPECT_EQ(VoiceDecision_Music(&music, &mh, &mhang, -70.0f, -15.0f, -15.0f, -15.0f, -12.0f,
                                -100.0f, 1.0f, 0.8f),
            1);
  EXPECT_EQ(music.musicSeen, 1);
  EXPECT_EQ(music.holdFlag, 0);
}

std::vector<int16_t> PulseTrain(int period, int frames, int16_t height) {
  std::vector<int16_t> x(frames * kPitchFrameSamples, 0);
  // Pulses are placed by index over the whole signal, so the spacing holds across frame borders.
  // The period must not be zero, or the loop never ends.
  for (size_t i = 0; i < x.size(); i += period) x[i] = height;
  return x;
}

PitchDetector MakeDetector() {
  PitchDetector d{};
  d.energyThresholdDb = 35.0f;
  d.strengthThreshold = 1.0f;
  // The thresholds are written before this call and not again, so the tests rely on it leaving
  // them in place.
  PitchDetector_Init(&d);
  return d;
}

TEST(PitchDetectorTest, PulseTrainGivesItsPeriodPreferringShorterLags) {
  // 125 Hz gives lag 64; 160 Hz (lag 50) wins over its double in the long range.
  for (auto [period, lag] : {std::pair{64, 64}, std::pair{50, 50}, std::pair{100, 100}}) {
    PitchDetector d = MakeDetector();
    const auto x = PulseTrain(period, 6, 20000);
    int32_t got = 0;
    // Only the lag of the last frame is kept, which gives the detector five frames of history
    // first.
    for (int f = 0; f < 6; ++f) got = PitchDetector_Process(&d, x.data() + f * kPitchFrameSamples);
    EXPECT_EQ(got, lag) << period;
    EXPECT_GT(d.strength, period == 64 ? 1.5f : 1.0f) << period;
  }
  // Below the energy threshold: no lag.
  PitchDetector quiet = MakeDetector();
  const auto faint = PulseTrain(64, 4, 40);
  // Starts at -1 so that the expected 0 has to come from the detector.
  int32_t got = -1;
  for (int f = 0; f < 4; ++f) got = PitchDetector_Process(&quiet, faint.data() + f * 160);
  EXPECT_EQ(got, 0);
  // Noise has no pitch.
  PitchDetector noisy = MakeDetector();
  std::mt19937 rng(9);
  // The seed is fixed, but the standard leaves this distribution's algorithm open, so another
  // library may produce different noise.
  std::normal_distribution<double> g(0.0, 3000.0);
  std::vector<int16_t> noise(160 * 6);
  for (auto& v : noise) v = static_cast<int16_t>(g(rng));
  for (int f = 0; f < 6; ++f) got = PitchDetector_Process(&noisy, noise.data() + f * 160);
  EXPECT_EQ(got, 0);
}

TEST(VoicingTrackerTest, SteadyLagsScoreAndJumpsBreakTheRun) {
  VoicingTracker t;
  VoicingTracker_Init(&t, 1, 1, 1, 2, 20, 20, 20, 20);
  float rate = 0;
  // A steady lag scores nothing at first; the run has to build up before the weight of 1.8 comes
  // through.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VoicingTracker_UpdateWeighted(&t, 64, 1.8f), 0.0f);
  for (int i = 0; i < 4; ++i) rate = VoicingTracker_UpdateWeighted(&t, 64, 1.8f);
  EXPECT_NEAR(rate, 1.8f, 1e-4);
  // A jump of more than 20 to the next lag clears the lag and ends the run.
  VoicingTracker_UpdateWeighted(&t, 120, 1.8f);
  // The lag is steady again at 120, yet the score is still 0 because a new run has to grow from
  // the start.
  EXPECT_EQ(VoicingTracker_UpdateWeighted(&t, 120, 1.8f), 0.0f);
  // The plain tracker reports the voiced share over its window.
  VoicingTracker v;
  VoicingTracker_Init(&v, 1, 1, 10, 0, 20, 20, 20, 20);
  for (int i = 0; i < 12; ++i) rate = VoicingTracker_Update(&v, 50);
  EXPECT_FLOAT_EQ(rate, 1.0f);
}

// Evaluates the transfer function on the unit circle, with f as a fraction of the sampling rate
// and n the number of coefficients, one more than the order. p holds the running power of the
// delay. At f = 0 the result is the sum of b over the sum of a: {0, 0.5, 0.5} over {1, -0.5, 0}
// gives 2.
std::complex<double> Response(const double* b, const double* a, int n, double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f);
  std::complex<double> num = 0, den = 0, p = 1;
  for (int i = 0; i < n; ++i, p *= z1) {
    num += b[i] * p;
    den += a[i] * p;
  }
  return num / den;
}

// The section form has the response of the direct form, also for the band-pass pre-filters
// whose poles crowd towards z = 1; the pre-filters pass the speech band at unity.
TEST(FilterTest, SectionsMatchTheDirectForm) {
  for (int rate : {8000, 16000, 24000, 32000, 44100, 48000}) {
    SCOPED_TRACE(rate);
    const PreFilterTable* t = PreFilterTableForRate(rate);
    ASSERT_NE(t, nullptr);
    // Three sections of three coefficients each, against seven in the direct form of order six.
    float b[9], a[9];
    ASSERT_EQ(Iir_ToSections(b, a, t->numerator, t->denominator, 3), 0);
    for (double hz : {20.0, 80.0, 300.0, 522.0, 1000.0, 3400.0, 3900.0}) {
      const double f = hz / rate;
      const double direct = std::abs(Response(t->numerator, t->denominator, 7, f));
      // The absolute part of the tolerance matters in the stop band, where a purely relative one
      // would shrink towards nothing.
      EXPECT_NEAR(std::abs(dsp_test::CascadeResponse(b, a, 3, f)), direct, 1e-3 + direct * 1e-3)
          << hz;
    }
    const double centre = std::sqrt(kPreFilterLowHz * kPreFilterHighHz) / rate;
    EXPECT_NEAR(std::abs(Response(t->numerator, t->denominator, 7, centre)), 1.0, 1e-5);
    // -3.01 dB is half power, so 80 and 3400 Hz are the band edges.
    EXPECT_NEAR(dsp_test::Db(std::abs(Response(t->numerator, t->denominator, 7, 80.0 / rate))),
                -3.01, 0.05);
    EXPECT_NEAR(dsp_test::Db(std::abs(Response(t->numerator, t->denominator, 7, 3400.0 / rate))),
                -3.01, 0.05);
    EXPECT_LT(dsp_test::Db(std::abs(Response(t->numerator, t->denominator, 7, 20.0 / rate))),
              -30.0);
  }
  // A numerator with a leading zero (a pure delay) keeps its delay.
  const double num[] = {0.0, 0.5, 0.5};
  const double den[] = {1.0, -0.5, 0.0};
  float b[3], a[3];
  ASSERT_EQ(Iir_ToSections(b, a, num, den, 1), 0);
  for (double f : {0.0, 0.1, 0.3}) {
    // The difference is taken between complex values, so phase counts. Dropping the delay would
    // leave the magnitude unchanged and show up only here.
    EXPECT_NEAR(std::abs(dsp_test::CascadeResponse(b, a, 1, f) - Response(num, den, 3, f)), 0.0,
                1e-6);
  }
}

TEST(FilterTest, EveryTypeFiltersEachChannelOnItsOwn) {
  const double fir[] = {0.5, 0.25, 0, 0, 0, 0, 0};
  const double none[] = {1, 0, 0, 0, 0, 0, 0};
  Filter f{};
  Filter_Init(&f, fir, none, kFilterFir);
  f.channels = 2;
  int16_t x[] = {1000, -2000, 0, 0, 0, 0};
  // Filters in place, and the count covers both channels. The third sample needs the original
  // 1000, already overwritten by 500: 0.25 x 1000 = 250, where reading the buffer back would give
  // 125.
  Filter_Process(&f, x, 6, x);
  EXPECT_EQ(std::vector<int16_t>(x, x + 6), (std::vector<int16_t>{500, -1000, 250, -500, 0, 0}));

  const double iirB[] = {0.5, 0, 0, 0, 0, 0, 0};
  // The feedback coefficient has the sign of the denominator, so -0.5 adds half of the previous
  // output: 500, 250, 125.
  const double iirA[] = {1, -0.5, 0, 0, 0, 0, 0};
  Filter g{};
  Filter_Init(&g, iirB, iirA, kFilterIir);
  int16_t y[] = {1000, 0, 0};
  Filter_Process(&g, y, 3, y);
  EXPECT_EQ(std::vector<int16_t>(y, y + 3), (std::vector<int16_t>{500, 250, 125}));

  Filter avg{};
  Filter_InitMovingAverage(&avg, 4);
  int16_t z[] = {400, 400, 400, 400, 400};
  Filter_Process(&avg, z, 5, z);
  // The sum is divided by the full length of 4 from the first sample, with silence assumed before
  // it, hence the ramp 100, 200, 300.
  EXPECT_EQ(std::vector<int16_t>(z, z + 5), (std::vector<int16_t>{100, 200, 300, 400, 400}));

  // The sections of a pre-filter pass a 500 Hz tone and stop a 20 Hz one.
  const PreFilterTable* t = PreFilterTableForRate(16000);
  Filter bp{};
  Filter_Init(&bp, t->numerator, t->denominator, kFilterSections);
  auto pass = dsp_test::Sine(500.0, 16000, 16000, 10000.0);
  Filter_Process(&bp, pass.data(), 16000, pass.data());
  const auto p = dsp_test::Channel(pass, 1, 0);
  EXPECT_NEAR(dsp_test::ToneAmplitude(p, 500.0, 16000, 8000), 10000.0, 150.0);
  // Clears the history so the 500 Hz tone does not ring into the next measurement. The
  // coefficients have to survive, as there is no second init.
  Filter_Reset(&bp);
  auto stop = dsp_test::Sine(20.0, 16000, 16000, 10000.0);
  Filter_Process(&bp, stop.data(), 16000, stop.data());
  EXPECT_LT(dsp_test::Rms(dsp_test::Channel(stop, 1, 0), 8000), 300.0);
}

TEST(DcRemoverTest, ConvergesOnTheOffsetPerChannel) {
  DcRemover dc{};
  std::vector<int16_t> frame(320);
  for (size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = 1000;
    frame[i + 1] = -500;
  }
  std::vector<int16_t> out(320);
  // The input is never modified, so each call sees the same offset. If every frame removes 15 % of
  // what remains, 60 frames leave 1000 x 0.85^60, about 0.06.
  for (int k = 0; k < 60; ++k) DcRemover_Process(&dc, frame.data(), 320, 2, out.data());
  EXPECT_NEAR(out[0], 0, 1);
  EXPECT_NEAR(out[1], 0, 1);
  // The first frame removes 15 % of the offset.
  DcRemover fresh{};
  DcRemover_Process(&fresh, frame.data(), 320, 2, out.data());
  EXPECT_EQ(out[0], 850);
}

TEST(ClipDetectTest, RunsAtThePeakMeanClipping) {
  std::vector<int16_t> x = dsp_test::Sine(200.0, 16000, 320, 8000.0);
  EXPECT_EQ(Clip_Detect(x.data(), 320, 1, 16000), 0);  // peak below 9000
  std::vector<int16_t> clipped(320);
  for (int i = 0; i < 320; ++i) {
    const double v = 40000.0 * std::sin(2.0 * std::numbers::pi * 100.0 * i / 16000);
    // The clamp also keeps the cast in range, as 40000 does not fit 16 bits. The sine is above
    // half its height for a third of each 160-sample period, which makes flat tops of 53 samples,
    // well over 34.
    clipped[i] = static_cast<int16_t>(std::clamp(v, -20000.0, 20000.0));
  }
  EXPECT_EQ(Clip_Detect(clipped.data(), 320, 1, 16000), 2);
  // A short flat top: possible clipping. 16 kHz: more than 21 samples is 1, more than 34 is 2.
  std::vector<int16_t> shortTop(320, 0);
  // 25 equal samples, between the two limits of 21 and 34.
  for (int i = 100; i < 125; ++i) shortTop[i] = 15000;
  EXPECT_EQ(Clip_Detect(shortTop.data(), 320, 1, 16000), 1);
  auto sine = dsp_test::Sine(200.0, 16000, 320, 20000.0);
  // Loud but unclipped: at 80 samples per period, one step from the crest is 4.5 degrees and
  // already about 62 lower, so no long run forms at the peak.
  EXPECT_EQ(Clip_Detect(sine.data(), 320, 1, 16000), 0);
}

}  // namespace
