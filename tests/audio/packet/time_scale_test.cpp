#include "audio/packet/jitter/time_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::unique_ptr<time_scale_state_t> Make(int rate, int channels = 1) {
  auto s = std::make_unique<time_scale_state_t>();
  EXPECT_TRUE(TimeScaleSetRate(s.get(), rate, channels));
  const int decimation = rate == 16000 ? 2 : rate == 32000 ? 4 : rate == 48000 ? 6 : 1;
  const int step = rate == 32000 ? 2 : rate == 48000 ? 3 : 1;
  TimeScaleSetDecimation(s.get(), decimation, step);
  if (rate != 48000) TimeScaleSetQuality(s.get(), 0.0f);
  return s;
}

// Runs `frames` frames of a sine through the state at the given percent; answers the output.
std::vector<int16_t> RunSine(time_scale_state_t* s, int percent, double hz, int frames) {
  std::vector<int16_t> output;
  const int F = s->frame;
  std::vector<int16_t> in(F);
  std::vector<int16_t> out(2 * F + s->segment);
  int64_t n = 0;
  for (int f = 0; f < frames; ++f) {
    // Keep the first frames as they are, so the history fills.
    TimeScaleSetPercent(s, f < 2 ? 100 : percent);
    for (int i = 0; i < F; ++i, ++n) {
      in[i] = static_cast<int16_t>(10000 * std::sin(2 * std::numbers::pi * hz * n / s->rate));
    }
    int length = 0;
    EXPECT_EQ(TimeScaleProcess(s, in.data(), F, s->rate / 50, out.data(), &length), 0);
    output.insert(output.end(), out.begin(), out.begin() + length);
  }
  return output;
}

// Mean frequency from the count of upward zero crossings.
double Frequency(const std::vector<int16_t>& x, int rate) {
  int first = -1;
  int last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++crossings;
    }
  }
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

int LargestStep(const std::vector<int16_t>& x) {
  int largest = 0;
  for (size_t i = 1; i < x.size(); ++i) largest = std::max(largest, std::abs(x[i] - x[i - 1]));
  return largest;
}

TEST(TimeScaleTest, StretchAndCompressKeepPitchWithoutClicks) {
  for (int rate : {8000, 16000, 48000}) {
    for (int percent : {75, 150}) {
      auto s = Make(rate);
      const double hz = 220.0;
      const auto out = RunSine(s.get(), percent, hz, 150);
      const double inputSamples = 150.0 * s->frame;
      const double ratio = out.size() / inputSamples;
      // A change is a whole number of pitch periods, so a steady tone stretches in steps that
      // overshoot the plan and are then held back: about 1.3 rather than 1.5.
      if (percent < 100) {
        EXPECT_NEAR(ratio, (2 + 148 * 0.75) / 150.0, 0.05) << rate;
      } else {
        EXPECT_GT(ratio, 1.2) << rate;
        EXPECT_LT(ratio, 1.55) << rate;
      }
      EXPECT_NEAR(Frequency(out, rate) / hz, 1.0, 0.01) << rate << " " << percent;
      const double slope = 10000 * 2 * std::numbers::pi * hz / rate;
      EXPECT_LE(LargestStep(out), 1.3 * slope) << rate << " " << percent;
    }
  }
}

TEST(TimeScaleTest, QuietFramesChangeByTheWholeRange) {
  auto s = Make(8000);
  std::vector<int16_t> silence(s->frame, 0);
  std::vector<int16_t> out(400);
  int length = 0;
  ASSERT_EQ(TimeScaleProcess(s.get(), silence.data(), s->frame, 0, out.data(), &length), 0);
  TimeScaleSetPercent(s.get(), 75);
  ASSERT_EQ(TimeScaleProcess(s.get(), silence.data(), s->frame, 0, out.data(), &length), 0);
  EXPECT_EQ(length, 160 - 79);
  // The plan asks for 80 per frame; the next quiet frame still goes the whole way, being no
  // more than a frame behind the plan.
  ASSERT_EQ(TimeScaleProcess(s.get(), silence.data(), s->frame, 0, out.data(), &length), 0);
  EXPECT_EQ(length, 160 - 79);
  ASSERT_EQ(TimeScaleProcess(s.get(), silence.data(), s->frame, 0, out.data(), &length), 0);
  EXPECT_EQ(length, 160);
  TimeScaleSetPercent(s.get(), 150);
  ASSERT_EQ(TimeScaleProcess(s.get(), silence.data(), s->frame, 0, out.data(), &length), 0);
  EXPECT_EQ(length, 160 + 119);
  const int before = s->historyCount;
  EXPECT_EQ(TimeScaleProcess(s.get(), silence.data(), 100, 0, out.data(), &length),
            kTimeScaleBadLength);
  EXPECT_EQ(s->historyCount, before);
  time_scale_state_t unset;
  EXPECT_EQ(TimeScaleProcess(&unset, silence.data(), 160, 0, out.data(), &length),
            kTimeScaleNoRate);
  EXPECT_FALSE(TimeScaleSetRate(&unset, 96000, 1));
  EXPECT_FALSE(TimeScaleSetQuality(&unset, 3.5f));
}

