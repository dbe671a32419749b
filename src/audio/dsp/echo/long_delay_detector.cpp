/*
 * Measures the echo delay over a long span by matching audio fingerprints of the two ends. Each
 * block passes through a Fingerprinter per end, which resamples, collects hops and yields levels
 * and prints; Match files them, searches the far history and lets Decide keep or move the accepted
 * delay; Report turns that delay into milliseconds. The record carries the histories and the
 * decision from block to block, so both ends must be fed in step. LongDelayDetector_Init has to
 * come before LongDelayDetector_Clear, which reads the stored rate.
 */
#include "audio/dsp/echo/long_delay_detector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/dsp/echo/delay_estimator.h"
#include "platform/object/object.h"

namespace {

constexpr int32_t kResamplerTaps = 12;
constexpr int32_t kResamplerMethod = 5;
constexpr float kLowBandHz = 300.0f;
constexpr float kHighBandHz = 5500.0f;
constexpr float kDitherDb = -85.0f;
constexpr uint32_t kDitherSeed = 13579;
constexpr float kActiveHopDb = -36.0f;
constexpr float kLoudestNeededDb = -75.0f;
constexpr float kQuietHopDb = -45.0f;
// Comes to 0.405, so a 20-hop window needs 9 active hops, a 25-hop window 11 and a 30-hop window
// 13.
constexpr float kNeededActiveFraction = 0.45f * 0.9f;
constexpr float kLargestJumpMs = 5000.0f;
constexpr int32_t kConfirmationsNeeded = 4;
constexpr int32_t kFirstWindow = 20;
constexpr int32_t kBusyWindow = 30;
constexpr int32_t kQuietWindow = 25;
constexpr float kNoReportMs = -123.0f;
constexpr int32_t kStartErrors = 8192;

// Error limits for a window of k prints, as shares of its 32 * k bits. The second limit, which
// Match tests against, is 214 of 640 bits at k = 20, 264 of 800 at 25 and 384 of 960 at 30.
void Thresholds(int32_t k, int32_t* thr1, int32_t* thr2) {
  const float bits = 32.0f * static_cast<float>(k);
  *thr1 = static_cast<int32_t>(0.35f * bits);
  const float second = k == kFirstWindow ? 0.335f : (k == kBusyWindow ? 0.4f : 0.33f);
  *thr2 = static_cast<int32_t>(second * bits);
}

void Fingerprinter_Init(Fingerprinter* f, int32_t rate) {
  RationalResampler_Setup(&f->resampler, rate, 1, kFingerprintRate, kResamplerTaps,
                          kResamplerMethod);
  f->fifoCount = 0;
  f->framer.length = kFingerprintFrame;
  f->framer.hop = kFingerprintHop;
  f->framer.type = kWindowHann;
  Framer_MakeWindow(&f->framer);
  f->entered = 0;
  Rdft_Init(&f->rdft, kFingerprintFrame);
  // Equal steps in the logarithm give bands of equal frequency ratio. The rounded edges run from
  // bin 14 to bin 254, and neighbours lie more than one bin apart before rounding, so no band is
  // empty.
  const double step = std::log(kHighBandHz / kLowBandHz) / kFingerprintBands;
  for (int32_t k = 0; k <= kFingerprintBands; ++k) {
    const double hz = kLowBandHz * std::exp(k * step);
    f->edges[k] = static_cast<int32_t>(hz * kFingerprintFrame / kFingerprintRate + 0.5);
  }
  std::memset(f->previousEnergy, 0, sizeof(f->previousEnergy));
  LevelDetector_Init(&f->peak, -150.0f, 1, kFingerprintRate, 0.5f, 300.0f);
}

// Must see the frames in order, because the bits compare this frame with the energies left by the
// previous call.
uint32_t SubFingerprint(Fingerprinter* f, const float* frame) {
  float a[kFingerprintFrame];
  std::memcpy(a, frame, sizeof(a));
  Rdft_Forward(&f->rdft, a);
  float re[kFingerprintFrame], im[kFingerprintFrame];
  Rdft_Unpack(a, kFingerprintFrame, re, im);
  float energy[kFingerprintBands];
  for (int32_t b = 0; b < kFingerprintBands; ++b) {
    float e = 0.0f;
    for (int32_t k = f->edges[b]; k < f->edges[b + 1]; ++k) e += re[k] * re[k] + im[k] * im[k];
    energy[b] = e;
  }
  uint32_t print = 0;
  for (int32_t m = 0; m < 32; ++m) {
    const float now = energy[m] - energy[m + 1];
    const float before = f->previousEnergy[m] - f->previousEnergy[m + 1];
    // The bit tells whether the energy step between two neighbouring bands grew since the last
    // frame: 5 and 3 before, 9 and 4 now, takes the step from 2 to 5 and sets it. Only the sign
    // counts, so a constant gain on the signal leaves the prints as they are.
    if (now - before > 0.0f) print |= 1u << m;
  }
  std::memcpy(f->previousEnergy, energy, sizeof(energy));
  return print;
}

void Fingerprinter_Process(Fingerprinter* f, const int16_t* block, FingerprintHops* hops) {
  hops->count = 0;
  int16_t resampled[2 * kFingerprintHop];
  int32_t n = 0;
  RationalResampler_Process(&f->resampler, block, kFingerprintHop, resampled, &n);
  // Input beyond the room left in the FIFO is dropped rather than written past its end.
  n = std::min(n, kFingerprintFifo - f->fifoCount);
  std::memcpy(f->fifo + f->fifoCount, resampled, sizeof(int16_t) * n);
  f->fifoCount += n;
  // At 16000 Hz a block of 64 samples yields about 22 at the fingerprint rate, so many blocks
  // produce no hop at all; the remainder waits in the FIFO for the next call.
  while (f->fifoCount >= kFingerprintHop && hops->count < kFingerprintMaxHops) {
    const int32_t h = hops->count++;
    hops->level[h] = LevelDetector_FrameMax(&f->peak, f->fifo, kFingerprintHop);
    float frame[kFingerprintFrame];
    Framer_Frame(&f->framer, f->fifo, frame);
    // Four hops of 64 fill the 256-sample frame, so the fourth hop is the first with a print. The
    // cap keeps the counter from growing without end.
    f->entered = std::min(f->entered + kFingerprintHop, kFingerprintFrame);
    hops->hasPrint[h] = f->entered >= kFingerprintFrame;
    hops->print[h] = hops->hasPrint[h] ? SubFingerprint(f, frame) : 0;
    f->fifoCount -= kFingerprintHop;
    std::memmove(f->fifo, f->fifo + kFingerprintHop, sizeof(int16_t) * f->fifoCount);
  }
}

// A change of length also empties the activity ring, since its index and running sum only make
// sense for one ring size. An unchanged length must return early, or the ring would be wiped on
// every block.
void SetWindowLength(LongDelayDetector* d, int32_t k) {
  if (k == d->windowLength) return;
  d->windowLength = k;
  std::memset(d->gate, 0, sizeof(d->gate));
  d->gateIndex = 0;
  d->gateTrue = 0;
  d->gateInverse = 1.0f / static_cast<float>(k);
  Thresholds(k, &d->thr1, &d->thr2);
}

// The far history grows up to its limit and then slides, whereas the near window is full from the
// start, with zeros in its oldest places.
void AppendPrints(LongDelayDetector* d, uint32_t far, uint32_t near) {
  if (d->farCount == kFingerprintFarHistory) {
    std::memmove(d->farPrints, d->farPrints + 1, sizeof(uint32_t) * (kFingerprintFarHistory - 1));
    --d->farCount;
  }
  d->farPrints[d->farCount++] = far;
  std::memmove(d->nearPrints, d->nearPrints + 1, sizeof(uint32_t) * (kFingerprintNearWindow - 1));
  d->nearPrints[kFingerprintNearWindow - 1] = near;
}

void Gate(LongDelayDetector* d, float farLevel) {
  const uint8_t active = farLevel > kActiveHopDb ? 1 : 0;
  // Replaces the oldest flag in the running sum, so the ring never has to be summed again; the
  // term can be -1.
  d->gateTrue += active - d->gate[d->gateIndex];
  d->gate[d->gateIndex] = active;
  d->gateIndex = (d->gateIndex + 1) % d->windowLength;
  d->activeFraction = static_cast<float>(d->gateTrue) * d->gateInverse;
  // The two counters give the quiet state some inertia. More than 60 quiet hops are needed to
  // forget the loud ones, and the quiet count is cleared only once more than 10 loud hops have
  // gathered, so a short burst does not end a pause.
  if (farLevel <= kQuietHopDb) {
    d->quietCount = std::min(d->quietCount + 1, 100000);
    if (d->quietCount > 60) d->loudCount = 0;
  } else {
    if (d->loudCount > 10) d->quietCount = 0;
    d->loudCount = std::min(d->loudCount + 1, 10000);
  }
}

// Bit errors of the near window against the far window that ends `delay` hops before the
// newest far print. A delay beyond the history matches nothing.
int32_t ErrorsAtDelay(const LongDelayDetector* d, int32_t delay) {
  const int32_t k = d->windowLength;
  const int32_t offset = d->farCount - k - delay;
  // An accepted delay can fall outside the history when the window grows: 96 hops fits 116 prints
  // with a window of 20, but with 30 the offset is -10. It then scores the worst possible result.
  if (offset < 0 || delay < 0) return 32 * k;
  int32_t errors = 0;
  for (int32_t j = 0; j < k; ++j) {
    errors +=
        DelayEst_PopCount(d->farPrints[offset + j] ^ d->nearPrints[kFingerprintNearWindow - k + j]);
  }
  return errors;
}

// Takes the first match as it is; later ones must beat the accepted delay by a margin in bit error
// rate that depends on where that delay ranks. With a 30-hop window of 960 bits, moving from an
// adjacent runner-up to a longer delay takes at least 53 fewer errors, to a shorter one 44.
void Decide(LongDelayDetector* d, int32_t best, int32_t second, int32_t db, int32_t ds) {
  if (!d->accepted) {
    d->accepted = 1;
    d->acceptedDelay = db;
    d->thisBlock = 1;
    return;
  }
  const float norm = 32.0f * d->windowLength;
  const int32_t a = d->acceptedDelay;
  bool change = false;
  if (std::abs(db - ds) <= 1) {
    const float diff = second / norm - best / norm;
    if (a == ds) {
      change = diff > (a < db ? 0.055f : 0.045f);
    } else {
      change = db <= a || diff > 0.013f;
    }
  } else if (a == ds) {
    change = second / norm - best / norm > 0.02f;
  } else {
    // The accepted delay is neither of the top two by position here, or is the best itself, so its
    // errors are counted anew. If it still passes the limit it is harder to displace.
    const int32_t atA = ErrorsAtDelay(d, a);
    const float diff = atA / norm - best / norm;
    change = diff > (atA < d->thr2 ? 0.025f : 0.009f);
  }
  if (change) d->acceptedDelay = db;
  d->thisBlock = 1;
}

void Match(LongDelayDetector* d, const FingerprintHops& far, const FingerprintHops& near) {
  // Stays at -90 when the block brought no hop, which makes the loudness test further down reject
  // the block.
  float loudest = -90.0f;
  bool allPrints = near.count > 0;
  for (int32_t h = 0; h < near.count; ++h) allPrints = allPrints && near.hasPrint[h];
  for (int32_t h = 0; h < far.count; ++h) {
    // The near print is read with the far index, so both ends must deliver the same number of
    // hops.
    if (allPrints) AppendPrints(d, far.print[h], near.print[h]);
    loudest = std::max(loudest, far.level[h]);
    Gate(d, far.level[h]);
  }
  SetWindowLength(d,
                  !d->accepted ? kFirstWindow : (d->quietCount < 51 ? kBusyWindow : kQuietWindow));
  d->thisBlock = 0;
  const int32_t k = d->windowLength;
  // Guarantees at least three delays to compare, so the runner-up is a real measurement and not
  // INT_MAX.
  if (d->farCount < k + 2) return;

  int32_t best = INT_MAX, second = INT_MAX, db = 0, ds = 0;
  // Runs from the longest delay down to 0; on a tie the longer delay stays best and the shorter
  // can become runner-up.
  for (int32_t o = 0; o <= d->farCount - k; ++o) {
    const int32_t delay = d->farCount - k - o;
    const int32_t errors = ErrorsAtDelay(d, delay);
    if (errors < best) {
      second = best;
      ds = db;
      best = errors;
      db = delay;
    } else if (errors < second) {
      second = errors;
      ds = delay;
    }
  }
  d->bestErrors = best;
  if (best >= d->thr2 || loudest <= kLoudestNeededDb ||
      d->activeFraction <= kNeededActiveFraction) {
    return;
  }
  Decide(d, best, second, db, ds);
}

float Report(LongDelayDetector* d) {
  if (!d->accepted) return d->reportedMs;
  // One hop is about 11.56 ms, so a delay of 10 hops reports about 115.6 ms.
  const float ms = 64.0f * d->acceptedDelay * 1000.0f / kFingerprintRate;
  if (d->reportedMs < 0.0f || ms < d->reportedMs || ms - d->reportedMs < kLargestJumpMs) {
    d->reportedMs = ms;
    d->confirmations = 0;
  } else {
    if (d->thisBlock) ++d->confirmations;
    if (d->confirmations > kConfirmationsNeeded) {
      d->reportedMs = ms;
      d->confirmations = 0;
    }
  }
  return d->reportedMs;
}

}  // namespace

