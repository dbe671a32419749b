/*
 * Turns played and captured audio into residual, echo estimate and aligned far end. Playback only
 * fills a ring; each capture call pulls 80-sample frames from it, re-blocks both signals to 64
 * samples, picks the far block matching the current delay and hands the pair to the adaptive
 * filter. The delay comes from the fingerprint detector when it has an answer, else from the
 * binary spectrum estimator, and a changed delay asks the filter to restart. Creation must be
 * followed by a successful AecmCore_Init, whose marker the buffering and processing calls check.
 * All positions, locks and filter memories persist between calls, so calls must not overlap.
 */
#include "audio/dsp/echo/aecm_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/dsp/echo/delay_estimator.h"
#include "audio/dsp/echo/long_delay_detector.h"
#include "audio/dsp/echo/mdf.h"
#include "audio/dsp/kernels/saturate.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"
#include "audio/graph/log.h"
#include "platform/object/object.h"

namespace {

// A block counts as loud when its peak is above this, on the 16-bit scale.
constexpr int32_t kFarActivePeak = 1500;
constexpr int32_t kMaxProcessSamples = 480;  // 10 ms at 48 kHz

constexpr float kSplit32A[3] = {0.054237172f, 0.3988274f, 0.86293155f};
constexpr float kSplit32B[2] = {0.6211261f, 0.19971976f};
constexpr float kSplit48A[6] = {-2.8662627f, 4.700259f,   -4.5589814f,
                                2.898684f,   -1.0690633f, 0.19608478f};
constexpr float kSplit48B[5] = {-2.3334537f, 3.0986574f, -2.2617552f, 0.98806876f, -0.18346727f};

// First-order all-pass section: y[n] = a (x[n] - y[n-1]) + x[n-1]. Its gain is 1 at every
// frequency and only the phase changes, which is what lets two such branches add up in one band
// and cancel in the other.
float Allpass(AllpassSection* s, float a, float x) {
  const float y = a * (x - s->y1) + s->x1;
  s->x1 = x;
  s->y1 = y;
  return y;
}

// N is taken from the coefficient table, so the caller's state array must hold at least that many
// sections: three for kSplit32A, two for kSplit32B.
template <int N>
float ChainA(AllpassSection* s, const float (&a)[N], float x) {
  for (int i = 0; i < N; ++i) x = Allpass(&s[i], a[i], x);
  return x;
}

// y[n] = x[n-order] + sum_k a_k (x[n-order+k] - y[n-k]), states keep the last six values.
float AllpassHigh(Allpass6* s, const float* a, int32_t order, float x) {
  // Slot 6 - j holds the value from j samples ago, so order 6 starts at slot 0 and order 5 at slot
  // 1. The newest x is not stored yet, which is why k == order takes it from the argument.
  float y = s->x[6 - order];
  for (int32_t k = 1; k <= order; ++k) {
    const float xk = k == order ? x : s->x[6 - order + k];
    y += a[k - 1] * (xk - s->y[6 - k]);
  }
  std::memmove(s->x, s->x + 1, sizeof(float) * 5);
  s->x[5] = x;
  std::memmove(s->y, s->y + 1, sizeof(float) * 5);
  s->y[5] = y;
  return y;
}

AecmState* StateOf(AecmCore* core) { return core->state; }

// Also takes a partly built state: the struct was zeroed at allocation, so an estimator or
// detector that was never created is null and is skipped.
void FreeState(AecmState* s) {
  if (!s) return;
  RingBuf_Free(s->farIn);
  RingBuf_Free(s->nearIn);
  RingBuf_Free(s->residualOut);
  RingBuf_Free(s->echoOut);
  RingBuf_Free(s->alignedOut);
  if (s->estimator) DelayEst_Free(s->estimator);
  if (s->detector) LongDelayDetector_Free(s->detector);
  VyraFree(s);
}

// The samples are zeroed as well as the positions, because FrameStep moves the read pointer back
// at start-up and would otherwise play out old audio.
void EmptyRing(RingBuf* ring) {
  ring->readPos = ring->writePos = 0;
  ring->wrapped = 0;
  std::memset(ring->data, 0, ring->elementCount * sizeof(int16_t));
}

int32_t Fail(AecmCore* core, int32_t error) {
  core->lastError = error;
  return -1;
}

// Far-end activity of the aligned block, kept in the filter state.
void TrackFarActivity(MdfState* f, const int16_t* block) {
  int32_t peak = 0;
  for (int32_t i = 0; i < kAecmBlock; ++i) {
    // The absolute value of -32768 is 32768, so it is capped to the 16-bit maximum.
    peak = std::max(peak, std::min(std::abs(int32_t{block[i]}), 32767));
  }
  f->farSmoother = 0.7f * f->farSmoother + 0.3f * (peak > kFarActivePeak ? 1.0f : 0.0f);
  if (f->farSmoother <= 0.45f) {
    ++f->quietCount;
    f->loudCount = 0;
    if (f->quietCount > 12) f->farActivity = 0;
  } else {
    ++f->loudCount;
    f->quietCount = 0;
    if (f->loudCount > 2) f->farActivity = 1;
  }
}

// Copies from the pointer the ring hands back, not from the local buffer, since the data need not
// have been placed there. n must not exceed kAecmReblockRing, the size of that buffer. A short
// read is filled up with zeros.
void ReadInto(RingBuf* ring, int16_t* out, int32_t n) {
  const int16_t* data = nullptr;
  int16_t buffer[kAecmReblockRing];
  const size_t got = RingBuf_Read(ring, &data, buffer, n);
  std::memcpy(out, data, got * sizeof(int16_t));
  if (static_cast<int32_t>(got) < n) std::memset(out + got, 0, (n - got) * sizeof(int16_t));
}

void FrameStep(AecmCoreBinding* b, const int16_t* far, const int16_t* near, int16_t* residual,
               int16_t* echo, int16_t* aligned) {
  AecmState* s = StateOf(b->core);
  RingBuf_Write(s->farIn, far, kAecmFrame);
  RingBuf_Write(s->nearIn, near, kAecmFrame);
  // Each frame brings 80 samples and a block takes 64, so the leftover grows 16, 32, 48 and every
  // fourth frame runs two blocks. Both input rings are filled and drained together, so testing the
  // far one is enough.
  while (RingBuf_Available(s->farIn) >= kAecmBlock) {
    int16_t farBlock[kAecmBlock], nearBlock[kAecmBlock], res[kAecmBlock], est[kAecmBlock];
    ReadInto(s->farIn, farBlock, kAecmBlock);
    ReadInto(s->nearIn, nearBlock, kAecmBlock);
    const int16_t* alignedBlock = Aecmaec_ProcessBlock_Align(b, farBlock, nearBlock);
    // A copy, because the returned pointer leads into the far history and the attenuation below
    // must not change blocks that may be read again. It stays zero when there is no aligned block.
    int16_t alignedCopy[kAecmBlock] = {};
    if (alignedBlock) {
      std::memcpy(alignedCopy, alignedBlock, sizeof(alignedCopy));
      // Measured before the attenuation, so the loudness threshold means the same in both modes.
      TrackFarActivity(b->filter, alignedCopy);
      if (b->farAttenuationMode == 2) {
        // 10361 / 32768 is about 0.316, that is -10 dB: a sample of 10000 becomes 3161.
        for (int16_t& v : alignedCopy) v = static_cast<int16_t>((v * 10361) >> 15);
      }
      Mdf_Process(b->filter, nearBlock, alignedCopy, res);
      for (int32_t i = 0; i < kAecmBlock; ++i) {
        est[i] = SaturateSample(int32_t{nearBlock[i]} - res[i]);
      }
    } else {
      // Without an alignment the near end passes through unchanged with a zero echo estimate, and
      // the filter is not run.
      std::memcpy(res, nearBlock, sizeof(res));
      std::memset(est, 0, sizeof(est));
    }
    RingBuf_Write(s->alignedOut, alignedCopy, kAecmBlock);
    RingBuf_Write(s->residualOut, res, kAecmBlock);
    RingBuf_Write(s->echoOut, est, kAecmBlock);
  }
  const auto shortfall = [](RingBuf* r) {
    return kAecmFrame - static_cast<int32_t>(RingBuf_Available(r));
  };
  // After a restart the first three frames yield 64 samples each and fall 16 short. Stepping back
  // repeats 16 older samples each time, 48 in all; from the fourth frame on the output rings keep
  // up. These 48 samples are the lasting delay of the low band, which the high-band delay in
  // AecmCore_Process has to match.
  if (shortfall(s->residualOut) > 0) {
    // Taken once, before the first move, because that move brings the shortfall of residualOut to
    // 0. The echo ring is written in step with it and needs the same shift.
    const int32_t back = shortfall(s->residualOut);
    RingBuf_MoveReadPtr(s->residualOut, -back);
    RingBuf_MoveReadPtr(s->echoOut, -back);
  }
  if (shortfall(s->alignedOut) > 0) RingBuf_MoveReadPtr(s->alignedOut, -shortfall(s->alignedOut));
  ReadInto(s->residualOut, residual, kAecmFrame);
  ReadInto(s->echoOut, echo, kAecmFrame);
  ReadInto(s->alignedOut, aligned, kAecmFrame);
}

}  // namespace