// The quality adaptation runs only where a threshold is set (not at 48000 Hz); the plan of
// changes starts again, quartered, every 1637 frames.
TEST(TimeScaleTest, QualityAdaptationAndPlanRestart) {
  for (int rate : {16000, 48000}) {
    auto s = Make(rate);
    RunSine(s.get(), 150, 220.0, 20);
    if (rate == 48000) {
      EXPECT_EQ(s->goodCount, 0);
      EXPECT_EQ(s->badCount, 0);
    } else {
      EXPECT_GT(s->goodCount, 0);
    }
  }
  auto s = Make(8000);
  std::vector<int16_t> silence(s->frame, 0);
  std::vector<int16_t> out(400);
  int length = 0;
  for (int f = 0; f < 1637; ++f) {
    ASSERT_EQ(TimeScaleProcess(s.get(), silence.data(), s->frame, 0, out.data(), &length), 0);
  }
  EXPECT_EQ(s->frameCount, 1637);
  ASSERT_EQ(TimeScaleProcess(s.get(), silence.data(), s->frame, 0, out.data(), &length), 0);
  EXPECT_EQ(s->frameCount, 1637 / 4);
}

TEST(TimeScaleTest, ChangesStayWithinTheSearchRange) {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 3000);
  for (int percent : {75, 150}) {
    auto s = Make(8000);
    std::vector<int16_t> in(s->frame);
    std::vector<int16_t> out(400);
    for (int f = 0; f < 200; ++f) {
      TimeScaleSetPercent(s.get(), f < 2 ? 100 : percent);
      // Voiced-like frames: a changing pitch plus noise.
      for (int i = 0; i < s->frame; ++i) {
        const double t = (f * s->frame + i) / 8000.0;
        in[i] = static_cast<int16_t>(std::clamp(
            8000 * std::sin(2 * std::numbers::pi * (150 + 50 * std::sin(t)) * t) + noise(rng),
            -32768.0, 32767.0));
      }
      int length = 0;
      ASSERT_EQ(TimeScaleProcess(s.get(), in.data(), s->frame, 0, out.data(), &length), 0);
      const int change = length - s->frame;
      if (change == 0) continue;
      if (percent < 100) {
        EXPECT_GE(-change, 20);
        EXPECT_LE(-change, 79);
      } else {
        EXPECT_GE(change, 21);
        EXPECT_LE(change, 120);
      }
    }
  }
}

}  // namespace

namespace {

// Past the history's room the newest frame is all that is read back: a state that has run
// for seconds scales the next frames exactly as a fresh one that saw only the last frame, and
// the history stays within its room.
TEST(TimeScaleTest, ALongRunScalesLikeAFreshStateThatSawTheLastFrame) {
  for (const int percent : {75, 150}) {
    SCOPED_TRACE(percent);
    auto longRun = Make(48000);
    auto fresh = Make(48000);
    const int F = longRun->frame;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<int16_t> out(2 * F + longRun->segment);
    std::vector<int16_t> in(F);
    auto next = [&](int f) {
      for (int i = 0; i < F; ++i) {
        const double t = static_cast<double>(f * F + i) / 48000;
        in[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 180 * t) + noise(rng));
      }
    };
    int length = 0;
    for (int f = 0; f < 40; ++f) {  // 40 frames: 38400 samples through a 12288-sample room
      next(f);
      ASSERT_EQ(TimeScaleProcess(longRun.get(), in.data(), F, F, out.data(), &length), 0);
      ASSERT_LE(longRun->historyCount, kTimeScaleHistorySamples);
    }
    ASSERT_EQ(TimeScaleProcess(fresh.get(), in.data(), F, F, out.data(), &length), 0);
    TimeScaleSetPercent(longRun.get(), percent);
    TimeScaleSetPercent(fresh.get(), percent);
    std::vector<int16_t> a(out.size()), b(out.size());
    for (int f = 40; f < 60; ++f) {
      next(f);
      int la = 0, lb = 0;
      ASSERT_EQ(TimeScaleProcess(longRun.get(), in.data(), F, F, a.data(), &la), 0);
      ASSERT_EQ(TimeScaleProcess(fresh.get(), in.data(), F, F, b.data(), &lb), 0);
      ASSERT_EQ(la, lb) << f;
      ASSERT_TRUE(std::equal(a.begin(), a.begin() + la, b.begin())) << f;
    }
  }
}

}  // namespace
