/*
 * Turns ramp limits in dB and times in seconds into steps per frame, in linear gain and in dB, and
 * arms a fade-in from such a ramp. It only prepares values; the owner of the ramp applies the
 * steps.
 */
#include "audio/dsp/dynamics/gain_ramp.h"

#include <cmath>

namespace {

constexpr float kShortestRampSeconds = 0.001f;
constexpr float kFadeFloorDb = -30.0f;

}  // namespace

void AudioDucker_Init(DuckerRamp* r, float highDb, float lowDb, float attackSeconds,
                      float releaseSeconds) {
  r->highDb = highDb;
  r->lowDb = lowDb;
  r->highGain = static_cast<float>(std::pow(10.0, highDb / 20.0));
  r->lowGain = static_cast<float>(std::pow(10.0, lowDb / 20.0));
  r->attackTime = attackSeconds > 0.0f ? attackSeconds : kShortestRampSeconds;
  r->releaseTime = releaseSeconds > 0.0f ? releaseSeconds : kShortestRampSeconds;
  r->frameMs = kRampFrameMs;
  // A 0.2 s attack gives 0.2 * 1000 / 20 = 10 frames. The 1 ms substitute gives 0.05, which keeps
  // the divisor above zero.
  const float attackFrames = r->attackTime * 1000.0f / static_cast<float>(kRampFrameMs);
  const float releaseFrames = r->releaseTime * 1000.0f / static_cast<float>(kRampFrameMs);
  r->attackGainStep = (r->highGain - r->lowGain) / attackFrames;
  r->attackDbStep = (highDb - lowDb) / attackFrames;
  r->releaseGainStep = (r->lowGain - r->highGain) / releaseFrames;
  r->releaseDbStep = (lowDb - highDb) / releaseFrames;
  r->currentDb = 0.0f;
  r->currentGain = 1.0f;
  r->rampMode = kRampModeLinear;
}

void FadeState_ArmFadeIn(FadeState* fade, int32_t fadeMs) {
  if (fadeMs <= 0) {
    fade->active = 0;
    fade->remainingMs = 0;
    return;
  }
  fade->active = 1;
  fade->remainingMs = fadeMs;
  fade->callCount = 0;
  AudioDucker_Init(&fade->ramp, 0.0f, kFadeFloorDb, static_cast<float>(fadeMs) / 1000.0f, 0.0f);
  // Must follow the init, which leaves currentGain at 1.0; the fade starts at 10^(-30/20), about
  // 0.032.
  fade->ramp.currentGain = fade->ramp.lowGain;
}
