/*
 * Finds how many blocks the near end lags the far end by counting mismatched bits between
 * one-bit-per-band spectra. DelayEst_MagnitudeSpectrum turns a window into magnitudes and a scale
 * q, and both go to DelayEst_BinarySpectrum with the running mean of that end; the far and near
 * words then feed BinaryDelayEst_Process. That call shifts the far history by one place, so it has
 * to run once per block, in order. The smoothed mismatch per delay and a histogram of past winners
 * carry over between calls and together decide when the delay moves.
 */
#include "audio/dsp/echo/delay_estimator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/dsp/kernels/fft.h"
#include "audio/dsp/kernels/framer.h"
#include "platform/object/object.h"

namespace {

// Mean bit counts are Q9: 20 << 9 stands for 20 wrong bits of 32, and kProbabilityStart equals 32
// << 9, a complete mismatch.
constexpr int32_t kMeanStartQ9 = 20 << 9;
constexpr int32_t kProbabilityStart = 16384;
constexpr int32_t kProbabilityFloor = 8704;
constexpr int32_t kProbabilityValley = 2816;
constexpr int32_t kValidValley = 1024;
constexpr float kHistogramCap = 3000.0f;
constexpr float kLastHistogramCap = 250.0f;
constexpr float kMinHistogramThreshold = 1.5f;
constexpr int32_t kMinRequiredHits = 10;
constexpr float kFractionSlope = 0.05f;
constexpr float kMinFractionNonCausal = 0.25f;
constexpr float kQ14 = 1.0f / 16384.0f;

constexpr int16_t kSqrtHann[65] = {
    0,     399,   798,   1196,  1594,  1990,  2386,  2780,  3172,  3562,  3951,  4337,  4720,
    5101,  5478,  5853,  6224,  6591,  6954,  7313,  7668,  8019,  8364,  8705,  9040,  9370,
    9695,  10013, 10326, 10633, 10933, 11227, 11514, 11795, 12068, 12335, 12594, 12845, 13089,
    13325, 13553, 13773, 13985, 14189, 14384, 14571, 14749, 14918, 15079, 15231, 15373, 15506,
    15631, 15746, 15851, 15947, 16034, 16111, 16179, 16237, 16286, 16325, 16354, 16373, 16384};

// Moves `mean` by diff >> shift, the shift acting on the magnitude (towards zero).
int32_t ShiftTowardsZero(int32_t diff, int32_t shift) {
  // A plain right shift rounds negatives downwards, so -1 >> 4 stays -1 and would keep pulling a
  // mean down; here -1 gives 0 and -20 gives -1.
  return diff < 0 ? -((-diff) >> shift) : diff >> shift;
}

// Left shifts that normalise a non-negative 16-bit value (its redundant sign bits); 0 for 0.
int32_t NormShift16(int32_t m) {
  // Zero never reaches 0x4000 however far it is shifted, so it must leave before the loop. For
  // 1000 the loop ends at q = 5: 1000 << 4 is 16000, 1000 << 5 is 32000.
  if (m == 0) return 0;
  int32_t q = 0;
  while ((m << q) < 0x4000) ++q;
  return q;
}

// Undoes the scale of one block so that magnitudes with different q compare directly: 8000 at q =
// 3 and 1000 at q = 0 both become 32768000.
int32_t ShiftedQ15(uint16_t s, int32_t q) {
  const int64_t v = static_cast<int64_t>(s) << (15 - q);
  return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
}

// Rewards the winning delay by the valley depth and drains the bins away from it, so old winners
// fade. The last accepted delay and its neighbours drain by a smaller amount at first, the
// candidate's lead over that delay. This grace ends at the 10th hit in a row for a shorter
// candidate and at the 1000th otherwise.
void UpdateHistogram(BinaryDelayEst* e, int32_t candidate, int32_t valley, int32_t best) {
  const int32_t hitsLimit = candidate < e->lastDelay ? 10 : 1000;
  const float v = valley * kQ14;
  if (candidate != e->lastCandidate) {
    e->candidateHits = 0;
    e->lastCandidate = candidate;
  }
  ++e->candidateHits;
  e->histogram[candidate] = std::min(e->histogram[candidate] + v, kHistogramCap);
  float decrease = v;
  if (e->candidateHits < hitsLimit) {
    decrease = (e->meanBitCounts[e->compareDelay] - best) * kQ14;
  }
  for (int32_t i = 0; i < e->historySize; ++i) {
    // Where the two ranges overlap, the last-delay range wins and the bin drains by `decrease`;
    // the candidate's own bin is exempt.
    const bool inLast = i >= e->lastDelay - 2 && i <= e->lastDelay + 1 && i != candidate;
    const bool inCandidate = i >= candidate - 2 && i <= candidate + 1;
    if (inLast) {
      e->histogram[i] -= decrease;
    } else if (!inCandidate) {
      e->histogram[i] -= v;
    }
    if (e->histogram[i] < 0.0f) e->histogram[i] = 0.0f;
  }
}

// Asks for enough histogram weight relative to the compared delay. With an allowed offset of 0, a
// candidate 5 blocks longer needs 0.75 of that bin, 10 or more longer needs 0.5, 5 shorter needs
// 0.5, and 15 or more shorter needs all of it. At least 11 hits in a row are required too.
bool HistogramValid(const BinaryDelayEst* e, int32_t candidate) {
  const int32_t d = candidate - e->lastDelay;
  float fraction = 1.0f;
  if (d > e->allowedOffset) {
    fraction = std::max(0.5f, 1.0f - kFractionSlope * (d - e->allowedOffset));
  } else if (d < 0) {
    fraction = std::min(1.0f, kMinFractionNonCausal - kFractionSlope * d);
  }
  const float threshold =
      std::max(kMinHistogramThreshold, e->histogram[e->compareDelay] * fraction);
  return e->histogram[candidate] >= threshold && e->candidateHits > kMinRequiredHits;
}

}  // namespace

