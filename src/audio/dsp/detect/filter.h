// The filter library of the capture analysis: FIR, direct-form IIR, a cascade of second-order
// sections and a moving average, over 16-bit mono or interleaved stereo frames, each channel
// with its own history. The pitch detector and the normaliser's pre-filter run on it.
#pragma once

#include <cstdint>

enum FilterType : int32_t {
  kFilterFir = -1,
  kFilterIir = 0,
  kFilterSections = 1,
  kFilterMovingAverage = 2,
};

constexpr int32_t kFilterCoefficients = 7;
constexpr int32_t kFilterSectionCount = 3;
constexpr int32_t kFilterMaxAverage = 32;

struct Filter {
  int32_t type;
  int32_t channels;  // 1, or 2 interleaved
  int32_t numLength;
  int32_t denLength;
  float num[kFilterCoefficients];
  float den[kFilterCoefficients];
  int32_t sections;
  int32_t sectionOrder;  // 2
  float sectionB[3 * kFilterSectionCount];
  float sectionA[3 * kFilterSectionCount];
  // Per channel.
  float sectionX[2][3 * kFilterSectionCount];
  float sectionY[2][3 * kFilterSectionCount];
  int16_t xHistory[2][kFilterCoefficients];  // most recent first
  float yHistory[2][kFilterCoefficients];
  int32_t averageLength;
  int32_t averageSum[2];
  int16_t averageRing[2][kFilterMaxAverage];
  int32_t averagePos[2];
};

// Sets the coefficient lengths (7 and 7, three sections of order 2), the type and the
// coefficients: type 1 converts the direct-form numerator and denominator into the sections;
// the other types copy the 7 + 7 coefficients. Histories are cleared; channels become 1.
void Filter_Init(Filter* filter, const double* numerator, const double* denominator, int32_t type);
// A moving average over `length` samples (at most kFilterMaxAverage).
void Filter_InitMovingAverage(Filter* filter, int32_t length);
// Clears the histories and delay lines.
void Filter_Reset(Filter* filter);
// Filters n interleaved samples into out (which may be in); saturates to 16 bits.
void Filter_Process(Filter* filter, const int16_t* in, int32_t n, int16_t* out);
