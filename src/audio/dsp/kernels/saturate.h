// Conversion of processed values to 16-bit samples: truncation toward zero, then the 16-bit
// range. Shared by every block that writes PCM.
#pragma once

#include <cstdint>

inline int16_t SaturateSample(float v) {
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  if (v != v) return 0;  // not a number: a filter driven out of its range
  return static_cast<int16_t>(v);
}

inline int16_t SaturateSample(int64_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

inline int16_t SaturateSample(int32_t v) { return SaturateSample(static_cast<int64_t>(v)); }

// a + b in the 16-bit range.
inline int16_t AddSaturated(int16_t a, int16_t b) {
  return SaturateSample(static_cast<int32_t>(a) + b);
}
