// Time-scale modification of 16-bit PCM for playout: shortens a 20 ms frame (to about 75 %)
// or lengthens it (to about 150 %) by removing or repeating a stretch of similar signal, found
// by a correlation search and joined with a raised-cosine overlap-add, so that playout runs
// faster or slower without a change of pitch. A quality measure refuses changes that would be
// audible. All counts are in interleaved samples. Floats inside, saturated 16-bit out.
// A plain state record owned by one PCM buffer; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr int kTimeScaleHistorySamples = 12288;
inline constexpr int kTimeScaleMaxRate = 48000;
inline constexpr int kTimeScaleMaxWindow = 2 * kTimeScaleMaxRate / 100;

// Results of TimeScaleProcess.
inline constexpr int kTimeScaleOk = 0;
inline constexpr int kTimeScaleNoState = 1;
inline constexpr int kTimeScaleNoRate = 2;
inline constexpr int kTimeScaleBadLength = 3;
inline constexpr int kTimeScaleHistoryFull = 5;

struct time_scale_state_t {
  std::array<int16_t, kTimeScaleHistorySamples> history{};
  int historyCount = 0;
  std::array<float, kTimeScaleMaxWindow> window{};
  int rate = 0;
  int channels = 1;
  int segment = 0;   // 10 ms, the overlap length
  int frame = 0;     // 20 ms, the only accepted input length
  int minShift = 0;  // 2.5 ms
  int maxShift = 0;  // 12.5 ms
  int decimation = 1;
  int correlationStep = 1;
  int percent = 100;
  int64_t totalInput = 0;
  int64_t accumulatedDifference = 0;
  int frameCount = 0;
  float qualityThreshold = 0.0f;
  int badCount = 0;
  int goodCount = 0;
  int maxBad = 4;
  int maxGood = 4;
  int lastSyncPosition = 0;
};

// Derives lengths and window for the rate (1000..48000 Hz) and empties the history; false for
// a null state or a rate out of range.
bool TimeScaleSetRate(time_scale_state_t* s, int rate, int channels);
// The quality threshold (-2.0 to 3.1); also arms the quality adaptation.
bool TimeScaleSetQuality(time_scale_state_t* s, float threshold);
// 75 compresses, 100 keeps, 150 stretches; a change restarts the accumulated difference.
void TimeScaleSetPercent(time_scale_state_t* s, int percent);
void TimeScaleSetDecimation(time_scale_state_t* s, int decimation, int correlationStep);
// One frame of exactly s->frame samples into out (room for 1.5 frames + a segment); the output
// length is written to outLength. A result of kTimeScale*.
int TimeScaleProcess(time_scale_state_t* s, const int16_t* in, int inLength, int maxChange,
                     int16_t* out, int* outLength);
