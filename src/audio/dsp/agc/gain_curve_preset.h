// The presets of the capture normaliser's gain: the preset flags chosen by a mode word, the
// gain range, the limits applied to a gain before it is reported, the music/speech parameters,
// the boost factor of a music/speech judgement, and the knees of a level-dependent gain curve.
// Plain functions on records owned by the normaliser; capture thread only.
#pragma once

#include <cstdint>

struct DrcState;

// Preset flags.
constexpr uint16_t kPresetFlagLevelBoost = 0x02;
constexpr uint16_t kPresetFlagLevelKnees = 0x04;
constexpr uint16_t kPresetFlagFixedKnees = 0x08;
constexpr uint16_t kPresetFlagAttenuate = 0x10;
constexpr uint16_t kPresetFlagDigitalGain = 0x20;
constexpr uint16_t kPresetFlagAnalogue = 0x100;

// Mode words.
constexpr int32_t kGainModeDigital = -5;
constexpr int32_t kGainModeAnalysis = 0;

constexpr int32_t kMusicSpeechParams = 7;

// The gain record and the preset fields of a normaliser.
struct NormaliserPreset {
  float gainWord;   // the written gain word, as a float
  float firstGain;  // the first (minimum) linear gain
  float maxGain;    // the maximum linear gain
  uint16_t flags;   // preset flags; kPresetFlagDigitalGain is the gain-mode word of mode -5
  float lowBound;   // 0.013
  float highBound;  // 1.0
  float p1, p2, p3;
  float levels[3];  // 0, 30, 10 dB
  float g;          // dB applied to the reported fraction with kPresetFlagAttenuate
  float musicSpeech[kMusicSpeechParams];
  int32_t highRate;  // the normaliser runs at 32000 Hz or more
};

// The result record of a normaliser frame (32-bit words).
struct GainResult {
  int32_t gainWord;  // g x 65535, truncated
  int32_t voice;     // 0 or 1
  int32_t deviceVolume;
  int32_t reserved;
  int32_t freeze;  // must be 0
};

// Loads the flags of the mode and the gain range: minimum
// 10^(clamp(first dB, -20, min(max dB, 36)) / 20), maximum 10^(min(max dB, 36) / 20).
void GainCurve_Preset(NormaliserPreset* preset, int32_t mode, float p0, float p1, float p2,
                      float p3, float maxGainDb, float firstGainDb);

// The seven music/speech parameters for a music probability.
void MusicSpeech_SetParams(NormaliserPreset* preset, float musicProbability);

// A boost factor from 1.0 to 1.2 for the level share `first`, the ratio r and the gain.
float GainBoost_Factor(const NormaliserPreset* preset, float first, float ratio, float gain);

// Limits a gain (value, in/out) by the preset flags and reports it: with the digital-gain flag
// it is clamped into the gain range and g x 65535 (truncated) becomes the result's gain word
// and the record's gain word.
void GainLimit_Apply(NormaliserPreset* preset, GainResult* result, float level, float* value);

// Knee points of a level-dependent curve: (k1, k2), (k3, k4), (k5, k6) and the limits
// (l1, l2), with the curve's low slope (gain) and top level (third value).
struct GainKnees {
  float gain;
  float third;
  float k[7];  // k[0] unused; pairs (k[1], k[2]), (k[3], k[4]), (k[5], k[6])
  float limit[2];
  int32_t pointCount;
};

// The four-point knees for a measured level v (variant 1 or other; size 1024 or other).
void GainKnees_FromLevel(GainKnees* knees, float v, int32_t variant, int32_t size);

// Sets the knees of a range controller from the preset flags: nothing without the knee flags
// (result 0); from the level v with kPresetFlagLevelKnees; fixed knees with
// kPresetFlagFixedKnees, moved to v (or above it in mode 2) for a mode other than 0 (result 2).
// The controller's curve is then rebuilt. Returns 0, 1 or 2.
int32_t GainKnees_Configure(DrcState* state, uint16_t flags, int32_t mode, float v, int32_t variant,
                            int32_t size);