int32_t AecmCore_Create(AecmCore** out) {
  if (!out) return -1;
  *out = nullptr;
  auto* core = static_cast<AecmCore*>(VyraAlloc(sizeof(AecmCore)));
  if (!core) return -1;
  std::memset(core, 0, sizeof(AecmCore));
  auto* s = static_cast<AecmState*>(VyraAlloc(sizeof(AecmState)));
  // Zeroing before anything else is created lets the failure path below call AecmCore_Free on
  // whatever was reached.
  if (s) std::memset(s, 0, sizeof(AecmState));
  core->state = s;
  bool ok = s && RingBuf_Create(&s->farIn, kAecmReblockRing) == 0 &&
            RingBuf_Create(&s->nearIn, kAecmReblockRing) == 0 &&
            RingBuf_Create(&s->residualOut, kAecmReblockRing) == 0 &&
            RingBuf_Create(&s->echoOut, kAecmReblockRing) == 0 &&
            RingBuf_Create(&s->alignedOut, kAecmReblockRing) == 0 &&
            RingBuf_Create(&core->farRing, kAecmFarRing) == 0;
  if (ok) {
    s->estimator = DelayEst_Create(kAecmHistoryBlocks);
    ok = s->estimator != nullptr;
  }
  if (!ok) {
    AecmCore_Free(core);
    return -1;
  }
  s->historySize = kAecmHistoryBlocks;
  // Made after the success check, so a null detector does not fail the creation; AecmCore_Init and
  // the alignment test for it.
  s->detector = LongDelayDetector_Create();
  *out = core;
  return 0;
}

