/*
 * Moves a gain or decibel ramp by one step per call and multiplies a frame of 16-bit samples by
 * the result. The new level is written back to the ramp, so successive calls continue the fade,
 * and its speed depends on the number of calls, not on n.
 */
#include "audio/monitor/fade_ramp.h"

#include <algorithm>
#include <cmath>

#include "audio/graph/log.h"

namespace {

constexpr uint32_t kLogEveryCalls = 50;

void Scale(int16_t* samples, int32_t n, float gain) {
  for (int32_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(samples[i]) * gain;
    // Clamping comes before the cast because a float outside the int16_t range has no defined
    // conversion.
    samples[i] = static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
  }
}

}  // namespace

// The release steps have to be negative for the level to fall. In neither mode the gain stays 0
// and the frame is silenced.
float AudioFadeOut_Process(DuckerRamp* r, uint32_t* callCount, int16_t* samples, int32_t n) {
  float gain = 0.0f;
  if (r->rampMode == kRampModeLinear) {
    r->currentGain = std::max(r->currentGain + r->releaseGainStep, r->lowGain);
    gain = r->currentGain;
  } else if (r->rampMode == kRampModeDb) {
    r->currentDb = std::max(r->currentDb + r->releaseDbStep, r->lowDb);
    gain = std::pow(10.0f, r->currentDb / 20.0f);
  }
  // Tested before the increment, so calls 1, 51 and 101 log.
  if (*callCount % kLogEveryCalls == 0) {
    KELD_LOG(kKeldInfo, "AudioFadeOut gain = %f iFadeOutCnt = %d\n", static_cast<double>(gain),
             *callCount);
  }
  ++*callCount;
  Scale(samples, n, gain);
  return gain;
}

float AudioFadeIn_Process(DuckerRamp* r, uint32_t* callCount, int16_t* samples, int32_t n) {
  float gain = 0.0f;
  if (r->rampMode == kRampModeLinear) {
    r->currentGain = std::min(r->currentGain + r->attackGainStep, r->highGain);
    gain = r->currentGain;
  } else if (r->rampMode == kRampModeDb) {
    r->currentDb = std::min(r->currentDb + r->attackDbStep, r->highDb);
    gain = std::pow(10.0f, r->currentDb / 20.0f);
  }
  if (*callCount % kLogEveryCalls == 0) {
    KELD_LOG(kKeldInfo, "AudioFadeIn gain = %f iFadeInCnt = %d\n", static_cast<double>(gain),
             *callCount);
  }
  ++*callCount;
  Scale(samples, n, gain);
  return gain;
}
