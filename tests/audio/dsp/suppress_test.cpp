#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/dsp/echo_scene.h"
#include "audio/dsp/rnn_test_model.h"
#include "audio/dsp/signal_util.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"
#include "audio/dsp/suppress/rnn_denoise.h"

namespace {

using namespace dsp_test;

TEST(RnnDenoiseTest, ActivationsFollowTheTableApproximation) {
  for (const float x : {-9.0f, -2.3f, -0.01f, 0.0f, 0.37f, 1.5f, 7.99f, 12.0f}) {
    EXPECT_NEAR(Rnn_Tanh(x), std::tanh(x), 2e-4f) << x;
    EXPECT_NEAR(Rnn_Sigmoid(x), 1.0f / (1.0f + std::exp(-x)), 2e-4f) << x;
  }
  EXPECT_EQ(Rnn_Tanh(8.0f), 1.0f);
  EXPECT_EQ(Rnn_Tanh(std::nanf("")), 0.0f);
  EXPECT_EQ(Rnn_Sigmoid(std::nanf("")), 0.5f);
}

TEST(RnnDenoiseTest, ShipsATrainedModelAndChecksShapes) {
  EXPECT_TRUE(RnnModel_Valid(RnnModel_Shipped()));
  TestRnnModel test;
  EXPECT_TRUE(RnnModel_Valid(&test.model));
  RnnModel wrong = test.model;
  wrong.noise.neurons = 47;
  EXPECT_FALSE(RnnModel_Valid(&wrong));
  wrong = test.model;
  wrong.gain.weights = nullptr;
  EXPECT_FALSE(RnnModel_Valid(&wrong));
}

// The recurrent state carries from frame to frame (and across silent frames, which leave the
// network alone), and the gains are band gains interpolated across the bins.
TEST(RnnDenoiseTest, GainsFollowTheNetworkStateAndSilenceGivesTheFloor) {
  TestRnnModel test;
  auto state = std::make_unique<RnnDenoiseState>();
  state->model = &test.model;
  const auto speech = LoadRaw16("speech_near_16k.raw");
  ASSERT_GE(speech.size(), 16000u);
  float gains[kRnnBins];

  // Frames well inside the talker's first word.
  RnnDenoise_ProcessFrame(state.get(), &speech[8000], gains);
  const float first = TestRnnModel::GainFor(0.5f * 127 / 256.0f);
  for (int k = 0; k < 160; ++k) EXPECT_NEAR(gains[k], first, 2e-3f) << k;
  EXPECT_EQ(gains[160], 0.0f);
  for (int f = 1; f < 12; ++f) RnnDenoise_ProcessFrame(state.get(), &speech[8000 + 160 * f], gains);
  const float settled = TestRnnModel::GainFor(127 / 256.0f);
  EXPECT_NEAR(gains[40], settled, 2e-3f);

  // Digital silence, once the analysis window and the high-pass filter hold no speech.
  const std::vector<int16_t> silence(160, 0);
  int frames = 0;
  for (; frames < 500 &&
         (RnnDenoise_ProcessFrame(state.get(), silence.data(), gains), gains[160] != 0.01f);
       ++frames) {
  }
  EXPECT_LT(frames, 500);
  for (int k = 0; k < kRnnBins; ++k) EXPECT_EQ(gains[k], 0.01f) << k;
  RnnDenoise_ProcessFrame(state.get(), &speech[8000 + 160 * 12], gains);
  EXPECT_NEAR(gains[40], settled, 2e-3f) << "the state survived the silent frame";
  for (int k = 0; k < kRnnBins; ++k) EXPECT_LE(gains[k], 1.0f);
}

struct PostFilterRun {
  std::unique_ptr<EchoNsPostFilter> filter = std::make_unique<EchoNsPostFilter>();
  explicit PostFilterRun(int rate) { EXPECT_EQ(PostFilter_Init(filter.get(), rate), 0); }
  std::vector<int16_t> Run(const std::vector<int16_t>& in, const std::vector<int16_t>* echo) {
    const int frame = filter->frameLength;
    std::vector<int16_t> out(in.size());
    for (size_t i = 0; i + frame <= in.size(); i += frame) {
      EXPECT_EQ(
          PostFilter_Process(filter.get(), &in[i], echo ? &(*echo)[i] : nullptr, &out[i], frame),
          0);
    }
    return out;
  }
};

TEST(PostFilterTest, AcceptsItsRatesOnly) {
  auto f = std::make_unique<EchoNsPostFilter>();
  for (const int rate : {8000, 16000, 24000, 32000, 44100, 48000}) {
    EXPECT_EQ(PostFilter_Init(f.get(), rate), 0) << rate;
    std::vector<int16_t> frame(f->frameLength, 100), out(f->frameLength);
    EXPECT_EQ(PostFilter_Process(f.get(), frame.data(), nullptr, out.data(), f->frameLength), 0);
    EXPECT_EQ(PostFilter_Process(f.get(), frame.data(), nullptr, out.data(), 7), -1);
  }
  EXPECT_EQ(PostFilter_Init(f.get(), 11025), -1);
  EXPECT_EQ(PostFilter_SetFloor(f.get(), 90.0f), 0);
  EXPECT_EQ(f->middlewareFloorDb, -70.0f);
  EXPECT_EQ(PostFilter_SetFloor(f.get(), 3.0f), 0);
  EXPECT_EQ(f->middlewareFloorDb, -20.0f);
  for (const auto& [level, stored] : {std::pair{7, 3}, std::pair{-5, -2}, std::pair{1, 1}}) {
    PostFilter_SetNsLevel(f.get(), level);
    EXPECT_EQ(f->nsLevel, stored);
  }
}

// With noise suppression off, hum below 100 Hz still goes and a steady speech-band tone stays.
// Without an echo estimate the echo flag never rises.
TEST(PostFilterTest, CutsTheLowestBinsAndKeepsTheSpeechBand) {
  PostFilterRun run(16000);
  run.filter->in.nsOn = 0;
  const auto hum = Sine(50.0, 16000.0, 16000 * 4, 3000.0);
  const auto tone = Sine(1000.0, 16000.0, 16000 * 4, 3000.0);
  std::vector<int16_t> in(hum.size());
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(hum[i] + tone[i]);
  const auto out = run.Run(in, nullptr);
  const auto y = Channel(out, 1, 0);
  const double humLeft = ToneAmplitude(y, 50.0, 16000.0, 16000 * 3);
  const double toneLeft = ToneAmplitude(y, 1000.0, 16000.0, 16000 * 3);
  EXPECT_LT(Db(humLeft / 3000.0), -38.0);
  EXPECT_GT(Db(toneLeft / 3000.0), -3.0);
  EXPECT_EQ(run.filter->echoFlag, 0);
}

// A silent start with an echo estimate leaves every estimate defined, and speech that follows
// passes.
TEST(PostFilterTest, SilenceLeavesTheEstimatesDefined) {
  PostFilterRun run(16000);
  run.filter->in.nsOn = 1;
  const std::vector<int16_t> zeros(16000, 0);
  const auto silent = run.Run(zeros, &zeros);
  for (int16_t v : silent) ASSERT_EQ(v, 0);
  EXPECT_TRUE(std::isfinite(run.filter->sumInput) && std::isfinite(run.filter->sumResidual));
  for (int b = 0; b < kPostFilterBands; ++b) {
    EXPECT_TRUE(std::isfinite(run.filter->cleanPower[b])) << b;
    EXPECT_TRUE(std::isfinite(run.filter->xiSmoothed[b])) << b;
  }
  const auto speech = LoadRaw16("speech_near_16k.raw");
  std::vector<int16_t> talk(speech.begin(), speech.begin() + 16000 * 4);
  const std::vector<int16_t> noEcho(talk.size(), 0);
  const auto out = run.Run(talk, &noEcho);
  EXPECT_LT(EnergyDb(Energy(talk, 32000, 64000) / (Energy(out, 32000, 64000) + 1.0)), 3.0);
}

// The suppressor runs only at 16 kHz: elsewhere its mode falls back to 0.
TEST(PostFilterTest, SuppressorOnlyAt16kHz) {
  TestRnnModel test;
  for (const int rate : {16000, 32000}) {
    PostFilterRun run(rate);
    auto* state = new RnnDenoiseState();
    state->model = &test.model;
    run.filter->rnn = state;
    run.filter->rnnMode = 3;
    const auto speech = LoadRaw16("speech_near_16k.raw");
    std::vector<int16_t> in(run.filter->frameLength * 10);
    for (size_t i = 0; i < in.size(); ++i) in[i] = speech[8000 + i % 8000];
    run.Run(in, nullptr);
    EXPECT_EQ(run.filter->rnnMode, rate == 16000 ? 3 : 0) << rate;
    run.filter->rnn = nullptr;
    delete state;
  }
}

// The suppressor sees each 20 ms frame with a positive dither from the post-filter's own
// generator (seeded with 0, and the same one that the comfort noise draws on), runs on both
// halves and leaves their mean gains; the frame itself goes on undithered.
TEST(PostFilterTest, SuppressorRunsOnTheDitheredHalvesAndAveragesThem) {
  PostFilterRun run(16000);
  auto state = std::make_unique<RnnDenoiseState>();
  state->model = RnnModel_Shipped();
  run.filter->rnn = state.get();
  run.filter->rnnMode = 1;
  run.filter->in.nsOn = 1;
  auto reference = std::make_unique<RnnDenoiseState>();
  reference->model = RnnModel_Shipped();
  const auto speech = LoadRaw16("speech_near_16k.raw");
  ASSERT_GE(speech.size(), 16000u * 2);
  uint32_t seed = 0;
  int dithered = 0;
  for (int frame = 0; frame < 100; ++frame) {
    std::vector<int16_t> near(&speech[frame * 320], &speech[frame * 320] + 320), out(320);
    std::vector<int16_t> expectedInput(near);
    for (int16_t& v : expectedInput) {
      seed = (seed * 69069u + 1u) & 0x7fffffffu;
      v = static_cast<int16_t>(std::min(32767, v + static_cast<int>(seed >> 25)));
    }
    float halves[2][kRnnBins];
    RnnDenoise_ProcessFrame(reference.get(), expectedInput.data(), halves[0]);
    RnnDenoise_ProcessFrame(reference.get(), expectedInput.data() + 160, halves[1]);
    const std::vector<int16_t> before(near);
    ASSERT_EQ(PostFilter_Process(run.filter.get(), near.data(), nullptr, out.data(), 320), 0);
    ASSERT_EQ(near, before);
    ASSERT_EQ(std::memcmp(run.filter->rnnBuffer, expectedInput.data(), sizeof(int16_t) * 320), 0)
        << "frame " << frame;
    for (int k = 0; k < kRnnBins; ++k) {
      ASSERT_FLOAT_EQ(run.filter->rnnGains[k], 0.5f * halves[0][k] + 0.5f * halves[1][k]) << k;
    }
    dithered += expectedInput != near ? 1 : 0;
  }
  EXPECT_EQ(run.filter->seed, seed);
  EXPECT_EQ(dithered, 100);
  run.filter->rnn = nullptr;
}

// Suppressor mode 1 takes the smaller of the post-filter's gain and the suppressor's (but not
// below the bin's floor gain) and halves what stays under 0.3: a steady tone that the post-filter
// alone keeps goes down with low suppressor gains and stays with high ones. The floor gain is the
// bin's own: -20 dB at noise-suppression level 3 without an echo estimate, -50 dB in the first
// 500 frames with one, so a near-silent suppressor gain is followed that far down.
TEST(PostFilterTest, ModeOneFollowsTheSuppressorGains) {
  const auto tone = Sine(1000.0, 16000.0, 16000 * 4, 3000.0);
  const std::vector<int16_t> noEcho(tone.size(), 0);
  auto toneLeftDb = [&](const RnnModel* model, bool estimate) {
    PostFilterRun run(16000);
    run.filter->in.nsOn = 0;
    auto state = std::make_unique<RnnDenoiseState>();
    state->model = model;
    if (model) {
      run.filter->rnn = state.get();
      run.filter->rnnMode = 1;
    }
    const auto out = run.Run(tone, estimate ? &noEcho : nullptr);
    EXPECT_EQ(run.filter->rnnMode, model ? 1 : 0);
    run.filter->rnn = nullptr;
    return Db(ToneAmplitude(Channel(out, 1, 0), 1000.0, 16000.0, 16000 * 3) / 3000.0);
  };
  TestRnnModel low(-10), high, silent(-30);
  const double alone = toneLeftDb(nullptr, false), withLow = toneLeftDb(&low.model, false),
               withHigh = toneLeftDb(&high.model, false);
  // Settled band gains: about 0.135 (halved to 0.068, -23 dB) and 0.865 (-1.3 dB).
  EXPECT_GT(alone, -3.0);
  EXPECT_NEAR(withLow, alone + Db(0.5 * TestRnnModel::GainFor(127 / 256.0f, -10)), 2.0);
  EXPECT_NEAR(withHigh, alone + Db(TestRnnModel::GainFor(127 / 256.0f)), 1.0);
  // A gain of 0.0038: held at the -20 dB floor gain (halved, -26 dB) without an estimate; with
  // one the -50 dB floor gain lets it through (halved, -54 dB).
  const float silentGain = TestRnnModel::GainFor(127 / 256.0f, -30);
  ASSERT_LT(silentGain, 0.01f);
  EXPECT_NEAR(toneLeftDb(&silent.model, false), alone + Db(0.5 * 0.1), 2.0);
  EXPECT_NEAR(toneLeftDb(&silent.model, true), toneLeftDb(nullptr, true) + Db(0.5 * silentGain),
              3.0);
}

// What the canceller left of a strong echo is suppressed once the echo estimate shows it; the
// same residual without an estimate is treated as near speech and passes.
// While the held echo decision is set and the speech band holds far more clean power than the
// band below 500 Hz, the bins below 500 Hz are capped at their median gain. The cap shows where
// the near-end decision is off, which a loud sound that has just stopped leaves for a while: a
// faint 300 Hz tone over a quiet low band then loses a part of its gain. The slower decision
// alone does not cap it.
TEST(PostFilterTest, HeldDecisionCapsTheLowBandUnderALouderSpeechBand) {
  constexpr size_t kLoud = 16000, kTones = 16000 * 3;
  std::vector<double> tones(kTones, 0.0);
  const auto add = [&](double hz, double amplitude) {
    const auto s = Sine(hz, 16000.0, kTones, amplitude);
    for (size_t i = 0; i < kTones; ++i) tones[i] += s[i];
  };
  add(300.0, 12.0);
  for (double hz = 600.0; hz < 3900.0; hz += 100.0) add(hz, 40.0);
  // A loud whistle at the top of the speech band, then talk spurts of 200 ms, all on a faint
  // noise floor.
  std::vector<int16_t> in = Sine(3950.0, 16000.0, kLoud, 20000.0);
  for (size_t i = 0; i < kTones; ++i) {
    in.push_back(static_cast<int16_t>((i / 3200) % 2 == 0 ? std::lround(tones[i]) : 0));
  }
  uint32_t seed = 3;
  for (int16_t& x : in) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<int16_t>(x + static_cast<int>((seed >> 16) % 41) - 20);
  }
  const std::vector<int16_t> echo(in.size(), 0);
  const auto lowTone = [&](int held, int slow) {
    PostFilterRun run(16000);
    run.filter->in.nsOn = 1;
    run.filter->in.heldDecision = held;
    run.filter->in.slowDecision = slow;
    const auto out = run.Run(in, &echo);
    const std::vector<double> y(out.begin() + kLoud + 16000 / 2, out.begin() + kLoud + 16000 * 2);
    return ToneAmplitude(y, 300.0, 16000.0);
  };
  const double neither = lowTone(0, 0);
  EXPECT_GT(neither, 1.0) << "the tone passes while no decision is set";
  EXPECT_LT(lowTone(1, 0), 0.85 * neither) << "the held decision caps the low band";
  EXPECT_GT(lowTone(0, 1), 0.95 * neither) << "the slower decision alone leaves it";
}

