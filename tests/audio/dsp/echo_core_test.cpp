#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/dsp/echo/aecm_core.h"
#include "audio/dsp/echo/delay_estimator.h"
#include "audio/dsp/echo/long_delay_detector.h"
#include "audio/dsp/echo/mdf.h"
#include "audio/dsp/echo_scene.h"
#include "audio/dsp/signal_util.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"

namespace {

using namespace dsp_test;

// A core with the parts it works with, at a processing rate.
struct CoreRig {
  AecmCoreBinding bind{};
  std::unique_ptr<MdfState> filter = std::make_unique<MdfState>();
  std::unique_ptr<EchoNsPostFilter> post = std::make_unique<EchoNsPostFilter>();
  explicit CoreRig(int processingRate = 16000) {
    EXPECT_EQ(AecmCore_Create(&bind.core), 0);
    bind.filter = filter.get();
    bind.postFilter = post.get();
    bind.workingRate = 16000;
    bind.processingRate = processingRate;
    bind.wideband = processingRate > 16000;
    Mdf_Init(filter.get(), kMdfFrame, 16000);
    PostFilter_Init(post.get(), processingRate == 48000 ? 32000 : processingRate);
  }
  ~CoreRig() { AecmCore_Free(bind.core); }
};

TEST(EchoCoreTest, RefusesCallsItCannotServe) {
  CoreRig rig;
  AecmCore* core = rig.bind.core;
  int16_t in[160] = {}, out[160], echo[160], far[160];
  EXPECT_EQ(AecmCore_Process(&rig.bind, in, out, 160, 0, echo, far), -1);
  EXPECT_EQ(core->lastError, kAecmErrorNotInitialised);
  EXPECT_EQ(AecmCore_BufferFarend(core, in, 0, 160), -1);
  EXPECT_EQ(core->lastError, kAecmErrorNotInitialised);
  EXPECT_EQ(AecmCore_Init(core, 44100), -1);
  EXPECT_EQ(core->lastError, kAecmErrorBadArgument);
  ASSERT_EQ(AecmCore_Init(core, 16000), 0);
  EXPECT_EQ(AecmCore_Process(&rig.bind, in, out, 100, 0, echo, far), -1);
  EXPECT_EQ(core->lastError, kAecmErrorBadArgument);
  EXPECT_EQ(AecmCore_BufferFarend(core, nullptr, 0, 160), -1);
  EXPECT_EQ(core->lastError, kAecmErrorNullPointer);
  EXPECT_EQ(AecmCore_BufferFarend(core, in, 0, 100), -1);
  // The far ring holds 4000 samples: the 26th call of 160 no longer fits whole.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(AecmCore_BufferFarend(core, in, 0, 160), 0);
  EXPECT_EQ(AecmCore_BufferFarend(core, in, 0, 160), -1);
}

// Without any far end every frame replays a zero far frame: the near end passes unchanged (after
// the re-blocking delay), the first output starts with zeroed storage, and nothing locks.
TEST(EchoCoreTest, PassesTheNearEndWithoutFarEnd) {
  CoreRig rig;
  ASSERT_EQ(AecmCore_Init(rig.bind.core, 16000), 0);
  const auto tone = Sine(440.0, 16000.0, 16000, 8000.0);
  std::vector<int16_t> out(tone.size()), echo(tone.size()), aligned(tone.size());
  for (size_t i = 0; i < tone.size(); i += 160) {
    ASSERT_EQ(AecmCore_Process(&rig.bind, &tone[i], &out[i], 160, 0, &echo[i], &aligned[i]), 0);
  }
  EXPECT_EQ(out[0], 0);
  const AecmState* s = rig.bind.core->state;
  EXPECT_EQ(s->locked, 0);
  EXPECT_EQ(s->blockCounter, 16000 / 64);
  // Pre-emphasis and de-emphasis in float give the input back to within the last bit.
  for (int16_t v : echo) ASSERT_LE(std::abs(v), 1);
  // The output is the input, 64 samples late at most.
  int lag = -1;
  for (int d = 0; d <= 80 && lag < 0; ++d) {
    bool same = true;
    for (size_t i = 400; i < 15000 && same; ++i) same = std::abs(out[i + d] - tone[i]) <= 1;
    if (same) lag = d;
  }
  EXPECT_GE(lag, 0);
}

// Splitting at 32 or 48 kHz and merging back (high band delayed as the core does) reconstructs
// the signal through an all-pass: same level, same spectrum.
TEST(EchoCoreTest, BandSplitAndMergeReconstruct) {
  for (const int rate : {32000, 48000}) {
    const int n = rate / 100;
    const auto x =
        Sine(rate == 32000 ? 1000.0 : 5000.0, rate, static_cast<size_t>(n) * 100, 8000.0);
    BandSplit32k s32{}, m32{};
    BandSplit48k s48{}, m48{};
    std::vector<int16_t> y(x.size());
    for (size_t i = 0; i < x.size(); i += n) {
      int16_t low[160], high[480], out[480];
      if (rate == 32000) {
        BandSplit32k_Split(&s32, &x[i], n, low, high);
        BandSplit32k_Merge(&m32, low, high, n, out);
      } else {
        BandSplit48k_Split(&s48, &x[i], n, low, high);
        BandSplit48k_Merge(&m48, low, high, n, out);
      }
      std::memcpy(&y[i], out, sizeof(int16_t) * n);
    }
    const auto in = Channel(x, 1, 0), back = Channel(y, 1, 0);
    const double f = rate == 32000 ? 1000.0 : 5000.0;
    EXPECT_NEAR(Db(ToneAmplitude(back, f, rate, x.size() / 2) / 8000.0), 0.0, 0.5) << rate;
  }
}

TEST(DelayEstimatorTest, CountsBitsAndStaysQuietOnSilence) {
  uint32_t v = 0x9e3779b9u;
  for (int i = 0; i < 1000; ++i, v = v * 1664525u + 1013904223u) {
    ASSERT_EQ(DelayEst_PopCount(v), std::popcount(v)) << v;
  }
  EXPECT_EQ(DelayEst_PopCount(0xffffffffu), 32);

  EXPECT_EQ(DelayEst_Create(1), nullptr);
  DelayEst* e = DelayEst_Create(kDelayHistory);
  ASSERT_NE(e, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(BinaryDelayEst_Process(&e->binary, 0, 0), -2);
  DelayEst_Free(e);
}

// A delay that the far history no longer reaches matches nothing, so the first real match
// replaces it.
TEST(LongDelayDetectorTest, ADelayBeyondTheHistoryGivesWayToAMatch) {
  LongDelayDetector* d = LongDelayDetector_Create();
  ASSERT_NE(d, nullptr);
  LongDelayDetector_Init(d, 16000);
  LongDelayDetector_Clear(d);
  d->accepted = 1;
  d->acceptedDelay = 2 * kFingerprintFarHistory;
  const auto far = ToPcm(Looped(LoadRaw16("speech_far_16k.raw"), 16000 * 6, 0.5f));
  const size_t delay = 16000 / 5;  // 200 ms
  std::vector<int16_t> near(far.size(), 0);
  for (size_t i = delay; i < far.size(); ++i) near[i] = far[i - delay] / 2;
  float ms = -1.0f;
  for (size_t i = 0; i + 64 <= far.size(); i += 64)
    ms = LongDelayDetector_Process(d, &far[i], &near[i]);
  EXPECT_NEAR(ms, 200.0f, 12.0f);
  LongDelayDetector_Free(d);
}

}  // namespace
