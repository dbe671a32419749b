/*
 * Finds each channel's highest and lowest sample, then scans again for long runs close to either
 * one; the worst channel decides the result.
 */
#include "audio/dsp/detect/clip_detect.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMinPeak = 9000;
constexpr float kNearPeak = 0.973f;
constexpr double kPossibleRunSeconds = 0.00136;
constexpr double kClipRunSeconds = 0.00218;

}  // namespace

int32_t Clip_Detect(const int16_t* frame, int32_t n, int32_t channels, int32_t sampleRate) {
  if (channels != 1 && channels != 2) return 0;
  const int32_t frames = n / channels;
  // Rounded down and compared with "greater than": at 16 kHz the limits are 21 and 34, so 22
  // samples give 1 and 35 give 2.
  const int32_t possible = static_cast<int32_t>(std::floor(kPossibleRunSeconds * sampleRate));
  const int32_t clipping = static_cast<int32_t>(std::floor(kClipRunSeconds * sampleRate));
  int32_t result = 0;
  for (int32_t c = 0; c < channels; ++c) {
    int32_t high = 0, low = 0;
    for (int32_t i = 0; i < frames; ++i) {
      high = std::max<int32_t>(high, frame[i * channels + c]);
      low = std::min<int32_t>(low, frame[i * channels + c]);
    }
    // The 32-bit type lets -low hold 32768.
    if (std::max(high, -low) < kMinPeak) continue;
    const float up = kNearPeak * static_cast<float>(high);
    const float down = kNearPeak * static_cast<float>(low);
    // A run is a stretch of samples held near one of the two peaks.
    int32_t run = 0, side = 0;
    for (int32_t i = 0; i < frames; ++i) {
      const int16_t v = frame[i * channels + c];
      const int32_t now = high > 0 && v > up ? 1 : (low < 0 && v < down ? -1 : 0);
      // Jumping from one peak straight to the other starts a new run at 1.
      run = now != 0 && now == side ? run + 1 : (now != 0 ? 1 : 0);
      side = now;
      if (run > clipping) return 2;
      if (run > possible) result = 1;
    }
  }
  return result;
}
