#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/dsp/echo/aecm_aec.h"
#include "audio/dsp/echo/mdf.h"
#include "audio/dsp/echo_scene.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"

namespace {

using namespace dsp_test;

constexpr int32_t kRate = 16000;
constexpr int32_t kFrame = 320;  // 20 ms

// A capture scene at 16 kHz: what the speakers play, and what the microphone hears.
struct Scene {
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
  const size_t n = static_cast<size_t>(seconds * kRate) / kFrame * kFrame;
  s.far = farOn ? Looped(LoadRaw16("speech_far_16k.raw"), n, 0.5f) : std::vector<float>(n);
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
  for (size_t i = from; i < s->size(); ++i) s->near[i] = gain * talker[(i - from) % talker.size()];
}

struct ModuleRun {
  std::vector<int16_t> out;
  std::vector<int32_t> appliedDelayMs;  // per frame: where the canceller's filter starts
};

ModuleRun RunModule(const Scene& scene, Aecm_aec* h = nullptr, bool ecOn = true,
                    bool nsOn = true) {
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
    run.appliedDelayMs.push_back((st->appliedDelay + st->margin) * 4);
  }
  if (own) Aecmaec_Free(own);
  return run;
}

double WindowDb(const std::vector<float>& a, const std::vector<int16_t>& b, double fromS,
                double toS) {
  const size_t x = static_cast<size_t>(fromS * kRate), y = static_cast<size_t>(toS * kRate);
  return EnergyDb(Energy(a, x, y) / (Energy(b, x, y) + 1.0));
}

TEST(EchoModuleTest, RemovesSpeechEchoAtSeveralDelays) {
  for (const double delayMs : {40.0, 120.0, 300.0}) {
    const Scene scene = MakeScene(20.0, delayMs, true);
    const ModuleRun run = RunModule(scene);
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
  uint32_t seed = 2024;
  float lowPass = 0.0f;
  for (float& v : noisy.noise) {
    seed = seed * 1664525u + 1013904223u;
    lowPass = 0.7f * lowPass + 0.3f * (((seed >> 9) / 8388608.0f) - 1.0f);
    v = 600.0f * lowPass;
  }
  const ModuleRun n = RunModule(noisy);
  const double noiseDown = WindowDb(noisy.noise, n.out, 12.0, 20.0);
  std::printf("steady noise: down %.1f dB (%.1f dB in 3..10 s, while the start-up floor holds)\n", noiseDown, WindowDb(noisy.noise, n.out, 3.0, 10.0));
  RecordProperty("noise_down_db", std::to_string(noiseDown));
  EXPECT_GE(noiseDown, 12.0);

  const Scene silent = MakeScene(5.0, 120.0, false);
  const ModuleRun s = RunModule(silent);
  int32_t peak = 0;
  for (int16_t v : s.out) peak = std::max(peak, std::abs(int32_t{v}));
  EXPECT_EQ(peak, 0);
}

}  // namespace
