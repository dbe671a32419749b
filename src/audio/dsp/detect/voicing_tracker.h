// Tracks how steadily a pitch lag persists: a lag counts as voiced when it and its neighbours
// are present and it does not jump beyond the tracker's bounds; the voiced share (or the mean
// weight of voiced frames) over a window is reported once enough frames in a row were voiced.
// The capture normaliser's speech hold reads it as its pitch score.
#pragma once

#include <cstdint>

constexpr int32_t kVoicingLags = 6;
constexpr int32_t kVoicingMaxWindow = 50;

struct VoicingTracker {
  int32_t lags[kVoicingLags];  // oldest first; the newest enters last
  float weights[kVoicingLags];
  int32_t maxRiseFromPrevious, maxFallFromPrevious;  // the four stability bounds
  int32_t maxRiseToNext, maxFallToNext;
  int32_t hold;
  int32_t ring[kVoicingMaxWindow];
  int32_t window;  // W <= 50
  int32_t ringPos;
  int64_t sum;
  int32_t consecutive;
  int32_t minConsecutive;
  int32_t lookBack;
  int32_t lookAhead;
  float rate;
  float rateMean;
  int32_t frames;
};

// Clears the tracker and loads its parameters: look-back, look-ahead, window, the minimum run
// of voiced frames, and the four jump bounds.
void VoicingTracker_Init(VoicingTracker* tracker, int32_t lookBack, int32_t lookAhead,
                         int32_t window, int32_t minConsecutive, int32_t maxRiseFromPrevious,
                         int32_t maxFallFromPrevious, int32_t maxRiseToNext, int32_t maxFallToNext);
// Adds a frame's lag (0: none); returns the voiced rate (0 until the run is long enough).
float VoicingTracker_Update(VoicingTracker* tracker, int32_t lag);
// The same, counting each voiced frame by its weight (the detector's strength).
float VoicingTracker_UpdateWeighted(VoicingTracker* tracker, int32_t lag, float weight);
