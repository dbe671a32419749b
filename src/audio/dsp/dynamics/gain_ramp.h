// The gain ramp that fades or ducks a stream in steps of one 20 ms frame. The accompaniment
// player and the data observer's listeners own one per fade and step it once per frame:
// `currentGain` by the linear steps in ramp mode 1, `currentDb` by the dB steps in mode 0.
#pragma once

#include <cstdint>

class CGainProcessor;
struct CAudioConverter;

constexpr int32_t kRampFrameMs = 20;
constexpr int32_t kRampModeLinear = 1;
constexpr int32_t kRampModeDb = 0;

struct DuckerRamp {
  float currentDb;        // 0 after initialisation
  float currentGain;      // linear, 1.0 after initialisation
  float attackGainStep;   // (highGain - lowGain) / attack frames
  float attackDbStep;     // (highDb - lowDb) / attack frames
  float releaseGainStep;  // (lowGain - highGain) / release frames (negative)
  float releaseDbStep;    // (lowDb - highDb) / release frames
  float highGain, lowGain;
  float highDb, lowDb;
  float attackTime, releaseTime;  // seconds; 0 or less is stored as 0.001
  int32_t frameMs;                // 20
  int32_t rampMode;               // kRampModeLinear after initialisation
};

// Fills the ramp: from lowDb up to highDb over the attack time and back down over the release
// time, in 20 ms frames (the frame counts need not be whole).
void AudioDucker_Init(DuckerRamp* ramp, float highDb, float lowDb, float attackSeconds,
                      float releaseSeconds);

// A fade held by a listener: on/off, its ramp, the frames it has stepped, the time left.
struct FadeState {
  uint8_t active;
  DuckerRamp ramp;
  uint32_t callCount;
  int32_t remainingMs;
};

// Arms a fade-in over fadeMs (off for 0 or less): it starts 30 dB down and rises to 0 dB.
void FadeState_ArmFadeIn(FadeState* fade, int32_t fadeMs);

// Initialises a data-observer listener record: counters and fades cleared, callback, user data,
// volume 1.0, converter and gain stage stored, flags cleared, and the fade-in armed over
// fadeMs. The record provides callback, user, volume, converter, gainStage, flags, fadeIn and
// fadeOut. Returns the listener.
template <class Listener, class Callback>
Listener* AudioFade_Init(Listener* listener, Callback callback, void* user,
                         CAudioConverter* converter, CGainProcessor* gainStage, int32_t fadeMs) {
  listener->fadeOut = FadeState{};
  listener->fadeIn = FadeState{};
  listener->callback = callback;
  listener->user = user;
  listener->volume = 1.0f;
  listener->converter = converter;
  listener->gainStage = gainStage;
  listener->flags = 0;
  FadeState_ArmFadeIn(&listener->fadeIn, fadeMs);
  return listener;
}
