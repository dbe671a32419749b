/*
 * Drives the whole echo module through its public calls on synthetic capture scenes and measures
 * what comes out. A scene is built from a looped far talker, a room echo at a chosen delay, and
 * optionally a near talker or noise, with the parts kept apart. The scene then goes through the
 * module in 20 ms frames, the played samples buffered before the microphone frame they belong to.
 * Afterwards the output's energy in a time window is set against that of one part, giving echo
 * removed or near speech lost, while the per-frame delay record shows when the canceller settled.
 * Further tests cover rate selection, refused arguments, re-initialisation, the start-up mute and
 * the suppressor modes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "audio/dsp/echo/aecm_aec.h"
#include "audio/dsp/echo/long_delay_detector.h"
#include "audio/dsp/echo/mdf.h"
#include "audio/dsp/echo_scene.h"
#include "audio/dsp/resample/block_resampler.h"
#include "audio/dsp/rnn_test_model.h"
#include "audio/dsp/signal_util.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"

namespace {

using namespace dsp_test;

constexpr int32_t kRate = 16000;
// The canceller works on 64-sample blocks, so a frame is five of them.
constexpr int32_t kFrame = 320;  // 20 ms

// A capture scene at 16 kHz: what the speakers play, and what the microphone hears.
struct Scene {
  // The four tracks must have equal length: size() reads only this one, and Mic() indexes the
  // others up to it. They stay unmixed so that a test can compare the output with the echo alone
  // or the near speech alone.
  std::vector<float> far;
  std::vector<float> echo;
  std::vector<float> near;
  std::vector<float> noise;
  size_t size() const { return far.size(); }
  std::vector<int16_t> Mic() const {
    std::vector<float> m(size());
    for (size_t i = 0; i < size(); ++i) m[i] = echo[i] + near[i] + noise[i];
    return ToPcm(m);
  }
};

Scene MakeScene(double seconds, double delayMs, bool farOn) {
  Scene s;
  // Cut down to whole frames, because RunModule handles no partial frame; 10 s give 160000
  // samples, which are 500 frames.
  const size_t n = static_cast<size_t>(seconds * kRate) / kFrame * kFrame;
  s.far = farOn ? Looped(LoadRaw16("speech_far_16k.raw"), n, 0.5f) : std::vector<float>(n);
  // The last argument shifts the echo by whole samples: 120 ms become 1920. With the far end off
  // the input is all zeros, so the echo track is silent too.
  s.echo = Convolve(s.far, RoomResponse(kRate, 2.0, 100.0, -6.0),
                    static_cast<size_t>(delayMs * kRate / 1000.0));
  s.near.assign(n, 0.0f);
  s.noise.assign(n, 0.0f);
  return s;
}

// Puts the near talker into the scene from `fromS` on.
void AddNear(Scene* s, double fromS, float gain) {
  const auto talker = LoadRaw16("speech_near_16k.raw");
  const size_t from = static_cast<size_t>(fromS * kRate);
  // Overwrites the near track instead of adding to it, and leaves the part before `from` as it
  // was. The talker starts at the recording's first sample and repeats when the recording runs
  // out.
  for (size_t i = from; i < s->size(); ++i) s->near[i] = gain * talker[(i - from) % talker.size()];
}

struct ModuleRun {
  std::vector<int16_t> out;
  std::vector<int32_t> appliedDelayMs;  // per frame: where the canceller's filter starts
};

// With no handle given, a fresh module is created, set to 16 kHz throughout and freed at the end,
// so nothing learnt carries over between runs. A handle passed in must already be initialised; it
// stays with the caller, who can read its state afterwards or run another scene on top of what it
// has adapted to.
ModuleRun RunModule(const Scene& scene, Aecm_aec* h = nullptr, bool ecOn = true, bool nsOn = true) {
  int32_t error = 0;
  Aecm_aec* own = nullptr;
  if (!h) {
    own = h = Aecmaec_Creat(&error);
    EXPECT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  }
  const auto far = ToPcm(scene.far);
  const auto mic = scene.Mic();
  ModuleRun run;
  run.out.assign(scene.size(), 0);
  for (size_t i = 0; i + kFrame <= scene.size(); i += kFrame) {
    EXPECT_EQ(Aecmaec_BufferFarend(h, &far[i], kFrame), 0);
    int32_t outCount = 0, status = 0;
    EXPECT_EQ(Aecmaec_Process(h, &mic[i], kFrame, &run.out[i], &outCount, &status, ecOn, nsOn), 0);
    EXPECT_EQ(outCount, kFrame);
    const AecmState* st = h->bind.core->state;
    // Both terms count 64-sample blocks, 4 ms at 16 kHz, so a sum of 30 blocks is recorded as 120
    // ms. The sum can be compared directly with the delay the scene was built with.
    run.appliedDelayMs.push_back((st->appliedDelay + st->margin) * 4);
  }
  if (own) Aecmaec_Free(own);
  return run;
}

// Tells how far `b` lies below `a` in the window, in dB. Against the echo track a large figure is
// good; against the near track it is speech lost and should be small. The added 1.0 keeps the
// division finite when the output is pure zeros.
double WindowDb(const std::vector<float>& a, const std::vector<int16_t>& b, double fromS,
                double toS) {
  const size_t x = static_cast<size_t>(fromS * kRate), y = static_cast<size_t>(toS * kRate);
  return EnergyDb(Energy(a, x, y) / (Energy(b, x, y) + 1.0));
}

// Seconds until the delay the canceller applies stays within a hop of the fingerprints (12 ms)
// of `delayMs`, from frame `from` on; -1 when it never settles there.
double SettledAfter(const ModuleRun& run, double delayMs, size_t from = 0) {
  size_t settled = run.appliedDelayMs.size();
  // Walks back from the last frame and stops at the first one that is off by more than 12 ms.
  // `settled` is then the earliest frame from which the delay stays right to the end, so a brief
  // early hit doesn't count.
  for (size_t f = run.appliedDelayMs.size(); f-- > from;) {
    if (std::abs(run.appliedDelayMs[f] - delayMs) > 12.0) break;
    settled = f;
  }
  // The delay must have held for more than the last 50 frames, one second, to count. Of 500
  // frames, settling at frame 100 gives 2.0 s, while settling at frame 450 gives -1. If the last
  // frame is already off, `settled` is still the frame count and the result is -1 as well.
  return settled + 50 >= run.appliedDelayMs.size() ? -1.0 : (settled - from) * 0.02;
}

TEST(EchoModuleTest, FindsShortMediumAndLongEchoDelays) {
  for (const double delayMs : {40.0, 250.0, 800.0}) {
    const ModuleRun run = RunModule(MakeScene(10.0, delayMs, true));
    const double after = SettledAfter(run, delayMs);
    std::printf("delay %.0f ms: settled after %.2f s at %d ms\n", delayMs, after,
                run.appliedDelayMs.back());
    EXPECT_GE(after, 0.0) << delayMs << " ms, applied " << run.appliedDelayMs.back();
    // The time counts from the start of the scene, so it includes whatever the module needs at
    // start-up.
    EXPECT_LE(after, 5.0) << delayMs << " ms";
  }
}

// Without the fingerprint detector (its allocation may fail) the binary-spectrum estimator
// alone finds the delay, more slowly, and the delay confidence stays 0.
TEST(EchoModuleTest, FindsTheDelayWithoutTheFingerprintDetector) {
  int32_t error = 0;
  Aecm_aec* h = Aecmaec_Creat(&error);
  AecmState* state = h->bind.core->state;
  LongDelayDetector_Free(state->detector);
  // Cleared right after the free so that nothing can reach the released detector through the
  // state. Both steps come before the first Init, so the module never runs a frame with the
  // detector in place.
  state->detector = nullptr;
  ASSERT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  const Scene scene = MakeScene(20.0, 120.0, true);
  const ModuleRun run = RunModule(scene, h);
  const double after = SettledAfter(run, 120.0);
  std::printf("binary estimator alone: 120 ms settled after %.2f s at %d ms\n", after,
              run.appliedDelayMs.back());
  EXPECT_GE(after, 0.0) << "applied " << run.appliedDelayMs.back();
  EXPECT_EQ(state->delayConfidence, 0.0f);
  EXPECT_GE(WindowDb(scene.echo, run.out, 16.0, 20.0), 45.0);
  Aecmaec_Free(h);
}

TEST(EchoModuleTest, FollowsAJumpInDelay) {
  for (const auto& [before, after] : {std::pair{120.0, 400.0}, std::pair{400.0, 60.0}}) {
    Scene scene = MakeScene(20.0, before, true);
    // Both scenes play the same looped recording, so exchanging the echo from 10 s on changes the
    // delay and nothing else. One pair lengthens the delay and the other shortens it.
    const Scene later = MakeScene(20.0, after, true);
    const size_t jump = 10 * kRate;
    std::copy(later.echo.begin() + jump, later.echo.end(), scene.echo.begin() + jump);
    const ModuleRun run = RunModule(scene);
    // The jump at sample 160000 is frame 500; passing it as the start makes the result the time
    // since the jump and keeps the earlier delay out of the search.
    const double took = SettledAfter(run, after, jump / kFrame);
    std::printf("jump %.0f -> %.0f ms: followed after %.2f s\n", before, after, took);
    EXPECT_GE(took, 0.0) << before << " -> " << after << ", applied " << run.appliedDelayMs.back();
    EXPECT_LE(took, 5.0);
    // The window opens 6 s after the jump, one second beyond the longest time allowed for
    // following it, so it measures the re-adapted state.
    EXPECT_GE(WindowDb(scene.echo, run.out, 16.0, 20.0), 45.0);
  }
}

TEST(EchoModuleTest, RemovesSpeechEchoAtSeveralDelays) {
  for (const double delayMs : {40.0, 120.0, 300.0}) {
    const Scene scene = MakeScene(20.0, delayMs, true);
    const ModuleRun run = RunModule(scene);
    // The first 12 s are left out so that the figure shows the converged canceller and not its
    // learning phase.
    const double removed = WindowDb(scene.echo, run.out, 12.0, 20.0);
    std::printf("echo at %.0f ms: down %.1f dB over 12..20 s\n", delayMs, removed);
    RecordProperty("echo_down_db_" + std::to_string(static_cast<int>(delayMs)),
                   std::to_string(removed));
    EXPECT_GE(removed, 45.0) << delayMs << " ms";
  }
}

TEST(EchoModuleTest, KeepsNearSpeechAloneAndInDoubleTalk) {
  // Near alone: nothing is played.
  Scene alone = MakeScene(12.0, 120.0, false);
  AddNear(&alone, 2.0, 0.5f);
  const ModuleRun a = RunModule(alone);
  // The window opens 2 s after the talker starts, leaving the onset out of the figure. The same
  // gap is kept in double talk below, where speech starts at 14 s and is measured from 16 s.
  const double lossAlone = WindowDb(alone.near, a.out, 4.0, 12.0);
  // Double talk: the canceller settles on the far talker for 14 s, then both talk.
  Scene both = MakeScene(24.0, 120.0, true);
  AddNear(&both, 14.0, 0.5f);
  const ModuleRun b = RunModule(both);
  const double lossBoth = WindowDb(both.near, b.out, 16.0, 24.0);
  std::printf("near speech: %.1f dB lost alone, %.1f dB in double talk\n", lossAlone, lossBoth);
  RecordProperty("near_loss_alone_db", std::to_string(lossAlone));
  RecordProperty("near_loss_double_talk_db", std::to_string(lossBoth));
  EXPECT_LE(lossAlone, 3.0);
  EXPECT_LE(lossBoth, 6.0);
}

TEST(EchoModuleTest, LowersSteadyNoiseAndKeepsSilenceSilent) {
  Scene noisy = MakeScene(20.0, 120.0, false);
  // A fixed seed gives the same noise on every run, so the measured reduction can be held to a
  // fixed limit.
  uint32_t seed = 2024;
  float lowPass = 0.0f;
  for (float& v : noisy.noise) {
    seed = seed * 1664525u + 1013904223u;
    // Smooths the generated values with a one-pole low-pass, which weakens the high frequencies,
    // before the scaling.
    lowPass = 0.7f * lowPass + 0.3f * (((seed >> 9) / 8388608.0f) - 1.0f);
    v = 600.0f * lowPass;
  }
  const ModuleRun n = RunModule(noisy);
  const double noiseDown = WindowDb(noisy.noise, n.out, 12.0, 20.0);
  std::printf("steady noise: down %.1f dB (%.1f dB in 3..10 s, while the start-up floor holds)\n",
              noiseDown, WindowDb(noisy.noise, n.out, 3.0, 10.0));
  RecordProperty("noise_down_db", std::to_string(noiseDown));
  EXPECT_GE(noiseDown, 12.0);

  const Scene silent = MakeScene(5.0, 120.0, false);
  const ModuleRun s = RunModule(silent);
  int32_t peak = 0;
  for (int16_t v : s.out) peak = std::max(peak, std::abs(int32_t{v}));
  // Must be exactly zero: with no far end, speech or noise in the scene, the module may not add
  // any sound of its own, not even a single least significant bit.
  EXPECT_EQ(peak, 0);
}

}  // namespace

namespace {

// The first four fields are what Init is given; the last three are the rates and the quality flag
// the module must pick from them.
struct RateCase {
  int32_t far, capture, output, quality;
  int32_t working, processing, highQuality;
};

// Each row changes the rates (unchanged rates leave the module as it is, quality included).
TEST(EchoModuleTest, ChoosesItsRatesFromTheDevices) {
  // In these rows 32000 is processed only where quality is asked for and the far, capture and
  // output rates are all 44100 or more. One lower rate, such as capture at 24000 or output at
  // 16000, brings it down to 16000. A far end at 8000 pulls the working rate down to 8000 too.
  const RateCase cases[] = {
      {8000, 48000, 48000, 1, 8000, 8000, 0},    {48000, 48000, 16000, 1, 16000, 16000, 0},
      {48000, 48000, 48000, 1, 16000, 32000, 1}, {48000, 24000, 48000, 1, 16000, 16000, 0},
      {48000, 48000, 48000, 0, 16000, 16000, 0}, {44100, 44100, 44100, 1, 16000, 32000, 1},
      {16000, 16000, 16000, 1, 16000, 16000, 0},
  };
  int32_t error = -99;
  Aecm_aec* h = Aecmaec_Creat(&error);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(error, 0);
  // One handle goes through the whole table, so each Init has to replace the settings left by the
  // row before, including going from 32000 back down to 16000.
  for (const RateCase& c : cases) {
    ASSERT_EQ(Aecmaec_Init(h, c.far, c.capture, c.output, c.quality), 0) << c.capture;
    EXPECT_EQ(h->workingRate, c.working) << c.far << " " << c.capture << " " << c.output;
    EXPECT_EQ(h->processingRate, c.processing) << c.far << " " << c.capture << " " << c.output;
    EXPECT_EQ(h->highQuality, c.highQuality) << c.far << " " << c.capture << " " << c.output;
    EXPECT_EQ(h->postFilter->rate, c.processing);
  }
  // 20 ms played at 192 kHz are 320 samples at the working rate.
  ASSERT_EQ(Aecmaec_Init(h, 192000, 48000, 48000, 0), 0);
  const std::vector<int16_t> played(3840, 1000);
  EXPECT_EQ(Aecmaec_BufferFarend(h, played.data(), 3840), 0);
  EXPECT_EQ(RingBuf_Available(h->bind.core->farRing), 320u);
  // An unsupported capture rate is refused with its own code, and the handle can still be freed
  // normally after the failed call.
  EXPECT_EQ(Aecmaec_Init(h, 16000, 22050, 16000, 1), kAecmBadRate);
  EXPECT_EQ(Aecmaec_Free(h), 0);
  EXPECT_EQ(Aecmaec_Free(nullptr), kAecmNullArgument);
}

// 20 ms at 48 kHz in, 20 ms at 16 kHz out: the count is what the output rate gives, and
// nothing is written past it.
TEST(EchoModuleTest, WritesOneFrameAtTheOutputRate) {
  int32_t error = 0;
  Aecm_aec* h = Aecmaec_Creat(&error);
  ASSERT_EQ(Aecmaec_Init(h, 48000, 48000, 16000, 1), 0);
  const auto tone = Sine(300.0, 48000.0, 960, 5000.0);
  // Filled with a marker value so that a write beyond the 320 samples due would show up; the
  // buffer has room for a full 48 kHz frame.
  std::vector<int16_t> out(960, 12345);
  int32_t count = 0, status = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Aecmaec_BufferFarend(h, tone.data(), 960), 0);
    ASSERT_EQ(Aecmaec_Process(h, tone.data(), 960, out.data(), &count, &status, 1, 1), 0);
    EXPECT_EQ(count, 320);
  }
  for (size_t i = 320; i < out.size(); ++i) ASSERT_EQ(out[i], 12345) << i;
  // A frame that is not 20 ms, and a far count that is not whole 10 ms blocks, are refused.
  EXPECT_EQ(Aecmaec_Process(h, tone.data(), 480, out.data(), &count, &status, 1, 1), kAecmBadCount);
  // The fill level is taken before the refused call to show that the call buffers nothing, not
  // even part of its input. At 48 kHz a 10 ms block is 480 samples, so 100 is not a whole number
  // of blocks.
  const size_t buffered = RingBuf_Available(h->bind.core->farRing);
  EXPECT_EQ(Aecmaec_BufferFarend(h, tone.data(), 100), kAecmBadCount);
  EXPECT_EQ(RingBuf_Available(h->bind.core->farRing), buffered);
  EXPECT_EQ(Aecmaec_Process(nullptr, tone.data(), 960, out.data(), &count, &status, 1, 1),
            kAecmNullArgument);
  Aecmaec_Free(h);
}

TEST(EchoModuleTest, SameRatesKeepTheAdaptedFilter) {
  int32_t error = 0;
  Aecm_aec* h = Aecmaec_Creat(&error);
  ASSERT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  RunModule(MakeScene(4.0, 120.0, true), h);
  // Sums the squares of the filter weights, read afresh at each call. A cleared filter gives
  // exactly zero, and an untouched one gives the same sum bit for bit, which is why plain equality
  // works below.
  auto weightEnergy = [&] {
    double e = 0;
    for (const auto& partition : h->suppressor->weights) {
      for (float w : partition) e += w * w;
    }
    return e;
  };
  const double adapted = weightEnergy();
  const int32_t delay = h->bind.core->state->appliedDelay;
  // Without this check the comparison after the next Init could pass with zero on both sides and
  // prove nothing.
  ASSERT_GT(adapted, 0.0);
  EXPECT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  EXPECT_EQ(weightEnergy(), adapted);
  EXPECT_EQ(h->bind.core->state->appliedDelay, delay);
  // Changing the capture rate alone is enough to make Init start over and clear the weights.
  EXPECT_EQ(Aecmaec_Init(h, kRate, 48000, kRate, 1), 0);
  EXPECT_EQ(weightEnergy(), 0.0);
  Aecmaec_Free(h);
}

// Without a model the middleware mode falls back to no suppressor; with one it runs under the
// middleware floor, and switching it off gives the post-filter its own floor back.
TEST(EchoModuleTest, MiddlewareModeAndItsFloor) {
  int32_t error = 0;
  Aecm_aec* h = Aecmaec_Creat(&error);
  EXPECT_EQ(h->rnnModel, RnnModel_Shipped());
  // A new handle already carries the shipped network, so it has to be taken away explicitly to
  // reach the fallback.
  Aecmaec_SetRnnModel(h, nullptr);
  ASSERT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  const Scene scene = MakeScene(1.0, 120.0, true);
  EXPECT_EQ(Aecmaec_EnableMiddlewareMode(h), 0);
  RunModule(scene, h);
  EXPECT_EQ(h->postFilter->rnn, nullptr);
  EXPECT_EQ(h->postFilter->rnnMode, 0);
  // Kept for the end of the test, where leaving the middleware mode must bring this value back.
  // 0.1 is a gain of -20 dB.
  const float ownFloor = h->postFilter->gainFloor;
  EXPECT_NEAR(ownFloor, 0.1f, 1e-6f);

  TestRnnModel test;
  // Init with unchanged rates does nothing, so the detour over a 48 kHz capture rate forces a real
  // re-initialisation before the module returns to the rates used above.
  ASSERT_EQ(Aecmaec_Init(h, kRate, 48000, kRate, 1), 0);
  ASSERT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  Aecmaec_SetRnnModel(h, &test.model);
  EXPECT_EQ(Aecmaec_EnableMiddlewareMode(h), 0);
  ASSERT_NE(h->postFilter->rnn, nullptr);
  RunModule(scene, h);
  EXPECT_EQ(h->postFilter->rnnMode, 3);
  // The middleware floor is -70 dB, a gain of about 0.000316, far below the module's own 0.1. It
  // is read after a scene has run, as is the restored floor below.
  EXPECT_NEAR(h->postFilter->gainFloor, std::pow(10.0f, -70.0f / 20.0f), 1e-7f);
  EXPECT_EQ(Aecmaec_Set_RnnMode(h, 0), 0);
  RunModule(scene, h);
  EXPECT_NEAR(h->postFilter->gainFloor, ownFloor, 1e-6f);
  Aecmaec_Free(h);
}

TEST(EchoModuleTest, HelpersGiveZeroForSilence) {
  const std::vector<int16_t> zeros(320, 0);
  EXPECT_EQ(DspNormXCorr(zeros.data() + 160, 100), 0.0);
  // An empty input has to give 0 and not the result of dividing by a zero count.
  EXPECT_EQ(DspMean(zeros.data(), 0), 0.0f);
  const auto tone = Sine(100.0, 16000.0, 320, 3000.0);  // period 160
  // Starting 160 samples in leaves one full period of the tone before the pointer and one after
  // it. The two are equal, hence a correlation of 1.
  EXPECT_NEAR(DspNormXCorr(tone.data() + 160, 160), 1.0, 1e-9);
  // The mean square of a sine is half its squared amplitude, here 4500000, and 320 samples are two
  // whole periods, so no partial cycle shifts the mean. The tolerance leaves room for rounding to
  // 16 bits.
  EXPECT_NEAR(DspDotMean(tone.data(), tone.data(), 320), 3000.0 * 3000.0 / 2, 3000.0);
}

}  // namespace

namespace {

std::vector<int16_t> To48k(const std::vector<int16_t>& x) {
  auto r = std::make_unique<BlockResampler>();
  EXPECT_EQ(BlockResampler_Init(r.get(), 16000, 48000), 0);
  // Three output samples per input sample, plus 64 spare; the vector is then cut to the count the
  // resampler returns.
  std::vector<int16_t> out(x.size() * 3 + 64);
  const int32_t n =
      BlockResampler_Process(r.get(), out.data(), x.data(), static_cast<int32_t>(x.size()));
  out.resize(n);
  return out;
}

// The devices' 48 kHz, with the band above 8 kHz dropped (quality 0) or kept (quality 1, the
// canceller then works on the split low band).
TEST(EchoModuleTest, RemovesEchoAtDeviceRates) {
  for (const int32_t quality : {0, 1}) {
    Scene scene = MakeScene(16.0, 120.0, true);
    AddNear(&scene, 12.0, 0.5f);
    const auto far = To48k(ToPcm(scene.far));
    const auto mic = To48k(scene.Mic());
    // The reference tracks go through the same conversion as the microphone signal, so they line
    // up with it in the windows compared below.
    const auto echoOnly = To48k(ToPcm(scene.echo));
    const auto nearOnly = To48k(ToPcm(scene.near));
    int32_t error = 0;
    Aecm_aec* h = Aecmaec_Creat(&error);
    ASSERT_EQ(Aecmaec_Init(h, 48000, 48000, 48000, quality), 0);
    std::vector<int16_t> out(mic.size());
    for (size_t i = 0; i + 960 <= mic.size(); i += 960) {
      ASSERT_EQ(Aecmaec_BufferFarend(h, &far[i], 960), 0);
      int32_t count = 0, status = 0;
      ASSERT_EQ(Aecmaec_Process(h, &mic[i], 960, &out[i], &count, &status, 1, 1), 0);
      ASSERT_EQ(count, 960);
    }
    Aecmaec_Free(h);
    const size_t s = 48000;
    // One run serves both figures: the echo is measured from 8 to 12 s, before the near talker
    // joins, and the near speech from 13 to 16 s, one second after it does.
    const double echoDown =
        EnergyDb(Energy(echoOnly, 8 * s, 12 * s) / (Energy(out, 8 * s, 12 * s) + 1.0));
    const double nearLoss =
        EnergyDb(Energy(nearOnly, 13 * s, 16 * s) / (Energy(out, 13 * s, 16 * s) + 1.0));
    std::printf("48 kHz, quality %d: echo down %.1f dB, near speech in double talk %.1f dB lost\n",
                quality, echoDown, nearLoss);
    EXPECT_GE(echoDown, 45.0) << quality;
    EXPECT_LE(nearLoss, 6.0) << quality;
  }
}

}  // namespace

namespace {

// The far end becoming active mutes the output for about a second, while the filter has learnt
// nothing; the near talker is heard before and after.
TEST(EchoModuleTest, MutesTheFirstSecondOfFarEndActivity) {
  Scene scene = MakeScene(6.0, 120.0, false);
  const auto talker = LoadRaw16("speech_far_16k.raw");
  const size_t farFrom = 2 * kRate;
  // The recording is read without looping here, so it must last at least the 4 s from the far
  // end's start to the end of the scene.
  for (size_t i = farFrom; i < scene.size(); ++i) scene.far[i] = 0.5f * talker[i - farFrom];
  // The echo has to be computed again, since MakeScene derived its own from a silent far end.
  scene.echo = Convolve(scene.far, RoomResponse(kRate, 2.0, 100.0, -6.0), kRate * 120 / 1000);
  AddNear(&scene, 0.0, 0.5f);
  const ModuleRun run = RunModule(scene);
  // The silent stretch after the far end starts.
  size_t muteFrom = 0, muteTo = 0;
  for (size_t i = farFrom, run0 = 0; i < run.out.size(); ++i) {
    run0 = run.out[i] == 0 ? run0 + 1 : 0;
    // Only more than a quarter of a second of unbroken zeros counts as the mute, so shorter gaps
    // are passed over. The start is then worked back from the run length: with zeros from sample
    // 33000, the run reaches 4001 at sample 37000, and 37001 - 4001 gives 33000. The search begins
    // at 2 s, so 0 can stand for "not found yet".
    if (run0 > kRate / 4 && muteFrom == 0) muteFrom = i + 1 - run0;
    if (muteFrom && run.out[i] != 0) {
      muteTo = i;
      break;
    }
  }
  // If no mute was found the result is 0 s, and if the output never comes back the unsigned
  // difference wraps to a huge number; both fail the one-second check.
  const double seconds = static_cast<double>(muteTo - muteFrom) / kRate;
  std::printf("muted from %.2f s for %.2f s\n", static_cast<double>(muteFrom) / kRate, seconds);
  EXPECT_LT(WindowDb(scene.near, run.out, 0.5, 2.0), 3.0) << "heard before the far end starts";
  EXPECT_NEAR(seconds, 1.0, 0.2);
  EXPECT_LT(WindowDb(scene.near, run.out, 4.5, 6.0), 6.0) << "heard again afterwards";
}

}  // namespace

namespace {

// The binary estimator's delay moves the filter only on clear evidence: a fall of up to three
// blocks is ignored, a rise is taken once it has held for more than 120 blocks. (The estimator
// itself takes rises slowly: its bit-error means forget over about four seconds.)
TEST(EchoModuleTest, AppliedDelayFollowsRisesAndIgnoresSmallFalls) {
  int32_t error = 0;
  Aecm_aec* h = Aecmaec_Creat(&error);
  AecmState* state = h->bind.core->state;
  LongDelayDetector_Free(state->detector);
  // With the detector gone, the delay can come only from the binary estimator, whose rules are
  // under test here.
  state->detector = nullptr;
  ASSERT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  const size_t phase = 4 * kRate;
  // Five phases of 4 s: one at the first lag, one at the second and the remaining three at the
  // last, which gives the slow rise time to be accepted.
  std::vector<int16_t> far(5 * phase), mic(5 * phase, 0), out(kFrame);
  uint32_t seed = 7;
  for (int16_t& v : far) {
    seed = seed * 1664525u + 1013904223u;
    // Noise between -4000 and 3999; unlike speech it has no pauses, so the estimator gets evidence
    // in every block.
    v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 8000 - 4000);
  }
  // Lags in blocks: 20, 18 and 21 are 1280, 1152 and 1344 samples. The fall of two must be ignored
  // and the later rise, one above the first lag, must be followed.
  const int blocks[3] = {20, 18, 21};
  for (size_t i = 0; i < mic.size(); ++i) {
    const size_t lag = 64 * blocks[std::min<size_t>(i / phase, 2)];
    if (i >= lag) mic[i] = far[i - lag] / 2;
  }
  int32_t applied[3] = {};
  for (size_t i = 0; i + kFrame <= far.size(); i += kFrame) {
    int32_t count = 0, status = 0;
    ASSERT_EQ(Aecmaec_BufferFarend(h, &far[i], kFrame), 0);
    ASSERT_EQ(Aecmaec_Process(h, &mic[i], kFrame, out.data(), &count, &status, 1, 1), 0);
    // Overwritten frame by frame, so each entry ends up holding the delay in force at the end of
    // its phase.
    applied[std::min<size_t>(i / phase, 2)] = state->appliedDelay;
  }
  std::printf("applied delay %d, %d, %d blocks (estimate %d)\n", applied[0], applied[1], applied[2],
              state->previousEstimate);
  EXPECT_EQ(applied[0], 20 - kAecmMargin);
  // Still the first phase's value: the applied delay stays kAecmMargin blocks short of the old lag
  // of 20, although the echo now arrives two blocks earlier.
  EXPECT_EQ(applied[1], 20 - kAecmMargin);
  EXPECT_EQ(applied[2], 21 - kAecmMargin);
  Aecmaec_Free(h);
}

}  // namespace

namespace {

// The chain as it ships runs the middleware mode, whose suppressor mode 3 runs the shipped
// network; without a network it falls back to mode 0. Both are measured on the same scenes.
struct ModeFigures {
  // Indexed like the delays in MeasureMode: 40, 120 and 300 ms. Larger is better here and for the
  // noise, smaller for the two near-speech losses.
  double echoDownDb[3];
  double nearLossDoubleTalkDb;
  double nearLossAloneDb;
  double noiseDownDb;
};

// Returns a module that the caller must free. The model is set before Init and before the mode is
// enabled, and a null model replaces the shipped one, which leads to mode 0.
Aecm_aec* MiddlewareModule(const RnnModel* model) {
  int32_t error = 0;
  Aecm_aec* h = Aecmaec_Creat(&error);
  Aecmaec_SetRnnModel(h, model);
  EXPECT_EQ(Aecmaec_Init(h, kRate, kRate, kRate, 1), 0);
  EXPECT_EQ(Aecmaec_EnableMiddlewareMode(h), 0);
  return h;
}

ModeFigures MeasureMode(const RnnModel* model) {
  ModeFigures f{};
  const double delays[3] = {40.0, 120.0, 300.0};
  for (int i = 0; i < 3; ++i) {
    const Scene scene = MakeScene(20.0, delays[i], true);
    // Each scene gets a new module, so no figure profits from a filter or noise estimate adapted
    // on the scene before.
    Aecm_aec* h = MiddlewareModule(model);
    f.echoDownDb[i] = WindowDb(scene.echo, RunModule(scene, h).out, 12.0, 20.0);
    EXPECT_EQ(h->postFilter->rnnMode, model ? 3 : 0);
    Aecmaec_Free(h);
  }
  Scene both = MakeScene(24.0, 120.0, true);
  AddNear(&both, 14.0, 0.5f);
  Aecm_aec* h = MiddlewareModule(model);
  f.nearLossDoubleTalkDb = WindowDb(both.near, RunModule(both, h).out, 16.0, 24.0);
  Aecmaec_Free(h);
  Scene alone = MakeScene(12.0, 120.0, false);
  AddNear(&alone, 2.0, 0.5f);
  h = MiddlewareModule(model);
  f.nearLossAloneDb = WindowDb(alone.near, RunModule(alone, h).out, 4.0, 12.0);
  Aecmaec_Free(h);
  Scene noisy = MakeScene(20.0, 120.0, false);
  // Same seed and smoothing as in the steady-noise test, so both modes are measured on identical
  // noise.
  uint32_t seed = 2024;
  float lowPass = 0.0f;
  for (float& v : noisy.noise) {
    seed = seed * 1664525u + 1013904223u;
    lowPass = 0.7f * lowPass + 0.3f * (((seed >> 9) / 8388608.0f) - 1.0f);
    v = 600.0f * lowPass;
  }
  h = MiddlewareModule(model);
  f.noiseDownDb = WindowDb(noisy.noise, RunModule(noisy, h).out, 12.0, 20.0);
  Aecmaec_Free(h);
  return f;
}

TEST(EchoModuleTest, ShippedNetworkInModeThreeAgainstModeZero) {
  // Has to hold before anything is measured: with a null model the second measurement would be
  // mode 0 again, and the comparison would say nothing.
  ASSERT_NE(RnnModel_Shipped(), nullptr);
  const ModeFigures zero = MeasureMode(nullptr);
  const ModeFigures three = MeasureMode(RnnModel_Shipped());
  std::printf("%-28s %10s %10s\n", "middleware chain", "mode 0", "mode 3");
  const char* names[3] = {"echo down at 40 ms (dB)", "echo down at 120 ms (dB)",
                          "echo down at 300 ms (dB)"};
  for (int i = 0; i < 3; ++i) {
    std::printf("%-28s %10.1f %10.1f\n", names[i], zero.echoDownDb[i], three.echoDownDb[i]);
    RecordProperty("mode0_" + std::string(names[i]), std::to_string(zero.echoDownDb[i]));
    RecordProperty("mode3_" + std::string(names[i]), std::to_string(three.echoDownDb[i]));
    EXPECT_GE(three.echoDownDb[i], 45.0);
    // Mode 3 may fall at most 0.5 dB short of mode 0: if mode 0 removes 50.0 dB, mode 3 must reach
    // 49.5 as well as the fixed 45. The double-talk loss below gets the same 0.5 dB of slack in
    // the other direction.
    EXPECT_GE(three.echoDownDb[i], zero.echoDownDb[i] - 0.5);
  }
  std::printf("%-28s %10.1f %10.1f\n", "near lost alone (dB)", zero.nearLossAloneDb,
              three.nearLossAloneDb);
  std::printf("%-28s %10.1f %10.1f\n", "near lost, double talk (dB)", zero.nearLossDoubleTalkDb,
              three.nearLossDoubleTalkDb);
  std::printf("%-28s %10.1f %10.1f\n", "steady noise down (dB)", zero.noiseDownDb,
              three.noiseDownDb);
  EXPECT_LE(three.nearLossAloneDb, 3.0);
  EXPECT_LE(three.nearLossDoubleTalkDb, 6.0);
  EXPECT_LE(three.nearLossDoubleTalkDb, zero.nearLossDoubleTalkDb + 0.5);
  EXPECT_GE(three.noiseDownDb, 12.0);
}

}  // namespace