int32_t AecmCore_Free(AecmCore* core) {
  if (!core) return -1;
  FreeState(core->state);
  RingBuf_Free(core->farRing);
  VyraFree(core);
  return 0;
}

int32_t AecmCore_Init(AecmCore* core, int32_t rate) {
  if (!core) return -1;
  if (rate != 8000 && rate != 16000) return Fail(core, kAecmErrorBadArgument);
  AecmState* s = core->state;
  if (!s || !s->estimator) return Fail(core, kAecmErrorReset);
  core->rate = rate;
  for (RingBuf* r : {s->farIn, s->nearIn, s->residualOut, s->echoOut, s->alignedOut}) EmptyRing(r);
  std::memset(s->history, 0, sizeof(s->history));
  std::memset(s->farWindow, 0, sizeof(s->farWindow));
  std::memset(s->nearWindow, 0, sizeof(s->nearWindow));
  s->blockCounter = 0;
  // The write slot is advanced before it is used, so the first block lands in slot (500 + 1) % 500
  // = 1.
  s->historyWrite = kAecmHistoryBlocks;
  s->readIndex = 0;
  DelayEst_Init(s->estimator, rate);
  s->previousEstimate = s->appliedDelay = s->run = s->locked = s->targetDelay = 0;
  s->detectorFlag = 0;
  s->notStarted = 1;
  s->margin = kAecmMargin;
  s->delayConfidence = 1.0f;
  s->rate = rate;
  if (s->detector) {
    LongDelayDetector_Init(s->detector, rate);
    LongDelayDetector_Clear(s->detector);
  }
  EmptyRing(core->farRing);
  std::memset(core->savedFar[0], 0, sizeof(core->savedFar[0]));
  // Set last, so a first initialisation that failed earlier leaves the core refusing audio.
  core->initMarker = kAecmInitMarker;
  return 0;
}

int32_t AecmCore_BufferFarend(AecmCore* core, const int16_t* far, int32_t, int32_t count) {
  if (!core) return -1;
  if (!far) return Fail(core, kAecmErrorNullPointer);
  if (core->initMarker != kAecmInitMarker) return Fail(core, kAecmErrorNotInitialised);
  if (count != kAecmFrame && count != 2 * kAecmFrame) return Fail(core, kAecmErrorBadArgument);
  // A ring too full for the whole call gives -1 but leaves lastError as it was.
  const size_t written = RingBuf_Write(core->farRing, far, count);
  return static_cast<int32_t>(written) == count ? 0 : -1;
}

