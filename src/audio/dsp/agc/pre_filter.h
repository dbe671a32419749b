// The capture normaliser's analysis pre-filter: a unity-gain sixth-order Butterworth band-pass
// of 80 to 3400 Hz (the speech band), designed per sample rate as a direct-form polynomial
// that Filter_Init turns into second-order sections. Designed once per process.
#pragma once

#include <cstdint>

constexpr double kPreFilterLowHz = 80.0;
constexpr double kPreFilterHighHz = 3400.0;

struct PreFilterTable {
  double numerator[7];
  double denominator[7];
};

// The table for 8000, 16000, 24000, 32000, 44100 or 48000 Hz; null for other rates.
const PreFilterTable* PreFilterTableForRate(int32_t sampleRate);
