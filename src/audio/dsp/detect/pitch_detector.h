// A pitch detector on the 8 kHz analysis signal of the capture path: per 20 ms frame (160
// samples) it low-passes the frame, then searches the normalised autocorrelation over three
// lag ranges (54 to 400 Hz) and reports the best lag when the evidence is strong enough.
#pragma once

#include <cstdint>

#include "audio/dsp/detect/filter.h"

constexpr int32_t kPitchFrameSamples = 160;
constexpr int32_t kPitchHistorySamples = 2 * kPitchFrameSamples;
constexpr int32_t kPitchMinLag = 20;
constexpr int32_t kPitchMaxLag = 147;

struct PitchDetector {
  float strength;                         // the strength of the last frame
  Filter lowPass;                         // 5th-order elliptic low-pass, pass band to about 800 Hz
  Filter average;                         // 9-sample moving average
  int16_t history[kPitchHistorySamples];  // previous and current filtered frame
  float energyThresholdDb;                // set by the owner before PitchDetector_Init
  int32_t energyEnabled;
  float strengthThreshold;  // set by the owner before PitchDetector_Init
};

// Loads both filters and clears the history (thresholds as the owner set them).
void PitchDetector_Init(PitchDetector* detector);
// Clears the history and the filters' state.
void PitchDetector_Reset(PitchDetector* detector);
// The pitch lag in samples (20..147), or 0 for a frame at or below the energy threshold or
// without enough strength.
int32_t PitchDetector_Process(PitchDetector* detector, const int16_t* frame);

void PitchFilter_Init(PitchDetector* detector);
void PitchFilter_Reset(PitchDetector* detector);
