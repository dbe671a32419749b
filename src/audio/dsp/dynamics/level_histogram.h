// Speech-level statistics: a histogram of 1 dB bins of windowed frame levels with an estimate
// of the speech level, the grade of a level, and a linear sample store. The capture volume
// normaliser and the pre-processing node's level report own them; used on the capture thread.
#pragma once

#include <cstdint>

constexpr int32_t kLevelHistogramBins = 40;
constexpr int32_t kLevelHistogramRing = 5;
// Markers of LevelHistogram_Estimate.
constexpr float kLevelEstimateEmpty = 1234.0f;
constexpr float kLevelEstimateNoBin = 12345.0f;

struct LevelHistogram {
  uint32_t frameCount;                    // frames added since the reset
  float windowSum;                        // sum of the ring's entries
  float windowRing[kLevelHistogramRing];  // per-frame sums of levels; windowLength are used
  float binMean[kLevelHistogramBins];     // running mean of the window levels per bin
  uint32_t binCount[kLevelHistogramBins];
  int32_t ringIndex;
  int32_t sampleRate;    // sets the ring's reset value
  int32_t windowLength;  // 1..5; the volume normaliser uses 3
};

// Empties the histogram (sampleRate and windowLength set). Bin b holds window levels from -b
// down to -(b + 1) dB; everything below -39 dB goes to bin 39.
void LevelHistogram_Reset(LevelHistogram* histogram);
// Adds one frame given its m per-sample levels.
void LevelHistogram_Update(LevelHistogram* histogram, const float* levels, int32_t m);
// The estimated speech level in dB, or kLevelEstimateEmpty / kLevelEstimateNoBin.
float LevelHistogram_Estimate(const LevelHistogram* histogram);

// A grade from 0 (-150 dB) to 4.75 (0 dB), piecewise linear and continuous.
float LevelToGrade(float levelDb);

constexpr int32_t kSampleFifoCapacity = 384000;

// A linear store of 16-bit samples, the oldest at index 0.
struct SampleFifo {
  int16_t samples[kSampleFifoCapacity];
  int32_t count;
};

// Appends as many of the n samples as fit.
void SampleFifo_Append(SampleFifo* fifo, const int16_t* samples, int32_t n);
// Removes the n oldest samples (all of them when n exceeds the count).
void SampleFifo_Consume(SampleFifo* fifo, int32_t n);
