/*
 * Sums uniform draws that advance the caller's state word, so equal starting states reproduce the
 * same noise.
 */
#include "audio/dsp/kernels/gauss_noise.h"

namespace {
constexpr uint32_t kLcgModulusMask = (1u << 20) - 1;
constexpr uint32_t kLcgMultiplier = 2045;
constexpr float kLcgScale = 1.0f / 1048576.0f;  // 2^-20
// Twelve uniform draws of variance 1/12 add up to variance 1, so the sum needs no scaling before
// deviation.
constexpr int kDrawsPerValue = 12;
}  // namespace

uint32_t Lcg20_Next(uint32_t* state) {
  *state = (*state * kLcgMultiplier + 1) & kLcgModulusMask;
  return *state;
}

float GaussNoise_Next(float mean, float deviation, uint32_t* state) {
  float sum = 0.0f;
  for (int i = 0; i < kDrawsPerValue; ++i) sum += static_cast<float>(Lcg20_Next(state)) * kLcgScale;
  return (sum - 6.0f) * deviation + mean;
}
