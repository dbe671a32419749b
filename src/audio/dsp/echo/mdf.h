// The adaptive echo filter: a multidelay block frequency-domain filter (after Soo and Pang)
// whose step size adapts per bin from the estimated residual-to-error ratio and the far-end
// power. It models the echo path with 45 partitions of 64 samples (2880 samples, 180 ms at
// 16 kHz) held as 128-point spectra, and subtracts its echo estimate from the near end.
//
// The echo-canceller core calls Mdf_Process once per 64-sample block with the near block and
// the far block that the alignment chose; the echo-canceller module owns the record, sets it up
// with Mdf_Init and writes the "module fields" around every call. Not thread-safe: one capture
// thread uses a record at a time. Processing allocates nothing.
#pragma once

#include <cstdint>

constexpr int32_t kMdfFrame = 64;
constexpr int32_t kMdfWindow = 2 * kMdfFrame;
constexpr int32_t kMdfPartitions = 45;
constexpr int32_t kMdfBins = kMdfFrame + 1;

struct MdfState {
  int32_t frameSize;
  int32_t windowSize;  // N
  int32_t partitions;  // M
  int32_t blockCounter;
  int32_t divergenceCount;
  int32_t rate;
  float spectralSmoothing;          // 64 / rate
  float beta0;                      // 128 / rate
  float betaMax;                    // 32 / rate
  float leak;                       // smoothed Pey / smoothed Pyy
  float d[kMdfFrame];               // pre-emphasised near block
  float x[kMdfWindow];              // previous and current pre-emphasised far block
  float errorSpectrum[kMdfWindow];  // E: [64 zeros, residual], for the next update
  // X: a ring of the last kMdfPartitions + 1 far spectra, the newest at farNewest, older ones
  // after it, so that a new block overwrites the oldest instead of moving the others.
  float farSpectra[kMdfPartitions + 1][kMdfWindow];
  int32_t farNewest;
  float weights[kMdfPartitions][kMdfWindow];  // W
  float farPower[kMdfBins];                   // P
  float residualPower[kMdfBins];              // R
  float mu[kMdfBins];
  float errorSmooth[kMdfBins];  // Eh
  float echoSmooth[kMdfBins];   // Yh
  float prop[kMdfPartitions];
  float pey;  // smoothed correlations
  float pyy;
  float farSum;
  float echoSum;
  float preemph;
  float memFar;
  float memNear;
  float memOut;
  float stepGainLow;   // bins 0..4
  float stepGainHigh;  // the other bins

  // Written by the module around each call.
  float delayConfidence;
  int32_t farEndActive;        // the module's far-end level detector, this call
  int32_t farActiveNotLasted;  // 1 until far-end activity has lasted about a second
  int32_t farActiveCount;      // blocks with far-end activity, held at 101
  int32_t countdown;           // frames since the module's echo decision was last 1
  int32_t muteEnable;          // the module mutes its output while this and far activity hold

  int32_t resetRequest;  // set by the alignment; honoured at the start of the next block

  // Far-end activity of the aligned far block, written by the core's frame step.
  int32_t farActivity;
  float farSmoother;
  int32_t quietCount;
  int32_t loudCount;

  // Mean absolute levels of the last block, smoothed.
  float nearLevel;
  float echoLevel;
  float farLevel;
  float nearExcess;
  float nearExcessSmoothed;
};

// Zeroes the record and loads its start values; -1 when 2 x frameSize is not 128.
int32_t Mdf_Init(MdfState* state, int32_t frameSize, int32_t rate);
// One block: 64 near samples, 64 aligned far samples, 64 residual samples out.
void Mdf_Process(MdfState* state, const int16_t* nearBlock, const int16_t* farBlock,
                 int16_t* residual);
// Forgets the echo path (weights, spectra, step sizes); keeps the power trackers.
void Mdf_Reset(MdfState* state);
// Frees a record that came from Mdf_Create; -1 for none.
MdfState* Mdf_Create();
int32_t Mdf_Free(MdfState* state);
