// Converts 16-bit PCM (mono, or interleaved stereo as two independent channels) between two
// rates whose reduced ratio L/M (output over input) has L and M of at most 10000. Anti-alias
// and anti-image filtering is an inverse Chebyshev low-pass of even order (at most 80) designed
// at set-up; six modes choose between zero-stuffing with the filter, linear interpolation with
// or without the filter, and plain decimation. The capture volume normaliser brings captured
// audio to 8 kHz with it; the echo canceller's delay detector interpolates with it.
//
// The user fills inRate, channels, outRate, order, plainDecimation and mode, then calls
// RationalResampler_Init. One large record (work areas included), no allocation, no lock.
#pragma once

#include <cstdint>

constexpr int32_t kRationalMaxFactor = 10000;
constexpr int32_t kRationalMaxOrder = 80;
constexpr int32_t kRationalMaxSections = kRationalMaxOrder / 2;
// Work area, in samples per channel: one input sample zero-stuffed by the largest L fits.
constexpr int32_t kRationalWorkSamples = kRationalMaxFactor + 16;

struct RationalChannel {
  float xMemory[3 * kRationalMaxSections];  // per section: current, previous, second previous
  float yMemory[3 * kRationalMaxSections];
  int32_t decimPosition;
  int32_t interpPosition;
  int32_t phase;
  int16_t lastSample;  // the last input sample of the previous call
  float lastFiltered;  // the last filtered input of the previous call
};

struct RationalResampler;
using RationalProcessFn = void (*)(RationalChannel* channel, RationalResampler* resampler,
                                   const int16_t* in, int32_t count, int16_t* out,
                                   int32_t* outCount);

struct RationalResampler {
  RationalChannel channel[2];
  float sectionB[3 * kRationalMaxSections];  // b0, b1, b2 per section
  float sectionA[3 * kRationalMaxSections];  // 1, a1, a2 per section
  int32_t upFactor;                          // L = output rate / gcd
  int32_t downFactor;                        // M = input rate / gcd
  uint32_t stepTable[kRationalMaxFactor];    // interpolation tables, one entry per phase
  float fracTable[kRationalMaxFactor];
  float restTable[kRationalMaxFactor];
  RationalProcessFn process;  // null until a successful RationalResampler_Init
  // Configuration, filled by the user.
  int32_t inRate;
  int32_t channels;  // 1 or 2
  int32_t outRate;
  int32_t order;            // N
  int32_t plainDecimation;  // 1 = decimate without filtering (mode 0, L = 1)
  int32_t mode;             // 0 to 5
  // Per-call work areas, so that processing never allocates.
  float work[kRationalWorkSamples];
  int16_t splitIn[2][kRationalWorkSamples];
  int16_t splitOut[2][kRationalWorkSamples];
};

// Derives L and M, the path, the tables and the filter from the configuration, then resets.
// Leaves the resampler unchanged (and, if it was never set up, unusable) when L or M exceeds
// 10000, the order exceeds 80 or a rate is not positive.
void RationalResampler_Init(RationalResampler* resampler);

// Fills the configuration and runs RationalResampler_Init: the set-up of callers that take the
// filter order as a tap count and the mode as a method number.
void RationalResampler_Setup(RationalResampler* resampler, int32_t inRate, int32_t channels,
                             int32_t outRate, int32_t order, int32_t mode);

// Restarts the signal history with the same configuration.
void RationalResampler_Reset(RationalResampler* resampler);

// Converts `count` samples (interleaved for stereo) and writes the number of output samples.
// The caller provides room for (L / M + 1) x frames + 1 frames. Does nothing when the resampler
// was never set up or the channel count is not 1 or 2.
void RationalResampler_Process(RationalResampler* resampler, const int16_t* in, int32_t count,
                               int16_t* out, int32_t* outCount);

// The interpolation tables for M input samples per L outputs.
void RationalResampler_BuildTables(RationalResampler* resampler, int32_t m, int32_t l);
