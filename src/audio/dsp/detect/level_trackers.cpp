/*
 * Follows levels frame by frame with values that move at once in one direction and only after a
 * full window in the other. Both floor variants share one routine and differ in window and lower
 * bound.
 */
#include "audio/dsp/detect/level_trackers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kQuietFloorDb = -40.0f;
constexpr float kIgnoreDropDb = 10.0f;
constexpr float kSpeechAboveFloorDb = 21.0f;
constexpr float kSpeechFloorDb = -56.0f;
constexpr float kMaxRiseDb = 7.0f;
constexpr int32_t kPeakWindow = 210;
constexpr float kPeakStartDb = -100.0f;

int32_t TrackFloor(float x, float* floor, int32_t* count, float* history, int32_t window,
                   float lowest) {
  const float f = *floor;
  if (x < f) {
    // With the floor at -50, a level of -62 is dropped as an outlier, while -58 becomes the new
    // floor.
    if (f < kQuietFloorDb && x < f - kIgnoreDropDb) return 0;
    *floor = std::max(x, lowest);
    *count = 0;
    return 1;
  }
  // With the floor at -50, a level of -25 is skipped, and the values already collected stay.
  if (x > f + kSpeechAboveFloorDb && x > kQuietFloorDb && f > kSpeechFloorDb) return 0;
  window = std::clamp(window, 1, kLevelTrackerMaxWindow);
  if (*count < 0 || *count >= window) *count = 0;
  history[(*count)++] = x;
  if (*count < window) return 0;
  // Starting at 0 caps the floor there. A floor of -60 with a window minimum of -45 rises only to
  // -53.
  float m = 0.0f;
  for (int32_t i = 0; i < window; ++i) m = std::min(m, history[i]);
  *floor = m - f <= kMaxRiseDb ? m : f + kMaxRiseDb;
  *count = 0;
  return 1;
}

}  // namespace

int32_t LevelFloor_Track(float level, float* floor, int32_t* count, float* history,
                         int32_t window) {
  return TrackFloor(level, floor, count, history, window, -80.0f);
}

int32_t LevelFloor_Track100(float level, float* floor, int32_t* count, float* history) {
  return TrackFloor(level, floor, count, history, 100, -67.0f);
}

int32_t LevelPeak_Track(float level, float* peak, int32_t* count, float* history) {
  // An equal level does not restart the window but is collected.
  if (level > *peak) {
    *peak = level;
    *count = 0;
    return 1;
  }
  if (*count < 0 || *count >= kPeakWindow) *count = 0;
  history[(*count)++] = level;
  if (*count < kPeakWindow) return 0;
  float m = kPeakStartDb;
  for (int32_t i = 0; i < kPeakWindow; ++i) m = std::max(m, history[i]);
  *peak = m;
  *count = 0;
  return 1;
}

void LevelTracker_Reset(LevelTracker* t, float value, int32_t window) {
  t->value = value;
  t->count = 0;
  t->window = window;
  std::memset(t->history, 0, sizeof t->history);
}