DelayEst* DelayEst_Create(int32_t history) {
  if (history < 2 || history > kDelayHistory) return nullptr;
  auto* e = static_cast<DelayEst*>(VyraAlloc(sizeof(DelayEst)));
  if (!e) return nullptr;
  std::memset(e, 0, sizeof(DelayEst));
  e->spectrumSize = kDelaySpectrumSize;
  // Has to precede DelayEst_Init, because BinaryDelayEst_Init reads this length back before it
  // wipes the record.
  e->binary.historySize = history;
  DelayEst_Init(e, 16000);
  return e;
}

void DelayEst_Free(DelayEst* e) { VyraFree(e); }

void DelayEst_Init(DelayEst* e, int32_t rate) {
  std::memset(e->meanFar, 0, sizeof(e->meanFar));
  std::memset(e->meanNear, 0, sizeof(e->meanNear));
  e->farStarted = e->nearStarted = 0;
  e->firstBand = rate == 8000 ? 12 : 8;
  // Gives 32 bands, one for each bit of the binary spectrum word.
  e->lastBand = e->firstBand + 31;
  BinaryDelayEst_Init(&e->binary);
}

void BinaryDelayEst_Init(BinaryDelayEst* e) {
  const int32_t h = e->historySize;
  std::memset(e, 0, sizeof(BinaryDelayEst));
  e->historySize = h;
  for (int32_t i = 0; i < h; ++i) e->meanBitCounts[i] = kMeanStartQ9;
  e->minimumProbability = kProbabilityStart;
  e->lastDelayProbability = kProbabilityStart;
  e->lastDelay = -2;
  e->robustValidation = 1;
  e->lastCandidate = -2;
  // Index h is the spare place behind the history. Its mean and histogram are 0, so until a delay
  // is accepted the histogram threshold is just kMinHistogramThreshold.
  e->compareDelay = h;
}

// Leaves the far history, the histogram and the last delay alone, so the old delay is still
// reported while the means rebuild.
void BinaryDelayEst_ResetStatistics(BinaryDelayEst* e) {
  for (int32_t i = 0; i < e->historySize; ++i) e->meanBitCounts[i] = kMeanStartQ9;
  e->minimumProbability = kProbabilityStart;
}