// Dropping the lock lets the next estimate move the target at once instead of after a long run of
// equal values. The applied delay itself stays until then.
void AecmCore_ResetAlignment(AecmCore* core) {
  core->state->locked = 0;
  BinaryDelayEst_ResetStatistics(&core->state->estimator->binary);
}

int32_t AecmCore_Process(AecmCoreBinding* b, const int16_t* near, int16_t* residual, int32_t count,
                         int32_t, int16_t* echo, int16_t* alignedFar) {
  if (!b || !b->core) return -1;
  AecmCore* core = b->core;
  if (!near || !residual) return Fail(core, kAecmErrorNullPointer);
  if (core->initMarker != kAecmInitMarker) return Fail(core, kAecmErrorNotInitialised);
  if (count != kAecmFrame && count != 2 * kAecmFrame) return Fail(core, kAecmErrorBadArgument);

  const bool split = b->processingRate > b->workingRate;
  // 10 ms at the higher rate: 320 samples at 32 kHz, 480 at 48 kHz. Either split yields 160
  // low-band samples, so a call that splits needs count 160 for the merges to find a filled
  // residual.
  const int32_t procSamples = split ? (b->processingRate + 50) / 100 : count;
  int16_t low[2 * kAecmFrame], high[kMaxProcessSamples];
  int16_t lowResidual[2 * kAecmFrame], lowEcho[2 * kAecmFrame], aligned[2 * kAecmFrame];
  const int16_t* nearLow = near;
  if (split) {
    if (b->processingRate == 32000) {
      BandSplit32k_Split(&b->split32, near, procSamples, low, high);
    } else {
      BandSplit48k_Split(&b->split48, near, procSamples, low, high);
    }
    nearLow = low;
  }
  int16_t* resOut = split ? lowResidual : residual;
  // FrameStep writes the echo estimate in any case, so a scratch buffer stands in when the caller
  // wants none.
  int16_t* echoOut = split ? lowEcho : (echo ? echo : lowEcho);
  for (int32_t f = 0; f < count / kAecmFrame; ++f) {
    int16_t farFrame[kAecmFrame];
    // When playback has not delivered a full frame, the last far frame used at this position is
    // repeated to keep both streams in step. This shifts far against near, so the delay lock no
    // longer holds.
    if (RingBuf_Available(core->farRing) < static_cast<size_t>(kAecmFrame)) {
      std::memcpy(farFrame, core->savedFar[f], sizeof(farFrame));
      AecmCore_ResetAlignment(core);
    } else {
      ReadInto(core->farRing, farFrame, kAecmFrame);
      std::memcpy(core->savedFar[f], farFrame, sizeof(farFrame));
    }
    FrameStep(b, farFrame, nearLow + f * kAecmFrame, resOut + f * kAecmFrame,
              echoOut + f * kAecmFrame, aligned + f * kAecmFrame);
  }
  if (alignedFar) std::memcpy(alignedFar, aligned, sizeof(int16_t) * count);
  if (!split) return 0;

  // The high band waits 3 ms in the delay line, the time the low band spent in the canceller.
  const int32_t highCount = b->processingRate == 32000 ? count : procSamples;
  // Both are 3 ms: the 32 kHz split halves the rate of the high band to 16 kHz, while the 48 kHz
  // split leaves it at the full rate. At most 480 new samples follow 144 old ones, which exactly
  // fills highDelay.
  const int32_t delay = b->processingRate == 32000 ? 48 : 144;
  int16_t delayed[kMaxProcessSamples] = {};
  if (b->wideband) {
    std::memcpy(b->highDelay + delay, high, sizeof(int16_t) * highCount);
    std::memcpy(delayed, b->highDelay, sizeof(int16_t) * highCount);
    std::memmove(b->highDelay, b->highDelay + highCount, sizeof(int16_t) * delay);
  }
  const int16_t zeros[kMaxProcessSamples] = {};
  if (b->processingRate == 32000) {
    BandSplit32k_Merge(&b->merge32[0], lowResidual, delayed, procSamples, residual);
    // The estimate covers the low band alone, so its high band is zero. It has its own merge
    // state, as sharing that of the residual would mix the two signals' filter memories.
    if (echo) BandSplit32k_Merge(&b->merge32[1], lowEcho, zeros, procSamples, echo);
  } else {
    BandSplit48k_Merge(&b->merge48[0], lowResidual, delayed, procSamples, residual);
    if (echo) BandSplit48k_Merge(&b->merge48[1], lowEcho, zeros, procSamples, echo);
  }
  return 0;
}

