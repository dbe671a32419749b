// The dynamic range controller: the engine's one gain-and-limit stage for 16-bit PCM.
// One record serves four roles: a digital gain stage (one input, a linear gain, then a hard
// limit at -3.5 dBFS), a two-input mixing limiter (inputs summed with a gain each, then
// compressed), a compressor for captured voice (levels handed back, no look-ahead), and a plain
// multiply. C style: the owner keeps the record, calls these on its own processing thread, and
// nothing here locks, logs or allocates.
#pragma once

#include <cstdint>

#include "audio/dsp/dynamics/level_detector.h"

// The largest block a wrapper accepts: 20 ms of stereo at 192000 Hz.
constexpr int32_t kDrcMaxSamples = 7680;
// Frames the gain computer handles at once; longer blocks are split.
constexpr int32_t kDrcMaxFrames = 3840;
constexpr int32_t kDrcMaxKnees = 8;
constexpr int32_t kDrcMaxInputs = 40;
constexpr int32_t kDrcDelayCapacity = 40;
// Linear gains from this value on are refused.
constexpr float kDrcGainLimit = 80.0f;

// Which intermediate gain array the gain computer copies to the caller's export buffer.
enum DrcExportMode : int32_t {
  kDrcExportNone = 0,
  kDrcExportStaticDb = 1,
  kDrcExportTargetGain = 2,
  kDrcExportSmoothedGain = 3,
};

// Level modes: normal (look-ahead delay, levels kept inside), or the caller receives one level
// per frame and no look-ahead delay is applied.
constexpr int32_t kDrcLevelModeNormal = 0;
constexpr int32_t kDrcLevelModeExternal = -1;

struct DrcKnee {
  float input;   // dBFS
  float output;  // dBFS
};

struct DrcState {
  float smoothedGain;    // linear, the last smoothed gain; 1.0 at construction
  float lastTargetGain;  // linear, the last unsmoothed gain; 1.0 at construction
  float kneeX[kDrcMaxKnees];
  float segSlope[kDrcMaxKnees + 1];   // per segment: output slope minus 1
  float segOffset[kDrcMaxKnees + 1];  // per segment: gain in dB at 0 dBFS input
  float fullScaleInput;               // input level whose output reaches 0 dBFS, or -1
  int32_t segKneeCount;
  float attackMix, attackCoef, releaseMix, releaseCoef;
  int32_t curveBypass;  // 1 = the gain computer only saturates
  int32_t exportMode;   // DrcExportMode
  int32_t curveChannels;
  float lowSlope;  // output slope below the lowest knee
  float topLevel;  // output level in dBFS for an input at 0 dBFS
  DrcKnee knee[kDrcMaxKnees];
  int32_t kneeCount;
  int32_t curveRate;
  float attackMs, releaseMs;
  int32_t clampFullScale;  // 1 = frames above fullScaleInput are pinned to 0 dBFS
  LevelDetector detector;
  int32_t delayLine[kDrcDelayCapacity];  // look-ahead history
  int32_t delayLength;                   // samples: delayChannels x delayFrames
  int32_t delayFrames;
  int32_t delayChannels, delayRate;
  int32_t channels, sampleRate;
  int32_t saturateOnly;  // 1 = after mixing the inputs only saturate to 16 bits
  int32_t inputCount;    // 1 or 2
  float inputGain[kDrcMaxInputs];
  int32_t levelMode;  // kDrcLevelModeNormal or kDrcLevelModeExternal
  int32_t preset;     // curve preset number
};

// Zeroes a record and gives it the values of construction: gains 1.0, detector level
// -150 dB, empty delay line.
void Drc_ClearState(DrcState* state);

// Gain stage with the hard limit (preset 3). -1, nothing changed, for a gain of 80 or more.
int32_t Drc_InitGain(DrcState* state, int32_t sampleRate, int32_t channels, float gain);
// Two-input mixing limiter: preset 1, or 2 when a gain is above 1. -1 for an unknown rate.
int32_t Drc_InitLimiter(DrcState* state, int32_t sampleRate, int32_t channels, int32_t unused,
                        const float gains[2]);
// Rebuild for the configuration with the curve of loader A, and reset the look-ahead.
void Drc_Reset(DrcState* state);
// Rebuild with the voice curve of loader B; the look-ahead fields stay as they are.
void Drc_ResetVoice(DrcState* state);
void Drc_SetCurvePresetA(DrcState* state);
void Drc_SetCurvePresetB(DrcState* state);
// Derives the segments, the full-scale input and the smoothing coefficients.
void Drc_BuildGainCurve(DrcState* state);

// Processes n interleaved samples of inputCount inputs into output (which may be the first
// input). `levels` receives one level per frame in the external level mode, else the array
// chosen by exportMode; it may be null.
void Drc_Process(DrcState* state, const int16_t* const* inputs, int32_t n, int16_t* output,
                 float* levels);
// Drc_Process without the look-ahead delay and without a caller buffer.
void Drc_ProcessNoDelay(DrcState* state, const int16_t* const* inputs, int32_t n, int16_t* output);

// The gain computer over 32-bit mixed samples with one level per frame.
void Drc_ApplyGain(DrcState* state, const int32_t* samples, const float* levels, int32_t n,
                   int16_t* output, float* exportBuffer);
// The same over 16-bit samples, without the full-scale pin (the volume normaliser's).
void Drc_ApplyGain16(DrcState* state, const int16_t* samples, const float* levels, int32_t n,
                     int16_t* output, float* exportBuffer);
// The static gain in dB for one level.
float Drc_CurveGain(float level, const float* segSlope, const float* segOffset, int32_t kneeCount,
                    const float* kneeX);
// Delays the signal by delayLength samples (output may equal input).
void Drc_LookAheadDelay(DrcState* state, const int32_t* input, int32_t n, int32_t* output);
