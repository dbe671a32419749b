// Trackers of per-frame levels (dBFS): a floor that follows the quietest frames of a window
// (the noise floor) and a recent maximum. The capture normaliser and the voice detectors keep
// them in their state.
#pragma once

#include <cstdint>

constexpr int32_t kLevelTrackerMaxWindow = 210;

// One tracker record: the tracked value, the values collected in the current window.
struct LevelTracker {
  float value;
  int32_t count;
  float history[kLevelTrackerMaxWindow];
  int32_t window;
};

// The floor: a level below it lowers it at once (not below -80 dB), unless the floor is under
// -40 dB and the level more than 10 dB beneath it; a level more than 21 dB above it (speech:
// level above -40 dB, floor above -56 dB) is ignored; other levels fill the window, and a full
// window moves the floor to its minimum (at most 0 dB), rising by at most 7 dB.
// 1 when the floor changed, else 0.
int32_t LevelFloor_Track(float level, float* floor, int32_t* count, float* history, int32_t window);
// The same with a window of 100 and a lower bound of -67 dB.
int32_t LevelFloor_Track100(float level, float* floor, int32_t* count, float* history);
// The recent maximum: a higher level replaces it at once; otherwise 210 levels are collected
// and the maximum becomes the largest of them (from -100 dB). 1 when it changed.
int32_t LevelPeak_Track(float level, float* peak, int32_t* count, float* history);

// Record forms of the three.
inline int32_t LevelTracker_Floor(LevelTracker* t, float level) {
  return LevelFloor_Track(level, &t->value, &t->count, t->history, t->window);
}
inline int32_t LevelTracker_Floor100(LevelTracker* t, float level) {
  return LevelFloor_Track100(level, &t->value, &t->count, t->history);
}
inline int32_t LevelTracker_Peak(LevelTracker* t, float level) {
  return LevelPeak_Track(level, &t->value, &t->count, t->history);
}
// Empties the window and sets the tracked value.
void LevelTracker_Reset(LevelTracker* tracker, float value, int32_t window);
