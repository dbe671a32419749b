// The capture volume normaliser. One call handles one 20 ms frame of 16-bit PCM: it measures
// the frame's level, tracks the noise floors and the recent maximum, decides voice activity,
// keeps speech-level statistics, runs a pitch detector on an 8 kHz copy, and steers a digital
// gain towards a target loudness. It only analyses: the output frame always equals the input,
// and owners apply the reported gain with a gain stage on the next frame. The pre-processing
// node embeds two, its level controller a third, the capture devices one for their meter.
//
// Owners zero the record once, then VolNorm_ResetState, fill the configuration, and
// VolNorm_InitInternal; a format change repeats only the initialisation. Capture thread only.
#pragma once

#include <cstdint>

#include "audio/dsp/agc/gain_curve_preset.h"
#include "audio/dsp/agc/level_stats.h"
#include "audio/dsp/agc/pitch_path.h"
#include "audio/dsp/detect/filter.h"
#include "audio/dsp/detect/level_trackers.h"
#include "audio/dsp/detect/voicing_tracker.h"
#include "audio/dsp/dynamics/level_detector.h"

// The parameter record of a frame (floats).
struct VolNormParams {
  float gainStep;  // dB, written by the normaliser
  float reserved[4];
  float inputLevel;      // dB: the level the gain stage measured
  float referenceLevel;  // dB; above 0 means "use the normaliser's own peak floor"
};

struct VolNormTuning {
  float upperLevel;    // -4.2 dB
  float raiseCeiling;  // -9 dB
  float raiseStep;     // U, dB
  float lowerStep;     // D, dB
  float raiseThreshold;
  int32_t lowerThreshold;
  float releaseMs;  // of the level detector
};

struct VolNormConfig {
  int32_t channels;  // 1 or 2
  int32_t sampleRate;
  float levelOffsetDb;
  float maxGainDb;
  float startGainDb;
  float initialGainDb;
  float deviceLimits[4];
  int32_t controlFlags;  // 0: the output frame equals the input
  int32_t mode;          // kGainModeDigital (-5) or kGainModeAnalysis (0)
  int32_t kind;
  int32_t gainStageSwitch;
};

struct VolNormState {
  NormaliserPreset gain;
  LevelDetector detector;  // release 300 ms
  LevelStats stats;        // without DC removal
  PitchPath pitchPath;
  VoicingTracker pitchTrack;
  int32_t speechHoldMs;
  int32_t pitchHoldMs;
  int32_t lastLag;
  Filter preFilter;
  // Trackers.
  LevelTracker meanFloor;  // of the frame's mean level, 120 frames
  LevelTracker peakFloor;  // of the frame's peak, 100 frames
  LevelTracker recentMax;  // of the capped mean level, 210 frames
  int32_t vadHeld;         // 1 at reset
  int32_t vadHangover;     // 11 at reset
  // Frame results.
  float meanLevel;  // -95 at reset
  float peakLevel;  // -95 at reset
  float speechLevel;
  // Decision state.
  int32_t msCounter;  // +20 a frame, held at 15000
  int32_t startupHoldMs;
  int32_t raiseAccumulator;
  int32_t lowerCounter;
  int32_t updateHoldMs;
  int32_t raiseCount;  // 0..5
  int32_t firstDecisionDone;
  float g;  // the current linear gain
  VolNormTuning tuning;
  VolNormConfig config;
};

// Loads the reset values and clears trackers, statistics and the pitch history.
void VolNorm_ResetState(VolNormState* state);
// Loads the tuning for the gain-mode word and the rate.
void VolNorm_ApplyTuning(VolNormState* state);
// Prepares the state for its configured rate and channels; returns the statistics' frame
// length.
int32_t VolNorm_InitInternal(VolNormState* state);
// Analyses one frame (n interleaved samples) and updates the gain; out receives a copy of in.
void VolNorm_ProcessFrame(VolNormState* state, const int16_t* in, int32_t n, int16_t* out,
                          VolNormParams* params, GainResult* result);
// Feeds the frame's peak level (dB, from -140) to the peak floor; the owner reads
// state->peakFloor.value.
void VolNorm_MeasurePeak(VolNormState* state, const int16_t* samples, int32_t n);
