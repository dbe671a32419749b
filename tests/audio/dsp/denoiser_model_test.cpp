// The shipped suppressor network against the trainer's quantised model: the same features in,
// the same band gains out, frame after frame from a fresh state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/suppress/rnn_denoise.h"

namespace {

std::vector<float> ReadFixture() {
  const char* data = std::getenv("VZ_TEST_DATA");
  const std::string path = std::string(data ? data : "tests/data") + "/audio/denoiser_fixture.f32";
  std::vector<float> values;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return values;
  float v;
  while (std::fread(&v, sizeof(v), 1, f) == 1) values.push_back(v);
  std::fclose(f);
  return values;
}

TEST(DenoiserModelTest, ShippedNetworkAgreesWithTheTrainersQuantisedModel) {
  const RnnModel* model = RnnModel_Shipped();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(RnnModel_Valid(model));
  const std::vector<float> fixture = ReadFixture();
  constexpr size_t kRecord = kRnnFeatures + kRnnBands;
  ASSERT_GE(fixture.size(), 20 * kRecord);
  ASSERT_EQ(fixture.size() % kRecord, 0u);

  auto state = std::make_unique<RnnDenoiseState>();
  std::memset(state.get(), 0, sizeof(RnnDenoiseState));
  state->sampleRate = 16000;
  state->frameDurationMs = 10;
  state->model = model;
  float worst = 0.0f;
  bool variesAcrossBands = false;
  for (size_t at = 0; at < fixture.size(); at += kRecord) {
    float gains[kRnnBands];
    RnnDenoise_RunNetwork(state.get(), &fixture[at], gains);
    for (int32_t b = 0; b < kRnnBands; ++b) {
      const float expected = fixture[at + kRnnFeatures + b];
      worst = std::max(worst, std::fabs(gains[b] - expected));
      if (std::fabs(expected - fixture[at + kRnnFeatures]) > 0.05f) variesAcrossBands = true;
    }
  }
  RecordProperty("largest_difference", std::to_string(worst));
  // The product's activations are table approximations; the trainer's are exact.
  EXPECT_LT(worst, 5e-3f);
  EXPECT_TRUE(variesAcrossBands);  // a trained model, not a constant
}

}  // namespace
