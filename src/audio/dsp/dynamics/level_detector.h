// The shared peak follower of the dynamics code: per frame a level in dBFS that rises at once
// to the frame's peak and falls linearly in dB (80 dB in releaseMs) while the signal is lower.
// Embedded in the range controller, the volume normaliser, the level statistics and the
// echo canceller's fingerprinters; used on its owner's thread.
#pragma once

#include <cstdint>

// Entry i is 20 log10(i / 32768) for i = 0..32768 (entry 0 is minus infinity). Computed once
// per process, safely when several threads ask for it first at the same time.
const float* LevelDbTable();
constexpr int32_t kLevelDbTableSize = 32769;

struct LevelDetector {
  float level;       // the current peak level in dBFS; owners start it at -150
  float decay;       // fall of the held peak per frame, dB
  int32_t channels;  // 1 or 2; anything else makes the process functions do nothing
  int32_t sampleRate;
  float factor;     // a weight some owners keep here; no operation reads it
  float releaseMs;  // the time in which the held peak falls by 80 dB
};

// decay = 80000 / (sampleRate x releaseMs), from the fields already set.
void LevelDetector_Init(LevelDetector* detector);
// Sets level, channels, rate, factor and release, then as above.
void LevelDetector_Init(LevelDetector* detector, float initialLevelDb, int32_t channels,
                        int32_t sampleRate, float factor, float releaseMs);

// One level per frame (n / 2 for stereo, from the louder channel) into `levels`.
void LevelDetector_Process(LevelDetector* detector, const int16_t* samples, int32_t n,
                           float* levels);
// The same for 32-bit samples, which may exceed full scale.
void LevelDetector_Process32(LevelDetector* detector, const int32_t* samples, int32_t n,
                             float* levels);
// Runs the detector over a block and returns the mean of its levels (0 without frames).
float LevelDetector_FrameMean(LevelDetector* detector, const int16_t* samples, int32_t n);
// Runs the detector over a block and returns its highest level (the detector's level without
// frames).
float LevelDetector_FrameMax(LevelDetector* detector, const int16_t* samples, int32_t n);
// dBFS of a magnitude: the table below 32769, else 20 log10(m / 32768).
float LevelDetector_ToDb(int64_t magnitude);
