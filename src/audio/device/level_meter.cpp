#include "audio/device/level_meter.h"

#include <algorithm>
#include <iterator>

MeterWindows::Step MeterWindows::Add(int16_t value) {
  maxima_[window_] = std::max(maxima_[window_], value);
  if (++frames_ < kMeterWindowFrames) return Step::kNone;
  frames_ = 0;
  closedMax_ = maxima_[window_];
  if (++window_ < kMeterWindows) return Step::kWindowClosed;
  window_ = 0;
  std::copy(std::begin(maxima_), std::end(maxima_), std::begin(round_));
  std::fill(std::begin(maxima_), std::end(maxima_), int16_t{0});
  return Step::kRoundClosed;
}
