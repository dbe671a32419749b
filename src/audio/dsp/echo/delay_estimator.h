// The binary-spectrum delay estimator of the echo canceller: each 64-sample block of far and
// near end becomes a 32-bit spectrum (one bit per band, set where the band is above its running
// mean), and the far history position whose bits agree best with the near bits, validated by a
// histogram of past winners, is the delay in blocks. It steers the alignment until the
// fingerprint detector (long_delay_detector.h) has a confident match.
// Plain records owned by the echo-canceller core; not thread-safe.
#pragma once

#include <cstdint>

constexpr int32_t kDelaySpectrumSize = 65;
constexpr int32_t kDelayHistory = 500;

struct BinaryDelayEst {
  int32_t historySize;                       // H
  int32_t meanBitCounts[kDelayHistory + 1];  // Q9
  int32_t bitCounts[kDelayHistory];
  uint32_t farHistory[kDelayHistory];
  int32_t farBitCounts[kDelayHistory];
  uint32_t nearHistory;  // one entry: no look-ahead
  float histogram[kDelayHistory + 1];
  int32_t minimumProbability;
  int32_t lastDelayProbability;
  int32_t lastDelay;  // -2 while none
  int32_t robustValidation;
  int32_t allowedOffset;
  int32_t lastCandidate;
  int32_t compareDelay;
  int32_t candidateHits;
  float lastDelayHistogram;
  int32_t lastWorst;
  int32_t lastBest;
};

struct DelayEst {
  int32_t meanFar[kDelaySpectrumSize];
  int32_t meanNear[kDelaySpectrumSize];
  int32_t farStarted;
  int32_t nearStarted;
  int32_t spectrumSize;  // 65
  int32_t firstBand;
  int32_t lastBand;
  BinaryDelayEst binary;
};

// Creation refuses a history below 2 or above kDelayHistory (null).
DelayEst* DelayEst_Create(int32_t history);
void DelayEst_Free(DelayEst* estimator);
// Clears the means (not started) and the binary estimator; bands 12..43 at 8000 Hz, else 8..39.
void DelayEst_Init(DelayEst* estimator, int32_t rate);

void BinaryDelayEst_Init(BinaryDelayEst* estimator);
// Puts the matching statistics back to their start values (mean bit counts and minimum
// probability); used when the far end ran short.
void BinaryDelayEst_ResetStatistics(BinaryDelayEst* estimator);
// One block: returns the delay in blocks, -2 while there is none.
int32_t BinaryDelayEst_Process(BinaryDelayEst* estimator, uint32_t binaryFar, uint32_t binaryNear);

// The 65-bin magnitude spectrum of a 128-sample window (fixed point); returns its Q-domain.
int32_t DelayEst_MagnitudeSpectrum(const int16_t* window, uint16_t* spectrum);
// The 32 band bits of a spectrum in Q-domain q against its running mean.
uint32_t DelayEst_BinarySpectrum(const DelayEst* estimator, const uint16_t* spectrum, int32_t* mean,
                                 int32_t q, int32_t* started);

// Set bits of a word (the 3-bit group method).
// Inline: the delay search counts the bits of every history entry each block, and without a
// population-count instruction in the baseline the compiler would call out of line.
inline int32_t DelayEst_PopCount(uint32_t u) {
  uint32_t t = u - ((u >> 1) & 0x5b6db6dbu) - ((u >> 2) & 0x09249249u);
  t = (t + (t >> 3)) & 0xc71c71c7u;
  t += t >> 6;
  return static_cast<int32_t>((t + (t >> 12) + (t >> 24)) & 0x3f);
}