const int16_t* Aecmaec_ProcessBlock_Align(AecmCoreBinding* b, const int16_t* far,
                                          const int16_t* near) {
  AecmState* s = b->core->state;
  ++s->blockCounter;
  s->delayConfidence = 1.0f;
  s->detectorFlag = 0;
  float detectorMs = -1.0f;
  if (s->detector) {
    detectorMs = LongDelayDetector_Process(s->detector, far, near);
    // The share of matching bits over windowLength 32-bit words: 320 errors over 100 words give 1
    // - 320 / 3200 = 0.9.
    s->delayConfidence =
        1.0f - static_cast<float>(s->detector->bestErrors) / (32.0f * s->detector->windowLength);
  } else {
    s->delayConfidence = 0.0f;
  }
  std::memcpy(s->farWindow + kAecmBlock, far, sizeof(int16_t) * kAecmBlock);
  std::memcpy(s->nearWindow + kAecmBlock, near, sizeof(int16_t) * kAecmBlock);
  s->historyWrite = (s->historyWrite + 1) % kAecmHistoryBlocks;
  // Stored before any early return, so the history stays continuous even for blocks that give no
  // alignment.
  std::memcpy(s->history[s->historyWrite], far, sizeof(int16_t) * kAecmBlock);

  int32_t estimate = 0, lockRun = 0, moveRun = 0;
  // A negative detector result means no answer for this block, and the binary estimator decides.
  // Its -1 ends the block without an alignment; -2 is let through but does not count as a first
  // estimate.
  if (detectorMs < 0.0f) {
    DelayEst* e = s->estimator;
    if (!e || e->spectrumSize != kDelaySpectrumSize) return nullptr;
    uint16_t farSpectrum[kDelaySpectrumSize], nearSpectrum[kDelaySpectrumSize];
    const int32_t farQ = DelayEst_MagnitudeSpectrum(s->farWindow, farSpectrum);
    const int32_t nearQ = DelayEst_MagnitudeSpectrum(s->nearWindow, nearSpectrum);
    if (farQ > 15 || nearQ > 15) return nullptr;
    const uint32_t binaryFar =
        DelayEst_BinarySpectrum(e, farSpectrum, e->meanFar, farQ, &e->farStarted);
    const uint32_t binaryNear =
        DelayEst_BinarySpectrum(e, nearSpectrum, e->meanNear, nearQ, &e->nearStarted);
    estimate = BinaryDelayEst_Process(&e->binary, binaryFar, binaryNear);
    if (estimate == -1) return nullptr;
    if (estimate != -2) s->notStarted = 0;
    lockRun = 40;
    moveRun = 120;
  } else {
    s->detectorFlag = 1;
    const float msPerBlock = 64000.0f / static_cast<float>(s->rate);
    // A block lasts 4 ms at 16 kHz and 8 ms at 8 kHz. At 16 kHz, 100 ms gives 25 - 1 = 24 blocks.
    estimate = std::max(0, static_cast<int32_t>(detectorMs / msPerBlock - 1.0f));
    // Detector values are believed sooner: a run above 3 locks instead of 40, and with -1 even a
    // locked target follows every new value, where the estimator needs a run above 120.
    lockRun = 3;
    moveRun = -1;
    if (!b->delayReadyLogged) {
      KELD_LOG(kKeldInfo, "FerrinDelayReady,delay=%d.timeInMs=%d\n", estimate, 4 * s->blockCounter);
      b->delayReadyLogged = 1;
    }
  }

  s->run = estimate == s->previousEstimate && s->notStarted == 0 ? s->run + 1 : 0;
  if (!s->locked) {
    // Aiming 5 blocks short of the estimate makes the echo arrive after its aligned far block, as
    // a causal filter needs. An estimate of 24 gives a target of 19.
    s->targetDelay = std::max(0, estimate - s->margin);
    if (s->run > lockRun && estimate != 0) s->locked = 1;
  } else if (s->run > moveRun) {
    s->targetDelay = std::max(0, estimate - s->margin);
  }
  s->previousEstimate = estimate;

  const int32_t applied = s->appliedDelay;
  // Any longer delay is taken, a shorter one only when it differs by more than 3 blocks, since the
  // margin absorbs less. With 19 applied, 20 or 15 switches, while 16 to 18 keep 19 and put the
  // target back. Each switch makes the filter relearn, because its weights fit the old alignment.
  if (s->targetDelay > applied || s->targetDelay < applied - 3) {
    KELD_LOG(kKeldInfo, "AEC_filter_reset1:last_delay=%d,delay=%d.timeInMs=%d\n", applied,
             s->targetDelay, 4 * s->blockCounter);
    b->filter->resetRequest = 1;
    if (b->postFilter) PostFilter_NoteFilterReset(b->postFilter);
    s->appliedDelay = s->targetDelay;
  } else {
    s->targetDelay = applied;
  }
  // Keeps the read slot inside the history; a delay that does not fit falls back to the newest
  // block.
  if (s->appliedDelay < 0 || s->appliedDelay >= kAecmHistoryBlocks) {
    s->appliedDelay = s->targetDelay = 0;
  }
  s->readIndex = s->historyWrite - s->appliedDelay;
  // Wraps round the ring: write slot 3 with delay 19 gives -16, hence slot 484.
  if (s->readIndex < 0) s->readIndex += kAecmHistoryBlocks;
  // The current block becomes the older half of the next block's 128-sample spectrum window.
  std::memcpy(s->farWindow, s->farWindow + kAecmBlock, sizeof(int16_t) * kAecmBlock);
  std::memcpy(s->nearWindow, s->nearWindow + kAecmBlock, sizeof(int16_t) * kAecmBlock);
  return s->history[s->readIndex];
}

