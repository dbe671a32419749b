/*
 * Turns a stream of per-frame pitch lags into a voiced rate over a sliding window. Each update
 * shifts the lag into a short history, judges the entry that lies lookAhead frames back, adds the
 * verdict to a ring with a running sum, and reports the rate once the voiced run is long enough. A
 * tracker needs VoicingTracker_Init first and then one update per frame.
 */
#include "audio/dsp/detect/voicing_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kWeightScale = 10000.0f;

float Update(VoicingTracker* t, int32_t lag, float weight, bool weighted) {
  std::memmove(t->lags, t->lags + 1, sizeof(int32_t) * (kVoicingLags - 1));
  std::memmove(t->weights, t->weights + 1, sizeof(float) * (kVoicingLags - 1));
  t->lags[kVoicingLags - 1] = lag;
  t->weights[kVoicingLags - 1] = weight;

  const int32_t ahead = std::clamp(t->lookAhead, 0, kVoicingLags - 1);
  const int32_t p = kVoicingLags - 1 - ahead;
  const int32_t back = std::clamp(t->lookBack, 0, p);
  // A reference, so that a jump erases the lag in the history itself. With look-ahead 1 and bounds
  // of 10, the lags 40, 40, 80, 80 lose the second 40; the first 80 then follows a gap and is
  // accepted as a new start.
  int32_t& current = t->lags[p];
  const int32_t previous = p > 0 ? t->lags[p - 1] : 0;
  const int32_t next = p + 1 < kVoicingLags ? t->lags[p + 1] : 0;
  if (current != 0 && previous != 0 && next != 0) {
    const bool jumpFromPrevious =
        current - previous > t->maxRiseFromPrevious || previous - current > t->maxFallFromPrevious;
    const bool jumpToNext = next - current > t->maxRiseToNext || current - next > t->maxFallToNext;
    if ((jumpFromPrevious && !t->hold) || jumpToNext) {
      current = 0;
      t->hold = 1;
    }
  } else {
    t->hold = 0;
  }
  bool voiced = current != 0;
  for (int32_t k = p - back; k <= p + ahead && voiced; ++k) voiced = t->lags[k] != 0;

  const int32_t w = std::clamp(t->window, 1, kVoicingMaxWindow);
  // Weights are summed as integers in steps of 1/10000, so adding and later subtracting an entry
  // cancels exactly and the running sum cannot drift.
  const int32_t value =
      voiced ? (weighted ? static_cast<int32_t>(std::floor(t->weights[p] * kWeightScale)) : 1) : 0;
  t->sum += value - t->ring[t->ringPos];
  t->ring[t->ringPos] = value;
  t->ringPos = (t->ringPos + 1) % w;
  t->consecutive = voiced ? t->consecutive + 1 : 0;
  // The run must exceed minConsecutive: with 4, the fifth voiced frame is the first reported. The
  // ring and sum are updated before this exit, so they also cover unreported frames.
  if (t->consecutive <= t->minConsecutive) {
    t->rate = 0.0f;
    return 0.0f;
  }
  float rate = static_cast<float>(t->sum) / static_cast<float>(w);
  if (weighted) rate /= kWeightScale;
  t->rate = rate;
  t->frames += 1;
  t->rateMean += (rate - t->rateMean) / static_cast<float>(t->frames);
  return rate;
}

}  // namespace

void VoicingTracker_Init(VoicingTracker* t, int32_t lookBack, int32_t lookAhead, int32_t window,
                         int32_t minConsecutive, int32_t maxRiseFromPrevious,
                         int32_t maxFallFromPrevious, int32_t maxRiseToNext,
                         int32_t maxFallToNext) {
  std::memset(t, 0, sizeof(*t));
  t->lookBack = lookBack;
  t->lookAhead = lookAhead;
  t->window = std::clamp(window, 1, kVoicingMaxWindow);
  t->minConsecutive = minConsecutive;
  t->maxRiseFromPrevious = maxRiseFromPrevious;
  t->maxFallFromPrevious = maxFallFromPrevious;
  t->maxRiseToNext = maxRiseToNext;
  t->maxFallToNext = maxFallToNext;
}

float VoicingTracker_Update(VoicingTracker* t, int32_t lag) { return Update(t, lag, 1.0f, false); }

// Use one update kind per tracker: both share the ring, where a voiced frame counts 1 in the plain
// form and weight x 10000 here.
float VoicingTracker_UpdateWeighted(VoicingTracker* t, int32_t lag, float weight) {
  return Update(t, lag, weight, true);
}
