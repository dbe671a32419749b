// The device meters' windows: the peak of each 2-second window (100 frames of 20 ms), five
// windows to a round. Used by the capture and render nodes on their device thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kMeterWindowFrames = 100;
inline constexpr uint32_t kMeterWindows = 5;

class MeterWindows {
 public:
  enum class Step { kNone, kWindowClosed, kRoundClosed };

  // Adds one frame's meter value. At kWindowClosed, ClosedWindow() is the window just closed;
  // at kRoundClosed the five maxima are in Round() until the next Add.
  Step Add(int16_t value);
  uint32_t window() const { return window_; }
  int16_t ClosedWindowMax() const { return closedMax_; }
  const int16_t* Round() const { return round_; }
  int16_t Current() const { return maxima_[window_]; }

 private:
  int16_t maxima_[kMeterWindows] = {};
  int16_t round_[kMeterWindows] = {};
  int16_t closedMax_ = 0;
  uint32_t frames_ = 0;
  uint32_t window_ = 0;
};
