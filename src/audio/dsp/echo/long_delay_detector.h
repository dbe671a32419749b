// The long-history delay detector of the echo canceller. Both ends are turned into audio
// fingerprints (32-bit sub-fingerprints from the energy differences of 33 logarithmic bands,
// after Haitsma and Kalker, one every 64 samples at 5535 Hz), and the recent near window is
// searched in about a second of far fingerprints. A confident match gives the echo delay, which
// from then on steers the alignment for good; later matches move it only on clear evidence.
//
// One record per echo-canceller core, created with it; not thread-safe.
#pragma once

#include <cstdint>

#include "audio/dsp/dynamics/level_detector.h"
#include "audio/dsp/generator/signal_gen.h"
#include "audio/dsp/kernels/fft.h"
#include "audio/dsp/kernels/framer.h"
#include "audio/dsp/resample/rational_resampler.h"

constexpr int32_t kFingerprintRate = 5535;  // 256 samples in 46.25 ms
constexpr int32_t kFingerprintFrame = 256;
constexpr int32_t kFingerprintHop = 64;
constexpr int32_t kFingerprintBands = 33;
constexpr int32_t kFingerprintSearch = 86;  // one second of hops
constexpr int32_t kFingerprintNearWindow = 30;
constexpr int32_t kFingerprintFarHistory = kFingerprintSearch + kFingerprintNearWindow;
constexpr int32_t kFingerprintFifo = 256;
constexpr int32_t kFingerprintMaxHops = 4;  // per 64-sample input block
constexpr int32_t kDetectorGateMax = 256;

struct Fingerprinter {
  RationalResampler resampler;  // core rate to 5535 Hz
  int16_t fifo[kFingerprintFifo];
  int32_t fifoCount;
  Framer framer;
  int32_t entered;  // samples that entered the framer, up to 256
  RdftSetup rdft;
  int32_t edges[kFingerprintBands + 1];
  float previousEnergy[kFingerprintBands];
  LevelDetector peak;
};

// What one 64-sample block gave: per hop a level and, once the framer is full, a fingerprint.
struct FingerprintHops {
  int32_t count;
  float level[kFingerprintMaxHops];
  uint32_t print[kFingerprintMaxHops];
  int32_t hasPrint[kFingerprintMaxHops];
};

struct LongDelayDetector {
  Fingerprinter far;
  Fingerprinter near;
  SignalGen dither;
  uint32_t farPrints[kFingerprintFarHistory];  // oldest first
  int32_t farCount;
  uint32_t nearPrints[kFingerprintNearWindow];  // newest last; unfilled places hold 0
  uint8_t gate[kDetectorGateMax];
  int32_t gateIndex;
  int32_t gateTrue;
  float gateInverse;
  int32_t quietCount;
  int32_t loudCount;
  int32_t windowLength;  // K
  int32_t thr1;
  int32_t thr2;
  int32_t accepted;
  int32_t acceptedDelay;  // in hops
  int32_t thisBlock;
  int32_t bestErrors;
  float activeFraction;
  float reportedMs;
  int32_t confirmations;
  int32_t rate;
};

// Null when the record cannot be allocated.
LongDelayDetector* LongDelayDetector_Create();
void LongDelayDetector_Free(LongDelayDetector* detector);
// Sets the fingerprinters up for the core rate (8000 or 16000).
void LongDelayDetector_Init(LongDelayDetector* detector, int32_t rate);
// Forgets all history and decisions.
void LongDelayDetector_Clear(LongDelayDetector* detector);
// One 64-sample block of each end; the delay in ms, negative while there is none.
float LongDelayDetector_Process(LongDelayDetector* detector, const int16_t* far,
                                const int16_t* near);
