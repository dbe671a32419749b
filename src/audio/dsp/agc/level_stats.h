// Speech-level statistics of the capture path: a level histogram fed only with frames that a
// level-based voice decision accepts. The capture normaliser keeps one (without DC removal),
// the voice detector another (with it); the pre-processing node reports from them.
#pragma once

#include <cstdint>

#include "audio/dsp/detect/dc_remover.h"
#include "audio/dsp/detect/level_trackers.h"
#include "audio/dsp/dynamics/level_detector.h"
#include "audio/dsp/dynamics/level_histogram.h"

// The largest frame the capture analysis takes: 20 ms of stereo at 192000 Hz.
constexpr int32_t kCaptureMaxFrameSamples = 7680;

// A level detector with a basic voice decision and the floor of frame peaks.
struct LevelVadCore {
  LevelDetector detector;  // release 300 ms
  int32_t held;            // 1 at reset
  int32_t hangover;        // 11 at reset
  LevelTracker floor;      // 100-frame window
  float peak;
  float mean;
};

struct LevelStats {
  LevelHistogram histogram;  // window length 3
  LevelDetector detector;    // release 100 ms
  LevelVadCore core;
  int32_t frameLength;  // 20 ms of samples
  int32_t channels;
  int32_t sampleRate;
  int32_t dcRemoval;
  DcRemover dc;
};

// Resets the histogram, both detectors and the voice core for the stored rate and channels;
// returns the frame length.
int32_t LevelStats_Init(LevelStats* stats);
// Adds a frame: with DC removal its DC-free copy is measured (the caller's frame is not
// changed); the histogram takes the frame only when the core judges it voice.
void LevelStats_Process(LevelStats* stats, const int16_t* samples, int32_t n);
// The same, leaving the measured frame (DC-free with DC removal) in `measured` (n samples).
void LevelStats_ProcessInto(LevelStats* stats, const int16_t* samples, int32_t n,
                            int16_t* measured);
// The basic voice decision of the core over a frame: 1 voice, 0 not (also for other channel
// counts).
int32_t VoiceDetector_LevelVad(LevelVadCore* core, int32_t channels, const int16_t* samples,
                               int32_t n);
// Splits per-frame levels into the two half means, their mean and the peak (from -140 dB).
void FrameLevels(const float* levels, int32_t m, float* mean1, float* mean2, float* mean,
                 float* peak);
