// The 8 kHz analysis path of the capture detectors: one channel of each frame, resampled to
// 8000 Hz and cut into the pitch detector's 20 ms frames. Its owner zeroes it once, sets it up
// for the capture rate and resets it; the capture thread alone runs it.
#pragma once

#include <cstdint>

#include "audio/dsp/detect/pitch_detector.h"
#include "audio/dsp/resample/rational_resampler.h"

struct PitchPath {
  RationalResampler resampler;
  int16_t input[3 * kPitchFrameSamples];  // 8 kHz samples not yet analysed
  int32_t inputCount;
  int32_t rate;  // of the frames taken in
  PitchDetector pitch;
};

// Sets the path up for frames at `rate`: the resampler to 8000 Hz mono (interpolating at
// 44100 Hz; at other rates its mode stays as it was) and the detector with its thresholds.
void PitchPath_Init(PitchPath* path, int32_t rate);
// Drops the samples not yet analysed and clears the detector's history.
void PitchPath_Reset(PitchPath* path);
// Takes one channel of a frame (`m` samples); the pitch lag of the next 20 ms at 8 kHz
// (0 for none, or while not 20 ms have gathered). The detector keeps the frame's strength.
int32_t PitchPath_Process(PitchPath* path, const int16_t* channel, int32_t m);