LongDelayDetector* LongDelayDetector_Create() {
  auto* d = static_cast<LongDelayDetector*>(VyraAlloc(sizeof(LongDelayDetector)));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof(LongDelayDetector));
  LongDelayDetector_Init(d, 16000);
  LongDelayDetector_Clear(d);
  return d;
}

void LongDelayDetector_Free(LongDelayDetector* d) { VyraFree(d); }

void LongDelayDetector_Init(LongDelayDetector* d, int32_t rate) {
  d->rate = rate;
  Fingerprinter_Init(&d->far, rate);
  Fingerprinter_Init(&d->near, rate);
  std::memset(&d->dither, 0, sizeof(d->dither));
  d->dither.mode = kSignalUniform;
  d->dither.levelDb = kDitherDb;
  d->dither.sampleRate = rate;
  d->dither.channels = 1;
  d->dither.seed = kDitherSeed;
  SignalGen_SetLevel(&d->dither);
}

void LongDelayDetector_Clear(LongDelayDetector* d) {
  std::memset(d->farPrints, 0, sizeof(d->farPrints));
  std::memset(d->nearPrints, 0, sizeof(d->nearPrints));
  d->farCount = 0;
  d->quietCount = d->loudCount = 0;
  // Zero differs from any real length, which forces SetWindowLength to clear the gate even if the
  // window was already kFirstWindow.
  d->windowLength = 0;
  SetWindowLength(d, kFirstWindow);
  d->accepted = 0;
  d->acceptedDelay = -123;
  d->thisBlock = 0;
  d->bestErrors = kStartErrors;
  d->activeFraction = -1.0f;
  d->reportedMs = kNoReportMs;
  d->confirmations = 0;
  Fingerprinter_Init(&d->far, d->rate);
  Fingerprinter_Init(&d->near, d->rate);
  d->dither.seed = kDitherSeed;
}

float LongDelayDetector_Process(LongDelayDetector* d, const int16_t* far, const int16_t* near) {
  int16_t dithered[kFingerprintHop];
  // Only the far end passes through the generator, into a local buffer, so the caller's samples
  // stay unchanged.
  SignalGen_Process(&d->dither, far, kFingerprintHop, dithered);
  FingerprintHops farHops, nearHops;
  Fingerprinter_Process(&d->far, dithered, &farHops);
  Fingerprinter_Process(&d->near, near, &nearHops);
  Match(d, farHops, nearHops);
  return Report(d);
}
