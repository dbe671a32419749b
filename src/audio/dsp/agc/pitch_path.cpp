/*
 * Queues one channel at 8 kHz and gives the pitch detector one frame per call at most.
 * PitchPath_Init fixes the rate that PitchPath_Process goes by, but leaves the queue alone;
 * PitchPath_Reset empties it.
 */
#include "audio/dsp/agc/pitch_path.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "audio/dsp/agc/level_stats.h"

namespace {

constexpr int32_t kAnalysisRateHz = 8000;
constexpr int32_t kAnalysisOrder = 10;
constexpr int32_t kInterpolatingMode = 2;
constexpr float kPitchEnergyThresholdDb = 35.0f;
constexpr float kPitchStrengthThreshold = 1.0f;

// Appends 8 kHz samples to the input; whatever does not fit after the newest samples is the
// oldest, and is dropped.
void Append(PitchPath* p, const int16_t* low, int32_t count) {
  if (count <= 0) return;
  const int32_t capacity = static_cast<int32_t>(std::size(p->input));
  if (count >= capacity) {
    std::memcpy(p->input, low + count - capacity, sizeof p->input);
    p->inputCount = capacity;
    return;
  }
  // With 160-sample pitch frames the capacity is 480: if 400 are queued and 160 arrive, 320 are
  // kept and the oldest 80 go. The kept ones must move to the front before the new ones are copied
  // in behind them.
  const int32_t keep = std::min(p->inputCount, capacity - count);
  std::memmove(p->input, p->input + p->inputCount - keep, sizeof(int16_t) * keep);
  std::memcpy(p->input + keep, low, sizeof(int16_t) * count);
  p->inputCount = keep + count;
}

}  // namespace

void PitchPath_Init(PitchPath* p, int32_t rate) {
  p->rate = rate;
  RationalResampler& rr = p->resampler;
  rr.inRate = rate;
  rr.outRate = kAnalysisRateHz;
  rr.channels = 1;
  rr.order = kAnalysisOrder;
  rr.plainDecimation = 0;
  if (rate == 44100) rr.mode = kInterpolatingMode;
  // The call gets nothing but the record, so the rates, channels and order have to be in it by
  // now.
  RationalResampler_Init(&rr);
  p->pitch.energyThresholdDb = kPitchEnergyThresholdDb;
  p->pitch.strengthThreshold = kPitchStrengthThreshold;
  PitchDetector_Init(&p->pitch);
}

void PitchPath_Reset(PitchPath* p) {
  // A zero count is enough, since the next append then writes from the start of the buffer.
  p->inputCount = 0;
  PitchDetector_Reset(&p->pitch);
}

int32_t PitchPath_Process(PitchPath* p, const int16_t* channel, int32_t m) {
  constexpr int32_t kLowCapacity = kCaptureMaxFrameSamples;
  int16_t low[kLowCapacity];
  // Input already at 8000 Hz skips the resampler. A rate of 0, as in a zeroed path not yet set up,
  // takes in nothing.
  if (p->rate == kAnalysisRateHz) {
    Append(p, channel, std::clamp(m, 0, kLowCapacity));
  } else if (p->rate > 0) {
    // Below 8000 Hz the path upsamples: feed it in pieces whose output fits the work area
    // (a piece of n samples gives at most n x 8000 / rate + 1).
    const int64_t fits = static_cast<int64_t>(kLowCapacity - 2) * p->rate / kAnalysisRateHz;
    // At 4000 Hz a piece is 3839 samples and gives at most 7679, within the 7680 of the work area.
    // At 48000 Hz the upper bound of 7680 applies.
    const int32_t piece = static_cast<int32_t>(std::clamp<int64_t>(fits, 1, kLowCapacity));
    for (int32_t pos = 0; pos < m; pos += piece) {
      int32_t count = 0;
      RationalResampler_Process(&p->resampler, channel + pos, std::min(piece, m - pos), low,
                                &count);
      Append(p, low, count);
    }
  }
  // A return of 0 here looks the same to the caller as a frame without pitch.
  if (p->inputCount < kPitchFrameSamples) return 0;
  const int32_t lag = PitchDetector_Process(&p->pitch, p->input);
  // The count is lowered first so that only the remaining samples move down. Those beyond one
  // frame wait for a later call.
  p->inputCount -= kPitchFrameSamples;
  std::memmove(p->input, p->input + kPitchFrameSamples, sizeof(int16_t) * p->inputCount);
  return lag;
}
