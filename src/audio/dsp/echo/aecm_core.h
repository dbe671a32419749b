// The echo-canceller core: removes the linear echo of the far end (what the speakers play) from
// the near end (what the microphone hears). Far-end samples are buffered as they are played;
// each 10 ms of near end is re-blocked into 64-sample blocks (4 ms at 16 kHz), for each block the
// far end is aligned to the echo path (alignment.h) and the adaptive filter (mdf.h) subtracts
// the estimated echo. Above 16 kHz the near end is split into a low band, which is cancelled,
// and a high band, which is delayed and merged back.
//
// Per call the core gives three signals: the residual (near end minus estimated echo), the echo
// estimate, and the aligned far end. The echo-canceller module (aecm_aec.h) owns the core and
// the parts it works with (AecmCoreBinding) and is its only caller, on the capture thread.
// Everything is allocated by AecmCore_Create; processing allocates nothing.
#pragma once

#include <cstdint>

#include "audio/dsp/kernels/ring_buf.h"

struct DelayEst;
struct LongDelayDetector;
struct MdfState;
struct EchoNsPostFilter;

constexpr int32_t kAecmFrame = 80;  // 10 ms at 8 kHz, half of 10 ms at 16 kHz
constexpr int32_t kAecmBlock = 64;
constexpr int32_t kAecmHistoryBlocks = 500;
constexpr int32_t kAecmFarRing = 4000;
constexpr int32_t kAecmReblockRing = 144;
constexpr int16_t kAecmInitMarker = 42;
constexpr int32_t kAecmMargin = 5;

// Error words kept in the core when an operation returns -1.
constexpr int32_t kAecmErrorReset = 12000;
constexpr int32_t kAecmErrorNotInitialised = 12002;
constexpr int32_t kAecmErrorNullPointer = 12003;
constexpr int32_t kAecmErrorBadArgument = 12004;

struct AecmState {
  RingBuf* farIn;
  RingBuf* nearIn;
  RingBuf* residualOut;
  RingBuf* echoOut;
  RingBuf* alignedOut;
  int16_t history[kAecmHistoryBlocks][kAecmBlock];
  int32_t historyWrite;  // slot of the newest block
  int32_t historySize;
  int32_t readIndex;
  int32_t blockCounter;  // 4 x this is the "timeInMs" of the log lines
  int16_t farWindow[2 * kAecmBlock];
  int16_t nearWindow[2 * kAecmBlock];
  int32_t previousEstimate;
  int32_t appliedDelay;  // blocks
  int32_t run;
  int32_t locked;
  int32_t targetDelay;
  int32_t notStarted;
  int32_t margin;
  int32_t detectorFlag;  // 1 in a block whose delay came from the fingerprint detector
  DelayEst* estimator;
  LongDelayDetector* detector;  // null when it could not be allocated
  float delayConfidence;
  int32_t rate;
};

struct AecmCore {
  int32_t rate;  // working rate, 8000 or 16000
  int16_t savedFar[2][kAecmFrame];
  int16_t initMarker;
  int32_t lastError;
  RingBuf* farRing;
  AecmState* state;
};

// All-pass sections of the band split and merge.
struct AllpassSection {
  float x1;
  float y1;
};
struct Allpass6 {
  float x[6];  // x[n-6..n-1], newest last
  float y[6];  // y[n-6..n-1], newest last
};
struct BandSplit32k {
  AllpassSection a[3];
  AllpassSection b[2];
};
struct BandSplit48k {
  Allpass6 a;
  Allpass6 b;
  int32_t phase;  // which of every three low-band samples is kept
};

constexpr int32_t kAecmHighDelayLine = 480 + 144;

// What the core reads and writes of the module around it.
struct AecmCoreBinding {
  AecmCore* core;
  MdfState* filter;
  EchoNsPostFilter* postFilter;
  int32_t processingRate;  // the near input's rate: the working rate, 32000 or 48000
  int32_t workingRate;
  int32_t wideband;         // merge the high band back
  BandSplit32k split32;     // the near end
  BandSplit32k merge32[2];  // the residual, the echo estimate
  BandSplit48k split48;
  BandSplit48k merge48[2];
  int16_t highDelay[kAecmHighDelayLine];
  int32_t farAttenuationMode;  // 2: the aligned far end is lowered by 10 dB
  int32_t delayReadyLogged;
};

// 0, or -1 with nothing left allocated. A fingerprint detector that cannot be allocated leaves
// the core without one (delay confidence 0).
int32_t AecmCore_Create(AecmCore** core);
int32_t AecmCore_Free(AecmCore* core);
// Rate 8000 or 16000 (else -1, error 12004): restarts alignment, delay estimation and the far
// ring; leaves the adaptive filter alone.
int32_t AecmCore_Init(AecmCore* core, int32_t rate);
// count is 80 or 160; -1 when the ring could not take all samples.
int32_t AecmCore_BufferFarend(AecmCore* core, const int16_t* far, int32_t ignored, int32_t count);
// count working-rate samples (80 or 160) of this call; near holds count samples at the working
// rate, or 10 ms at the higher processing rate. residual and echo are at the processing rate,
// alignedFar at the working rate.
int32_t AecmCore_Process(AecmCoreBinding* binding, const int16_t* near, int16_t* residual,
                         int32_t count, int32_t ignored, int16_t* echo, int16_t* alignedFar);
// Clears the lock and the binary estimator's statistics (after the far end ran short).
void AecmCore_ResetAlignment(AecmCore* core);

// The far block that lies the current delay in the past, after storing `far` in the history;
// null when the delay estimator is missing or unusable.
const int16_t* Aecmaec_ProcessBlock_Align(AecmCoreBinding* binding, const int16_t* far,
                                          const int16_t* near);

// The band split and merge (all-pass pairs), exposed for their tests.
void BandSplit32k_Split(BandSplit32k* s, const int16_t* in, int32_t n, int16_t* low, int16_t* high);
void BandSplit32k_Merge(BandSplit32k* s, const int16_t* low, const int16_t* high, int32_t n,
                        int16_t* out);
void BandSplit48k_Split(BandSplit48k* s, const int16_t* in, int32_t n, int16_t* low, int16_t* high);
void BandSplit48k_Merge(BandSplit48k* s, const int16_t* low, const int16_t* high, int32_t n,
                        int16_t* out);
