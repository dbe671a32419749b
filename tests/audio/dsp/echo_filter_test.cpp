#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/dsp/echo/mdf.h"
#include "audio/dsp/echo_scene.h"

namespace {

using namespace dsp_test;

constexpr double kRate = 16000.0;

// Echo removed by the filter alone (far end already aligned), in dB over a window of seconds.
struct FilterRun {
  std::vector<int16_t> echo;
  std::vector<int16_t> residual;
  double ErleDb(double fromS, double toS) const {
    const size_t a = static_cast<size_t>(fromS * kRate), b = static_cast<size_t>(toS * kRate);
    return EnergyDb(Energy(echo, a, b) / (Energy(residual, a, b) + 1.0));
  }
};

FilterRun RunFilter(double seconds) {
  const auto talker = LoadRaw16("speech_far_16k.raw");
  EXPECT_FALSE(talker.empty());
  const size_t n = static_cast<size_t>(seconds * kRate) / kMdfFrame * kMdfFrame;
  const auto far = Looped(talker, n, 0.5f);
  FilterRun run;
  run.echo = ToPcm(Convolve(far, RoomResponse(kRate, 2.0, 100.0, -6.0)));
  const auto farPcm = ToPcm(far);
  run.residual.resize(n);
  MdfState* state = Mdf_Create();
  EXPECT_EQ(Mdf_Init(state, kMdfFrame, 16000), 0);
  for (size_t i = 0; i < n; i += kMdfFrame) {
    Mdf_Process(state, &run.echo[i], &farPcm[i], &run.residual[i]);
  }
  Mdf_Free(state);
  return run;
}

TEST(EchoFilterTest, RemovesSpeechEchoOfARoomAsItConverges) {
  const FilterRun run = RunFilter(12.0);
  const double by5 = run.ErleDb(4.0, 5.0);
  const double by12 = run.ErleDb(11.0, 12.0);
  RecordProperty("erle_4_5s_db", std::to_string(by5));
  RecordProperty("erle_11_12s_db", std::to_string(by12));
  std::printf("filter alone: %.1f dB at 4..5 s, %.1f dB at 11..12 s\n", by5, by12);
  EXPECT_GE(by5, 20.0);
  EXPECT_GE(by12, 30.0);
}

}  // namespace

namespace {

// Only 64-sample frames; a silent far end leaves the near end as it is (pre-emphasis and
// de-emphasis cancel to within the last bit) and the weights at zero.
TEST(EchoFilterTest, RefusesOtherFramesAndPassesTheNearEndWithoutFarEnd) {
  MdfState* state = Mdf_Create();
  EXPECT_EQ(Mdf_Init(state, 80, 16000), -1);
  ASSERT_EQ(Mdf_Init(state, kMdfFrame, 16000), 0);
  const auto talker = LoadRaw16("speech_near_16k.raw");
  const int16_t far[kMdfFrame] = {};
  int16_t out[kMdfFrame];
  for (size_t i = 0; i + kMdfFrame <= 32000; i += kMdfFrame) {
    Mdf_Process(state, &talker[i], far, out);
    for (int k = 0; k < kMdfFrame; ++k) ASSERT_LE(std::abs(out[k] - talker[i + k]), 1) << i + k;
  }
  double weights = 0;
  for (const auto& partition : state->weights) {
    for (float w : partition) weights += w * w;
  }
  EXPECT_EQ(weights, 0.0);
  EXPECT_EQ(Mdf_Free(state), 0);
  EXPECT_EQ(Mdf_Free(nullptr), -1);
}

}  // namespace

namespace {

// The filter's output on a fixed scene, bit for bit: its vector kernels must give the sums of
// the plain loops they replaced. The scene is integer arithmetic only (noise bursts and a
// sparse echo path), so every build computes the same input.
TEST(EchoFilterTest, KeepsItsOutputBitForBit) {
  constexpr size_t kBlocks = 400;
  std::vector<int16_t> far(kBlocks * kMdfFrame), mic(far.size()), out(far.size());
  uint32_t seed = 1;
  for (size_t i = 0; i < far.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    far[i] =
        (i / 4000) % 2 ? 0 : static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768) / 4;
  }
  for (size_t i = 0; i < far.size(); ++i) {
    int32_t echo = 0;
    for (const auto& [delay, gain] : {std::pair{40, 12}, std::pair{97, -7}, std::pair{300, 3}}) {
      if (i >= static_cast<size_t>(delay)) echo += far[i - delay] * gain / 16;
    }
    seed = seed * 1664525u + 1013904223u;
    mic[i] = static_cast<int16_t>(echo + static_cast<int32_t>(seed >> 24) - 128);
  }
  MdfState* state = Mdf_Create();
  ASSERT_EQ(Mdf_Init(state, kMdfFrame, 16000), 0);
  for (size_t i = 0; i < far.size(); i += kMdfFrame) {
    Mdf_Process(state, &mic[i], &far[i], &out[i]);
  }
  Mdf_Free(state);
  uint64_t hash = 1469598103934665603ull;
  for (const int16_t v : out) {
    hash = (hash ^ static_cast<uint16_t>(v)) * 1099511628211ull;
  }
  EXPECT_EQ(hash, 17717665817586897486u);
  // And it removed echo: the last far-end burst comes back well below the microphone.
  const auto energy = [](const std::vector<int16_t>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
    return e;
  };
  EXPECT_LT(energy(out, 24000, 25600), energy(mic, 24000, 25600) / 10);
}

}  // namespace