void BandSplit32k_Split(BandSplit32k* s, const int16_t* in, int32_t n, int16_t* low,
                        int16_t* high) {
  // Even and odd samples go through separate chains at half the rate. Their half sum is the low
  // band and their half difference the high band, each with n / 2 samples, so n must be even.
  for (int32_t i = 0; i < n / 2; ++i) {
    const float b = ChainA(s->b, kSplit32B, static_cast<float>(in[2 * i]));
    const float a = ChainA(s->a, kSplit32A, static_cast<float>(in[2 * i + 1]));
    low[i] = SaturateSample(0.5f * (a + b));
    high[i] = SaturateSample(0.5f * (a - b));
  }
}

void BandSplit32k_Merge(BandSplit32k* s, const int16_t* low, const int16_t* high, int32_t n,
                        int16_t* out) {
  for (int32_t i = 0; i < n / 2; ++i) {
    const float l = low[i], h = high[i];
    // low - high gives back the even branch and low + high the odd one. Each now passes the chain
    // it has not been through, so both end up with the same phase and interleave into a signal of
    // flat gain.
    out[2 * i] = SaturateSample(ChainA(s->a, kSplit32A, l - h));
    out[2 * i + 1] = SaturateSample(ChainA(s->b, kSplit32B, l + h));
  }
}

void BandSplit48k_Split(BandSplit48k* s, const int16_t* in, int32_t n, int16_t* low,
                        int16_t* high) {
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float x = in[i];
    const float a = AllpassHigh(&s->a, kSplit48A, 6, x);
    const float b = AllpassHigh(&s->b, kSplit48B, 5, x);
    high[i] = SaturateSample(0.5f * (a - b));
    // Keeps every third low-band sample, 160 of 480, while the high band keeps all. The phase
    // lives in the state, so the pattern continues across calls.
    if (s->phase == 0) low[kept++] = SaturateSample(0.5f * (a + b));
    s->phase = (s->phase + 1) % 3;
  }
}

void BandSplit48k_Merge(BandSplit48k* s, const int16_t* low, const int16_t* high, int32_t n,
                        int16_t* out) {
  for (int32_t i = 0; i < n; ++i) {
    // Two zeros follow each low sample to return to the full rate, and the factor 3 restores the
    // level this loses. The half sum of the branches then filters out the spectral images. The
    // count restarts with each call, so n should be a multiple of 3.
    const float x = i % 3 == 0 ? 3.0f * low[i / 3] : 0.0f;
    const float a = AllpassHigh(&s->a, kSplit48A, 6, x);
    const float b = AllpassHigh(&s->b, kSplit48B, 5, x);
    out[i] = SaturateSample(0.5f * (a + b) + high[i]);
  }
}