int32_t BinaryDelayEst_Process(BinaryDelayEst* e, uint32_t binaryFar, uint32_t binaryNear) {
  const int32_t h = e->historySize;
  std::memmove(e->farHistory + 1, e->farHistory, sizeof(uint32_t) * (h - 1));
  std::memmove(e->farBitCounts + 1, e->farBitCounts, sizeof(int32_t) * (h - 1));
  e->farHistory[0] = binaryFar;
  e->farBitCounts[0] = DelayEst_PopCount(binaryFar);
  e->nearHistory = binaryNear;

  for (int32_t i = 0; i < h; ++i)
    e->bitCounts[i] = DelayEst_PopCount(binaryNear ^ e->farHistory[i]);
  bool updated = false;
  for (int32_t i = 0; i < h; ++i) {
    const int32_t c = e->farBitCounts[i];
    // A far block without set bits tells nothing about the echo, so its delay keeps its old mean.
    if (c <= 0) continue;
    // Far blocks with more set bits move the mean faster: 1 bit gives a shift of 13, 16 bits give
    // 10 and 32 bits give 7.
    const int32_t shift = 13 - ((3 * c) >> 4);
    e->meanBitCounts[i] += ShiftTowardsZero((e->bitCounts[i] << 9) - e->meanBitCounts[i], shift);
    updated = true;
  }

  int32_t best = kProbabilityStart, worst = 0, candidate = -1;
  for (int32_t i = 0; i < h; ++i) {
    // The strict comparison lets the shorter delay win a tie.
    if (e->meanBitCounts[i] < best) {
      best = e->meanBitCounts[i];
      candidate = i;
    }
    worst = std::max(worst, e->meanBitCounts[i]);
  }
  const int32_t valley = worst - best;
  // The limit only ever falls, and not below the floor: a best of 9000 proposes 10024, while a
  // best of 5000 would propose 6024 and gets 8704.
  if (e->minimumProbability > kProbabilityFloor && valley > kProbabilityValley) {
    e->minimumProbability =
        std::min(e->minimumProbability, std::max(best + 1024, kProbabilityFloor));
  }
  // Creeps up by one each block, so a delay accepted long ago with a very good match becomes
  // easier to replace.
  ++e->lastDelayProbability;
  bool valid =
      valley > kValidValley && (best < e->minimumProbability || best < e->lastDelayProbability);
  if (candidate < 0 || candidate >= h) {
    candidate = e->lastCandidate >= 0 && e->lastCandidate < h ? e->lastCandidate : 0;
  }
  if (updated) UpdateHistogram(e, candidate, valley, best);
  // Before the first delay an instantaneous match is enough; afterwards the histogram must agree
  // as well. The histogram can veto a match here but not pass one by itself.
  if (e->robustValidation) {
    const bool histogramValid = HistogramValid(e, candidate);
    const bool robust = (e->lastDelay < 0 && (valid || histogramValid)) ||
                        (valid && histogramValid) ||
                        (histogramValid && e->histogram[candidate] > e->lastDelayHistogram);
    valid = valid && robust;
  }
  if (updated && valid) {
    if (candidate != e->lastDelay) {
      e->lastDelayHistogram = std::min(e->histogram[candidate], kLastHistogramCap);
      // Lowers the old delay's bin to the new one's height, so the old delay keeps no head start.
      e->histogram[e->compareDelay] =
          std::min(e->histogram[e->compareDelay], e->histogram[candidate]);
    }
    e->lastDelay = candidate;
    e->lastDelayProbability = std::min(e->lastDelayProbability, best);
    e->compareDelay = candidate;
  }
  e->lastWorst = worst;
  e->lastBest = best;
  return e->lastDelay;
}

int32_t DelayEst_MagnitudeSpectrum(const int16_t* x, uint16_t* spectrum) {
  int32_t m = 0;
  for (int32_t i = 0; i < 128; ++i) m = std::max(m, std::min(std::abs(int32_t{x[i]}), 32767));
  // Scales the peak into 16384..32767, which uses the full 16 bits without overflowing the shifts
  // below.
  const int32_t q = NormShift16(m);
  int16_t data[256] = {};
  for (int32_t i = 0; i < 64; ++i) {
    const auto a = static_cast<int16_t>(x[i] << q);
    const auto b = static_cast<int16_t>(x[64 + i] << q);
    data[2 * BitReverse7(i)] = static_cast<int16_t>((a * kSqrtHann[i]) >> 14);
    // The second half reads the table backwards: sample 64 gets the peak entry and sample 127 gets
    // entry 1.
    data[2 * BitReverse7(64 + i)] = static_cast<int16_t>((b * kSqrtHann[64 - i]) >> 14);
  }
  FixedFft128(data, 128);
  spectrum[0] = static_cast<uint16_t>(std::abs(int32_t{data[0]}));
  spectrum[64] = static_cast<uint16_t>(std::abs(int32_t{data[128]}));
  for (int32_t k = 1; k < 64; ++k) {
    const int32_t re = data[2 * k], im = data[2 * k + 1];
    if (re == 0) {
      spectrum[k] = static_cast<uint16_t>(std::abs(im));
    } else if (im == 0) {
      spectrum[k] = static_cast<uint16_t>(std::abs(re));
    } else {
      // Two squares of 16-bit values can reach 2^31, one more than int32_t holds, hence the 64-bit
      // sum and the cap.
      const int64_t sum = static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im;
      spectrum[k] =
          static_cast<uint16_t>(SqrtFloor(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX))));
    }
  }
  return q;
}

uint32_t DelayEst_BinarySpectrum(const DelayEst* e, const uint16_t* s, int32_t* mean, int32_t q,
                                 int32_t* started) {
  if (!*started) {
    for (int32_t i = e->firstBand; i <= e->lastBand; ++i) {
      if (s[i] > 0) {
        // Starts the mean at half the first nonzero spectrum, so those bands give a 1 straight
        // away; bands still at zero start from a zero mean.
        mean[i] = ShiftedQ15(s[i], q) >> 1;
        *started = 1;
      }
    }
  }
  uint32_t bits = 0;
  for (int32_t i = e->firstBand; i <= e->lastBand; ++i) {
    const int32_t v = ShiftedQ15(s[i], q);
    mean[i] += ShiftTowardsZero(v - mean[i], 4);
    if (mean[i] < v) bits |= 1u << (i - e->firstBand);
  }
  return bits;
}
