// The speech-shaped noise filter of the signal generator: per sample rate an order-20
// all-pole (linear-prediction) polynomial fitted to a long-term average speech spectrum, and
// the scale that gives its output the level of white noise at the same setting.
#pragma once

#include <cstdint>

constexpr int32_t kSpeechShapeOrder = 20;

struct SpeechShape {
  float a[kSpeechShapeOrder + 1];  // a[0] = 1
  float scale;                     // linear factor applied to unit-variance noise
};

// The filter for 8000, 16000, 24000, 32000, 44100 or 48000 Hz; null for other rates.
// Designed once per process on first use.
const SpeechShape* SpeechShapeForRate(int32_t sampleRate);

// The long-term speech spectrum level in dB at a frequency (relative units).
double SpeechSpectrumDb(double frequencyHz);