TEST(PostFilterTest, ResidualEchoIsSuppressedOnlyWithAnEchoEstimate) {
  const auto speech = LoadRaw16("speech_near_16k.raw");
  ASSERT_GE(speech.size(), 16000u * 6);
  std::vector<int16_t> echo(speech.begin(), speech.begin() + 16000 * 6);
  // The residual: a tenth of the echo on a faint noise floor.
  std::vector<int16_t> residual(echo.size());
  uint32_t seed = 7;
  for (size_t i = 0; i < echo.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    residual[i] = static_cast<int16_t>(echo[i] / 10 + static_cast<int>((seed >> 16) % 9) - 4);
  }
  auto energies = [&](const std::vector<int16_t>* estimate, int* echoFlag) {
    PostFilterRun run(16000);
    run.filter->in.nsOn = 1;
    run.filter->in.farActive = 1;
    run.filter->in.heldDecision = 1;
    run.filter->in.slowDecision = 1;
    const auto out = run.Run(residual, estimate);
    *echoFlag = run.filter->echoFlag;
    return Energy(out, 16000 * 3, 16000 * 6);
  };
  int flagWithout = 0, flagWith = 0;
  const double without = energies(nullptr, &flagWithout);
  const double with = energies(&echo, &flagWith);
  const double in = Energy(residual, 16000 * 3, 16000 * 6);
  EXPECT_EQ(flagWithout, 0);
  EXPECT_EQ(flagWith, 1);
  EXPECT_LT(EnergyDb(in / (without + 1.0)), 6.0) << "without an estimate the residual passes";
  EXPECT_GT(EnergyDb(in / (with + 1.0)), 15.0) << "with one it is suppressed";
}

}  // namespace
