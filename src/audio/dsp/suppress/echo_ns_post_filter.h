// The spectral echo and noise post-filter that follows the linear echo canceller on every
// 20 ms capture frame. In a windowed FFT with overlap-add it estimates the stationary noise
// (minimum statistics with optimal smoothing, after Martin) and the echo the canceller left
// (from the canceller's own echo estimate), computes gains on 24 overlapping bands with an
// optimally-modified log-spectral-amplitude estimator whose interference is noise plus residual
// echo, clamps gains where echo dominates, adds comfort noise where it suppressed echo, and
// reports whether echo is present. With a suppressor mode above 0 it also drives the recurrent
// noise suppressor (rnn_denoise.h) and takes its gains into account.
//
// The echo-canceller module owns one record, sets it up with PostFilter_Init for its processing
// rate and writes the per-frame inputs (PostFilterInputs) before each PostFilter_Process. Not
// thread-safe; processing allocates nothing.
#pragma once

#include <cstdint>

#include "audio/dsp/kernels/fft.h"

struct RnnDenoiseState;

constexpr int32_t kPostFilterBands = 24;
constexpr int32_t kPostFilterMaxFft = 1024;
constexpr int32_t kPostFilterMaxBins = kPostFilterMaxFft / 2 + 1;
constexpr int32_t kPostFilterMaxPairs = kPostFilterMaxBins / 2 + 1;
constexpr int32_t kPostFilterSubWindows = 8;
constexpr int32_t kPostFilterRnnBins = 161;
constexpr int32_t kPostFilterMaxFrame = 960;

// What the module tells the post-filter before each frame.
struct PostFilterInputs {
  int32_t nsOn;               // noise suppression on
  int32_t farActive;          // far-end activity
  int32_t heldDecision;       // the module's echo decision, held
  int32_t decisionCountdown;  // 20 frames after the decision was last 1, counting down
  int32_t slowDecision;       // the same decision, held longer
  float cancellerActivity;    // the largest delay confidence of the frame
  int32_t strongSuppression;
  int32_t bypassed;  // the linear canceller did not run
};

struct EchoNsPostFilter {
  // Configuration for the rate.
  int32_t rate;
  int32_t frameLength;
  int32_t fftSize;  // N
  int32_t bins;     // N / 2 + 1
  int32_t ramp;     // M
  int32_t pairs;
  int32_t pairBand[kPostFilterMaxPairs];
  float pairWeight[kPostFilterMaxPairs];
  int32_t b100, b150, b500, b1000, b1400, b1500, b3000, b4000, b5000, b7000, b8000, b9000;
  int32_t phaseStep;
  float window[kPostFilterMaxFft];
  RdftSetup rdft;

  // Framing.
  int32_t frameCounter;
  float nearBlock[kPostFilterMaxFft];
  float echoBlock[kPostFilterMaxFft];
  float clipBlock[kPostFilterMaxFft];
  float rectBlock[kPostFilterMaxFft];
  float overlap[kPostFilterMaxFft];

  // Echo level.
  float nearEnergy;
  float micEnergy;
  float erle;
  float erleSmoothed;
  int32_t echoFlag;

  // Noise estimator.
  float smoothedPower[kPostFilterMaxBins];  // S
  float freqSmoothed[kPostFilterMaxBins];   // Pf
  float minRatio[kPostFilterMaxBins];       // S / Nmin
  float subMinimum[kPostFilterSubWindows][kPostFilterMaxBins];
  float minimum[kPostFilterMaxBins];  // Nmin
  uint8_t localMin[kPostFilterMaxBins];
  uint8_t minMark[kPostFilterMaxBins];
  float noise[kPostFilterMaxBins];
  float alphaMax;
  float alphaC;
  int32_t subWindowLength;  // D
  int32_t subFrameCount;
  int32_t subIndex;
  int32_t startupCount;
  int32_t estimatorRunning;
  float noiseFactor;
  float presenceThreshold;

  // Long-term floors.
  float floorA[kPostFilterMaxBins];
  float floorB[kPostFilterMaxBins];
  int32_t periodCounter;

  // Residual echo.
  float echoSmoothed[kPostFilterMaxBins];
  float residualSmoothed[kPostFilterMaxBins];
  float inputSmoothed[kPostFilterMaxBins];
  float sumInput;
  float sumResidual;
  float sumNoise;
  int32_t resetCountdown;  // frames after a reset of the canceller's filter

  // Gains.
  float cleanPower[kPostFilterBands];
  float xiSmoothed[kPostFilterBands];
  float absenceSmoothed[kPostFilterBands];
  float presence[kPostFilterBands];
  float floorGains[kPostFilterMaxBins];
  float levelThreshold;
  float lowTracker;
  float midMean;
  float inputTracker;
  float cleanSum;
  int32_t nearHeld;
  int32_t nearCounter;
  int32_t farQuietFrames;
  int32_t suppressionState;
  int32_t pimpleHeld;
  int32_t pimpleCounter;
  float nearWeight;

  // Recurrent suppressor.
  int32_t rnnMode;
  RnnDenoiseState* rnn;
  int16_t rnnBuffer[320];
  float rnnGains[kPostFilterRnnBins];
  uint32_t seed;  // 31-bit generator of the dither and the comfort noise

  // Levels.
  int32_t nsLevel;
  float gainFloorDb;
  float gainFloor;       // linear, written by the module
  float savedGainFloor;  // the floor in force before the middleware floor replaced it
  int32_t suppressionMode;
  float middlewareFloorDb;
  int32_t enablePimpleReduce;

  PostFilterInputs in;
};

// Clears the record (an existing suppressor state is kept) and sets it up for the rate: 0, or
// -1 for a rate outside 8000, 16000, 24000, 32000, 44100, 48000.
int32_t PostFilter_Init(EchoNsPostFilter* filter, int32_t rate);
// One frame: near is the canceller output, echo its echo estimate or null, out may be near.
// -1 when the transform set-up does not match the frame layout.
int32_t PostFilter_Process(EchoNsPostFilter* filter, const int16_t* near, const int16_t* echo,
                           int16_t* out, int32_t count);
// Frees the suppressor state (the record itself belongs to its owner).
void PostFilter_Free(EchoNsPostFilter* filter);
// Noise-suppression level -2..3 (clamped): gain floor, noise estimator window, factor and
// presence threshold. An unchanged level changes nothing.
int32_t PostFilter_SetNsLevel(EchoNsPostFilter* filter, int32_t level);
// The canceller reset its adaptive filter: trust the residual-echo cap for 50 frames.
void PostFilter_NoteFilterReset(EchoNsPostFilter* filter);
// Stores -|dB| clamped to -70..-20; -1 without a filter.
int32_t PostFilter_SetFloor(EchoNsPostFilter* filter, float db);
