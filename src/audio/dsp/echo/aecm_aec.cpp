/*
 * Runs echo control on 20 ms capture frames: conversion to a processing rate and a working rate,
 * echo cancelling in 10 ms blocks, a post-filter, and conversion to the output rate. Far-end audio
 * enters separately through Aecmaec_BufferFarend. Aecmaec_Init has to succeed first, because it
 * picks the rates and prepares the resamplers, core and filters that both paths use. Level
 * trackers and the canceller yield flags per block, which are smoothed over frames and handed to
 * the post-filter through its input record. The handle frees its parts but not the denoise model,
 * which it only points to.
 */
#include "audio/dsp/echo/aecm_aec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

#include "audio/dsp/echo/mdf.h"
#include "audio/dsp/kernels/saturate.h"
#include "audio/dsp/suppress/echo_ns_post_filter.h"
#include "audio/dsp/suppress/rnn_denoise.h"
#include "audio/graph/log.h"
#include "platform/object/object.h"

namespace {

constexpr int32_t kRates[] = {8000, 16000, 24000, 32000, 44100, 48000, 96000, 192000};
constexpr float kFullScale = 32767.0f;
constexpr int32_t kFarCountHeld = 101;
constexpr int32_t kHangoverFrames = 20;
constexpr int32_t kFastLimit = 6;
constexpr int32_t kSlowRise = 3;
constexpr int32_t kSlowFall = 50;
constexpr float kEchoConfidence = 0.6f;
constexpr float kDefaultFloorDb = -30.0f;
constexpr float kMiddlewareFloorDb = -70.0f;
constexpr int32_t kNsLevelDefault = 3;

bool RateListed(int32_t rate) {
  return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Objects made here are released with VyraFree and without a destructor call, so T must not rely
// on its destructor.
template <class T>
T* AllocZeroed() {
  void* p = VyraAlloc(sizeof(T));
  return p ? new (p) T() : nullptr;  // value-initialised: zero-filled
}

// Converts unless the rates are equal; returns the samples written.
int32_t Convert(BlockResampler* r, int32_t inRate, int32_t outRate, const int16_t* in,
                int32_t count, int16_t* out) {
  if (inRate == outRate) {
    std::memcpy(out, in, sizeof(int16_t) * count);
    return count;
  }
  return BlockResampler_Process(r, out, in, count);
}

int32_t PeakOf(const int16_t* x, int32_t n) {
  int32_t p = 0;
  // Widening before abs makes -32768 a valid 32768, which is then capped at 32767.
  for (int32_t i = 0; i < n; ++i) p = std::max(p, std::min(std::abs(int32_t{x[i]}), 32767));
  return p;
}

// Leak and level watch over one 10 ms block.
void WatchLeak(Aecm_aec* h, const int16_t* near, int16_t* out, int32_t p, int32_t w) {
  const MdfState* s = h->suppressor;
  const float farPeak = static_cast<float>(PeakOf(h->alignedFar, w));
  const float nearPeak = static_cast<float>(PeakOf(near, p));
  const float outPeak = static_cast<float>(PeakOf(out, p));
  // Each smoothed peak is half old and half new: a jump from 0 to 8000 reads 4000, 6000, then 7000
  // on successive blocks.
  h->farPeak = 0.5f * h->farPeak + 0.5f * farPeak;
  h->outputPeak = 0.5f * h->outputPeak + 0.5f * outPeak;
  h->nearPeak = 0.5f * h->nearPeak + 0.5f * nearPeak;

  int32_t nP = 0, fP = 0;
  float shaped = 0.0f;
  for (int32_t i = 0; i < p; ++i) {
    nP = std::max(nP, std::min(std::abs(int32_t{near[i]}), 32767));
    // The far block has w samples at the working rate while near and out have p, so the guard
    // stops reads past its end; fP then keeps its maximum.
    if (i < w) fP = std::max(fP, std::min(std::abs(int32_t{h->alignedFar[i]}), 32767));
    const int32_t oP = std::min(std::abs(int32_t{out[i]}), 32767);
    // 26214 / 32768 is about 0.8, so the first case applies when 80% of the far peak so far
    // exceeds the near peak so far. A far peak of 5000 becomes 3999.
    if (((fP * 26214) >> 15) > nP) {
      shaped = nP * (h->resOn ? 1.1f : 0.99f);
    } else {
      // Loses 10% per sample unless the output peak holds it up, and the near peak caps it.
      shaped = std::min(static_cast<float>(nP), std::max(static_cast<float>(oP), shaped)) * 0.9f;
    }
  }
  h->shapedOutput = 0.5f * h->shapedOutput + 0.5f * shaped;
  // Tracks near minus output, the amount the canceller took away. The next statement uses this
  // fresh value, so the two must stay in order.
  h->nearMinusRemoved =
      0.5f * h->nearMinusRemoved + 0.5f * std::max(0.0f, h->nearPeak - h->outputPeak);
  h->nearMinusRest =
      0.5f * h->nearMinusRest + 0.5f * std::max(0.0f, h->nearPeak - h->nearMinusRemoved);
  h->outputMinusFar = 0.5f * h->outputMinusFar + 0.5f * std::max(0.0f, h->outputPeak - h->farPeak);
  // 5500 lies above the limit of 5000 tested below, so the attenuation cannot run unless nearFlag
  // is 1.
  if (h->nearFlag != 1) h->outputMinusFar = 5500.0f;

  const bool strongFar = s->farLevel * 60.0f > 2702.0f;
  if (std::strcmp(h->machineType, "TUUU") == 0 && strongFar && h->farPeak > 2000.0f &&
      h->outputMinusFar < 5000.0f) {
    // The added 1 keeps the divisor above zero for a silent output. With shapedOutput 1000 and
    // outputPeak 1999 the block is halved.
    const float scale = h->shapedOutput / (h->outputPeak + 1.0f);
    for (int32_t i = 0; i < p; ++i) out[i] = SaturateSample(out[i] * scale);
  }
  if (strongFar && h->nearPeak > 2000.0f && h->nearMinusRemoved > 2500.0f &&
      h->nearMinusRest < 2500.0f && h->bind.core->state->detectorFlag == 1) {
    h->leakCounter += 10;
  }
}

// Far-end activity of the aligned block: counts it and ends the start-up mute after a second.
void CountFarActivity(Aecm_aec* h, int32_t w) {
  MdfState* s = h->suppressor;
  const int32_t active = LevelTracker_FarActive(&h->farTracker, h->alignedFar, w);
  s->farEndActive = active;
  s->farActiveCount += active;
  // LevelTracker_FarActive returns a latch, so once it is set quiet blocks count as well. Pinning
  // the count at 101 keeps it past the limit without letting it grow further.
  if (s->farActiveCount > 100) {
    s->farActiveCount = kFarCountHeld;
    s->muteEnable = 0;
    s->farActiveNotLasted = 0;
  } else {
    s->farActiveNotLasted = 1;
  }
}

// Smooths the double-talk flag into a fast decision, a hangover and a slow decision. Process calls
// it once per 20 ms frame after the block loop, so the counters count frames and the flag is the
// one left by the last block.
void HoldDecisions(Aecm_aec* h, int32_t ecActive, int32_t nsOn) {
  PostFilterInputs& in = h->postFilter->in;
  const int32_t dt = h->doubleTalk;
  if (ecActive) {
    if (dt != h->fastState) {
      ++h->fastCounter;
      // Switching on is immediate, but switching off takes more than fastLimit differing frames in
      // a row: with a limit of 6, the seventh.
      if (h->fastState == 0 || h->fastCounter > h->fastLimit) {
        h->fastState = dt;
        h->fastCounter = 0;
      }
    } else {
      h->fastCounter = 0;
    }
    // The hangover starts only from zero and is not extended while it runs. Under steady double
    // talk it counts from 20 down to 0 and then starts again.
    if (h->hangover == 0 && dt == 1) {
      h->hangover = kHangoverFrames;
    } else if (h->hangover > 0) {
      --h->hangover;
    }
    h->suppressor->countdown = h->hangover;
    in.heldDecision = h->fastState;
    in.decisionCountdown = h->hangover;
  }
  if (dt != h->slowState) {
    ++h->slowCounter;
    // Slower in both directions: the fourth differing frame in a row switches on (80 ms) and the
    // 51st switches off (about 1 s).
    if (h->slowCounter > (h->slowState == 0 ? kSlowRise : kSlowFall)) {
      h->slowState = dt;
      h->slowCounter = 0;
    }
  } else {
    h->slowCounter = 0;
  }
  in.slowDecision = h->slowState;
  in.strongSuppression = 0;
  if (h->resOn == 1 && nsOn) {
    // Replaces the slow decision with a simple hold: after the last double-talk frame the decision
    // stays 1 for nine more frames and drops on the tenth.
    h->resOnHold = dt ? 10 : std::max(0, h->resOnHold - 1);
    in.slowDecision = h->resOnHold > 0 ? 1 : 0;
    in.strongSuppression = 1;
  }
}

// The middleware floor replaces the post-filter's own while a suppressor mode is on; the own
// floor is saved once, on the way in, and given back on the way out.
void ApplyFloor(Aecm_aec* h) {
  EchoNsPostFilter* f = h->postFilter;
  if (f->rnnMode >= 1 && f->rnnMode <= 9) {
    if (!h->middlewareFloorApplied) {
      f->savedGainFloor = f->gainFloor;
      h->middlewareFloorApplied = 1;
    }
    // Computed on each call, so a changed middlewareFloorDb acts on the next filtered frame. For
    // example, -70 dB gives about 0.000316.
    f->gainFloor = std::pow(10.0f, f->middlewareFloorDb / 20.0f);
  } else if (h->middlewareFloorApplied) {
    f->gainFloor = f->savedGainFloor;
    h->middlewareFloorApplied = 0;
  }
}

// Also cleans up after a partly failed creation: the handle is zero-filled at first, so parts that
// were not made are null and skipped. The handle goes last because the parts are reached through
// it.
void FreeParts(Aecm_aec* h) {
  if (h->bind.core) AecmCore_Free(h->bind.core);
  if (h->suppressor) Mdf_Free(h->suppressor);
  if (h->postFilter) {
    PostFilter_Free(h->postFilter);
    VyraFree(h->postFilter);
  }
  for (BlockResampler* r :
       {h->farToWorking, h->captureToProcessing, h->processingToOutput, h->captureToWorking}) {
    if (r) VyraFree(r);
  }
  VyraFree(h);
}

}  // namespace

void LevelTracker_Init(EchoLevelTracker* t, int32_t rate, float fullScale) {
  std::memset(t, 0, sizeof(EchoLevelTracker));
  // A sample at 8 kHz lasts twice as long as at 16 kHz, so the factor is roughly squared (0.999 *
  // 0.999 = 0.998) to keep the decay time the same.
  t->fastDecay = rate == 8000 ? 0.998002f : 0.999f;
  t->slowDecay = rate == 8000 ? 0.992218f : 0.996101f;
  t->floorRise = 0.999908f;
  t->onFactor = 2.0f;
  t->offFactor = 1.414f;
  t->offset = fullScale * 0.0032f;
  t->slow = t->floor = fullScale * 0.1f;
}

namespace {

int32_t ActiveSamples(EchoLevelTracker* t, const int16_t* block, int32_t n) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float a = static_cast<float>(std::min(std::abs(int32_t{block[i]}), 32767));
    // The fast and slow envelopes jump up to a louder sample and decay towards a quieter one. The
    // floor does the reverse: it drops at once to the slow envelope and creeps up towards it.
    t->fast = a >= t->fast ? a : (t->fast - a) * t->fastDecay + a;
    t->slow = a >= t->slow ? a : (t->slow - a) * t->slowDecay + a;
    t->floor = t->slow < t->floor ? t->slow : (t->floor - t->slow) * t->floorRise + t->slow;
    // Two thresholds give hysteresis, and between them the previous state stays. With a floor of
    // 100 and an offset of about 105, activity starts above 305 and ends below 246.
    if (t->fast > t->floor * t->onFactor + t->offset) {
      t->active = 1;
    } else if (t->floor * t->offFactor + t->offset > t->fast) {
      t->active = 0;
    }
    t->frameMax = std::max(t->frameMax, t->fast);
    count += t->active;
  }
  return count;
}

}  // namespace

int32_t LevelTracker_FrameActive(EchoLevelTracker* t, const int16_t* block, int32_t n) {
  if (n <= 0) return t->frameResult = 0;
  // More than two thirds of the samples must be active: for n = 160 the integer limit is 106, so
  // 107 are needed.
  t->frameResult = ActiveSamples(t, block, n) > (2 * n) / 3 ? 1 : 0;
  return t->frameResult;
}

// Returns a latch rather than the state of this block. A loud block has to open the start gate,
// then six qualifying blocks set the latch, and later silence does not clear it; LevelTracker_Init
// does.
int32_t LevelTracker_FarActive(EchoLevelTracker* t, const int16_t* block, int32_t n) {
  if (n <= 0) return t->latched;
  int32_t peak = -32768, sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The peak is the highest signed value, while the mean below is taken over magnitudes.
    peak = std::max(peak, int32_t{block[i]});
    sum += std::abs(int32_t{block[i]});
  }
  const int32_t mean = sum / n;
  if (!t->started) {
    // Until a block has both a peak of at least 1000 and a mean of at least 200, the envelopes are
    // not fed at all.
    if (peak < 1000 || mean < 200) return 0;
    t->started = 1;
  }
  if (ActiveSamples(t, block, n) > (2 * n) / 3) {
    if (peak >= 450 && mean >= 200) {
      ++t->activeRun;
      t->quietRun = 0;
    } else {
      ++t->quietRun;
    }
    t->frameResult = 1;
  } else {
    ++t->quietRun;
    // Short gaps are tolerated: the run of active blocks is dropped only when an inactive block
    // brings the quiet count to three or more.
    if (t->quietRun > 2) t->activeRun = 0;
    t->frameResult = 0;
  }
  if (t->activeRun >= 6) t->latched = 1;
  return t->latched;
}

Aecm_aec* Aecmaec_Creat(int32_t* error) {
  int32_t dummy = 0;
  if (!error) error = &dummy;
  *error = kAecmFailed;
  auto* h = AllocZeroed<Aecm_aec>();
  if (!h) return nullptr;
  h->suppressor = Mdf_Create();
  h->postFilter = AllocZeroed<EchoNsPostFilter>();
  h->farToWorking = AllocZeroed<BlockResampler>();
  h->captureToProcessing = AllocZeroed<BlockResampler>();
  h->processingToOutput = AllocZeroed<BlockResampler>();
  h->captureToWorking = AllocZeroed<BlockResampler>();
  const bool resamplers =
      h->farToWorking && h->captureToProcessing && h->processingToOutput && h->captureToWorking;
  // The core is created only after the other allocations have succeeded, as the tests stop at the
  // first failure.
  if (!h->suppressor || !resamplers || AecmCore_Create(&h->bind.core) != 0) {
    FreeParts(h);
    return nullptr;
  }
  // Tested after the other parts so that this failure can be reported with its own code.
  if (!h->postFilter) {
    *error = kAecmPostFilterFailed;
    FreeParts(h);
    return nullptr;
  }
  // The binding borrows both pointers; FreeParts releases them through the handle.
  h->bind.filter = h->suppressor;
  h->bind.postFilter = h->postFilter;
  h->rnnModel = RnnModel_Shipped();
  *error = kAecmOk;
  return h;
}

int32_t Aecmaec_Free(Aecm_aec* h) {
  if (!h) return kAecmNullArgument;
  if (!h->suppressor) return kAecmFailed;
  FreeParts(h);
  return kAecmOk;
}

int32_t Aecmaec_Init(Aecm_aec* h, int32_t farRate, int32_t captureRate, int32_t outputRate,
                     int32_t quality) {
  if (!h || !h->suppressor) return kAecmNullArgument;
  if (!RateListed(farRate)) {
    KELD_LOG(kKeldInfo, "Wrong sample-rate of rnd@Aecmaec_Init\n");
    return kAecmBadRate;
  }
  if (!RateListed(captureRate)) {
    KELD_LOG(kKeldInfo, "Wrong sample-rate of cap@Aecmaec_Init\n");
    return kAecmBadRate;
  }
  if (!RateListed(outputRate)) {
    KELD_LOG(kKeldInfo, "Wrong sample-rate of out@Aecmaec_Init\n");
    return kAecmBadRate;
  }
  // A repeated call with the same three rates keeps the adapted state and ignores a different
  // quality. The first call after creation gets past this because the stored rates are zero, which
  // is not a listed rate.
  if (farRate == h->farRate && captureRate == h->captureRate && outputRate == h->outputRate) {
    return kAecmOk;
  }
  h->highQuality = 0;
  int32_t working = 16000, processing = 16000;
  // One 8 kHz endpoint pulls both internal rates down to 8000. Otherwise the canceller works at
  // 16000, and processing rises to 32000 only with quality above 0 and a lower capture or output
  // rate of 32000, 44100 or 48000. Capture at 48000 with output at 16000 therefore stays at 16000.
  if (farRate == 8000 || captureRate == 8000 || outputRate == 8000) {
    working = processing = 8000;
  } else if (captureRate != 24000) {
    const int32_t lower = std::min(captureRate, outputRate);
    if (lower == 32000 || lower == 44100 || lower == 48000) {
      h->highQuality = quality > 0 ? 1 : 0;
      processing = quality > 0 ? 32000 : 16000;
    }
  }
  h->workingRate = working;
  h->processingRate = processing;
  for (auto [r, in, out] : {std::tuple{h->farToWorking, farRate, working},
                            std::tuple{h->captureToProcessing, captureRate, processing},
                            std::tuple{h->processingToOutput, processing, outputRate},
                            std::tuple{h->captureToWorking, captureRate, working}}) {
    if (in != out && BlockResampler_Init(r, in, out) != 0) return kAecmBadRate;
  }
  // Stored only after the resamplers accepted their rates, so a retry after a resampler failure
  // does not take the early return above.
  h->farRate = farRate;
  h->captureRate = captureRate;
  h->outputRate = outputRate;

  AecmCoreBinding& b = h->bind;
  b.processingRate = processing;
  b.workingRate = working;
  // Set when processing runs above the working rate, as with 32000 over 16000.
  b.wideband = processing > working ? 1 : 0;
  std::memset(&b.split32, 0, sizeof(b.split32));
  std::memset(b.merge32, 0, sizeof(b.merge32));
  std::memset(&b.split48, 0, sizeof(b.split48));
  std::memset(b.merge48, 0, sizeof(b.merge48));
  std::memset(b.highDelay, 0, sizeof(b.highDelay));
  b.delayReadyLogged = 0;
  Mdf_Init(h->suppressor, kAecmBlock, working);
  if (AecmCore_Init(b.core, working) != 0) return kAecmFailed;
  PostFilter_Init(h->postFilter, processing);
  Aecmaec_SetNsLevel(h->postFilter, kNsLevelDefault);
  h->postFilter->suppressionMode = 0;
  h->postFilter->enablePimpleReduce = 0;

  LevelTracker_Init(&h->farTracker, working, kFullScale);
  LevelTracker_Init(&h->nearTracker, working, kFullScale);
  h->leakCounter = 0;
  h->resOn = h->resOnHold = 0;
  h->jack35 = 0;
  h->machineType[0] = '\0';
  h->slowState = h->slowCounter = h->hangover = h->fastState = h->fastCounter = 0;
  h->fastLimit = kFastLimit;
  h->doubleTalk = 0;
  h->middleware = 0;
  h->rnnMode = h->savedRnnMode = 0;
  h->postFilter->rnnMode = 0;
  h->middlewareFloorDb = h->savedFloorDb = kDefaultFloorDb;
  h->middlewareFloorApplied = 0;
  return kAecmOk;
}

int32_t Aecmaec_BufferFarend(Aecm_aec* h, const int16_t* samples, int32_t count) {
  if (!h || !samples) return kAecmNullArgument;
  if (count <= 0) return kAecmBadCount;
  if (h->workingRate != 8000 && h->workingRate != 16000) return kAecmBadWorkingRate;
  // Predicts the count after conversion so that partial blocks can be refused up front. From 48000
  // to 16000, 960 samples give 320, two blocks of 160, while 500 give 166 and are refused.
  const auto working =
      static_cast<int32_t>(static_cast<float>(h->workingRate) * count / h->farRate);
  const int32_t block = h->workingRate / 100;
  // Any far-end rate, as long as the working-rate blocks fit the work area.
  const int32_t room =
      h->farRate == h->workingRate ? count : BlockResampler_MaxOutput(h->farToWorking, count);
  if (working % block != 0 || room > kAecmMaxFrame) return kAecmBadCount;
  // Zero passes the remainder test above, for instance 2 samples at 48 kHz, so it needs its own
  // check.
  if (working == 0) return kAecmFailed;
  int16_t converted[kAecmMaxFrame];
  const int32_t got =
      Convert(h->farToWorking, h->farRate, h->workingRate, samples, count, converted);
  // Starts as a failure so that a conversion yielding less than one block is reported; otherwise
  // the last block's result is returned.
  int32_t result = kAecmFailed;
  for (int32_t i = 0; i + block <= got; i += block) {
    result = AecmCore_BufferFarend(h->bind.core, converted + i, 0, block);
  }
  return result;
}

// Reads two 10 ms blocks from the far-end ring and discards them, the amount that belongs to one
// 20 ms capture frame. A short first read is reported, but the second read still takes place.
int32_t Aecmaec_SkipFarend(Aecm_aec* h) {
  if (!h) return kAecmNullArgument;
  if (h->workingRate != 8000 && h->workingRate != 16000) return kAecmBadWorkingRate;
  AecmCore* core = h->bind.core;
  if (core->initMarker != kAecmInitMarker) return kAecmFailed;
  const int32_t block = h->workingRate / 100;
  int16_t scratch[2 * kAecmFrame];
  int32_t result = kAecmOk;
  for (int32_t i = 0; i < 2; ++i) {
    const int16_t* data = nullptr;
    if (static_cast<int32_t>(RingBuf_Read(core->farRing, &data, scratch, block)) < block) {
      result = kAecmFailed;
    }
  }
  return result;
}

int32_t Aecmaec_Process(Aecm_aec* h, const int16_t* capture, int32_t count, int16_t* output,
                        int32_t* outCount, int32_t* status, int32_t ecActive, int32_t nsOn) {
  if (count <= 0) return kAecmBadCount;
  if (!h || !capture || !output || !outCount) return kAecmNullArgument;
  if (!h->bind.core || !h->suppressor || !h->postFilter) return kAecmNullArgument;
  if (!RateListed(h->farRate)) {
    KELD_LOG(kKeldInfo, "Wrong sample-rate of rnd@Aecmaec_Process\n");
    return kAecmBadRate;
  }
  if (!RateListed(h->captureRate)) {
    KELD_LOG(kKeldInfo, "Wrong sample-rate of cap@Aecmaec_Process\n");
    return kAecmBadRate;
  }
  if (!RateListed(h->outputRate)) {
    KELD_LOG(kKeldInfo, "Wrong sample-rate of out@Aecmaec_Process\n");
    return kAecmBadRate;
  }
  // Adding 0.5 rounds to the nearest whole number, so a product slightly under 441 at 44100 Hz is
  // not cut to 440.
  const auto c = static_cast<int32_t>(h->captureRate * 0.01 + 0.5);
  const auto p = static_cast<int32_t>(h->processingRate * 0.01 + 0.5);
  const auto w = static_cast<int32_t>(h->workingRate * 0.01 + 0.5);
  // The post-filter works on 20 ms: exactly two blocks, which also bounds every work area.
  if (count != 2 * c) return kAecmBadCount;
  EchoNsPostFilter* pf = h->postFilter;
  pf->in.bypassed = ecActive != 1 ? 1 : 0;
  pf->in.nsOn = nsOn ? 1 : 0;

  int16_t proc[kAecmMaxFrame], work[kAecmMaxFrame];
  const int32_t procCount =
      Convert(h->captureToProcessing, h->captureRate, h->processingRate, capture, count, proc);
  if (h->processingRate == h->workingRate) {
    std::memcpy(work, proc, sizeof(int16_t) * procCount);  // the same conversion
  } else {
    Convert(h->captureToWorking, h->captureRate, h->workingRate, capture, count, work);
  }
  // Counted from what the resampler delivered, so a short conversion leads to fewer blocks and a
  // shorter output.
  const int32_t blocks = procCount / p;

  int16_t cancelled[kAecmMaxFrame] = {}, echo[kAecmMaxFrame] = {}, cleaned[kAecmMaxFrame];
  // Starts far below any real confidence so that the first block replaces it; afterwards it is the
  // highest value of the frame.
  float confidence = -1e9f;
  for (int32_t b = 0; b < blocks; ++b) {
    // Runs before the bypass test, so the near tracker keeps following the capture level while
    // echo cancelling is off.
    h->nearActive = LevelTracker_FrameActive(&h->nearTracker, work + b * w, w);
    if (ecActive != 1) continue;
    const int32_t r = AecmCore_Process(&h->bind, proc + b * p, cancelled + b * p, w, 0,
                                       echo + b * p, h->alignedFar);
    if (r != 0) return r;
    const float blockConfidence = h->bind.core->state->delayConfidence;
    confidence = std::max(confidence, blockConfidence);
    h->suppressor->delayConfidence = confidence;
    pf->in.cancellerActivity = confidence;
    // Uses this block's own confidence, not the frame maximum. The post-filter runs after the
    // loop, so echoFlag still comes from an earlier frame.
    h->doubleTalk =
        h->suppressor->farActivity && (blockConfidence >= kEchoConfidence || pf->echoFlag) ? 1 : 0;
    // Both calls read alignedFar, so they have to follow AecmCore_Process for the same block.
    CountFarActivity(h, w);
    WatchLeak(h, proc + b * p, cancelled + b * p, p, w);
  }
  pf->in.farActive = h->suppressor->farActivity;

  const int32_t processed = blocks * p;
  const int16_t* result = cleaned;
  if (ecActive != 1) {
    h->doubleTalk = 0;
    // With both functions off the post-filter is skipped and the converted capture goes straight
    // to the output conversion. With noise suppression alone, the filter gets that capture and a
    // null echo.
    if (!nsOn) result = proc;
  }
  if (result == cleaned) {
    HoldDecisions(h, ecActive == 1, nsOn);
    ApplyFloor(h);
    const int32_t r = PostFilter_Process(pf, ecActive == 1 ? cancelled : proc,
                                         ecActive == 1 ? echo : nullptr, cleaned, processed);
    if (r != 0) return r;
    if (status) *status = pf->echoFlag;
    // Silences the start of far-end activity until CountFarActivity lifts the mute. It follows the
    // post-filter, which therefore still processes the muted frames.
    if (ecActive == 1 && h->suppressor->muteEnable && h->farTracker.latched && processed > 0) {
      std::memset(cleaned, 0, sizeof(int16_t) * processed);
    }
  } else {
    // With doubleTalk at 0 this lets the slow decision wind down, while the fast state and the
    // hangover stay frozen until cancelling resumes.
    HoldDecisions(h, false, nsOn);
    if (status) *status = 0;
  }
  *outCount =
      Convert(h->processingToOutput, h->processingRate, h->outputRate, result, processed, output);
  return kAecmOk;
}

int32_t PostFilter_SetRnnMode(EchoNsPostFilter* f, int32_t mode, const RnnModel* model) {
  if (!f) return -1;
  mode = std::max(0, mode);
  if (mode == f->rnnMode) return 0;
  f->rnnMode = mode;
  // The denoise state is created on the first nonzero mode that has a valid model and is kept when
  // the mode returns to 0. A failed allocation leaves it null and the call still returns 0.
  if (mode != 0 && !f->rnn && RnnModel_Valid(model)) {
    auto* state = AllocZeroed<RnnDenoiseState>();
    if (state) {
      state->sampleRate = 16000;
      state->frameDurationMs = 10;
      state->model = model;
    }
    f->rnn = state;
  }
  return 0;
}

int32_t Aecmaec_Set_RnnMode(Aecm_aec* h, int32_t mode) {
  if (!h) return kAecmNullArgument;
  if (mode == h->rnnMode) return kAecmOk;
  KELD_LOG(kKeldInfo, "%s: RNNMode = %d, mode = %d\n", __func__, h->rnnMode, mode);
  h->rnnMode = mode;
  PostFilter_SetRnnMode(h->postFilter, mode, h->rnnModel);
  return kAecmOk;
}

int32_t Aecmaec_EnableMiddlewareMode(Aecm_aec* h) {
  if (!h) return kAecmNullArgument;
  // A second call must not get through, or the saved floor and mode would be overwritten with the
  // middleware values. Aecmaec_Init clears the flag, so the mode has to be enabled again after a
  // new setup.
  if (h->middleware) return kAecmOk;
  h->middleware = 1;
  KELD_LOG(kKeldInfo, "%s: %d\n", __func__, 1);
  h->savedFloorDb = h->middlewareFloorDb;
  h->savedRnnMode = h->rnnMode;
  h->middlewareFloorDb = kMiddlewareFloorDb;
  PostFilter_SetFloor(h->postFilter, kMiddlewareFloorDb);
  // Mode 3 lies in the range 1 to 9 that ApplyFloor tests, so the floor is swapped on the next
  // filtered frame.
  h->rnnMode = 3;
  PostFilter_SetRnnMode(h->postFilter, 3, h->rnnModel);
  return kAecmOk;
}

int32_t Aecmaec_SetRnnModel(Aecm_aec* h, const RnnModel* model) {
  if (!h) return kAecmNullArgument;
  // Keeps only the pointer, so the model must outlive its use here. A denoise state that already
  // exists keeps the model it was created with.
  h->rnnModel = model;
  return kAecmOk;
}

int32_t Aecmaec_SetNsLevel(EchoNsPostFilter* f, int32_t level) {
  if (!f) return kAecmNullArgument;
  return PostFilter_SetNsLevel(f, level);
}

float DspMean(const int16_t* x, int32_t n) {
  if (!x || n <= 0) return 0.0f;
  float s = 0.0f;
  for (int32_t i = 0; i < n; ++i) s += x[i];
  return s / n;
}

float DspDotMean(const int16_t* x, const int16_t* y, int32_t n) {
  if (!x || !y || n <= 0) return 0.0f;
  float s = 0.0f;
  // Summed in float because three full-scale products of about 1.07e9 would already overflow 32
  // bits.
  for (int32_t i = 0; i < n; ++i) s += static_cast<float>(x[i]) * y[i];
  return s / n;
}

// Correlates 160 samples with those lag positions earlier, so for a positive lag the caller must
// provide that many valid samples before x. A signal that repeats exactly every lag samples gives
// 1.
double DspNormXCorr(const int16_t* x, int32_t lag) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (int32_t i = 0; i < 160; ++i) {
    const double a = x[i], b = x[i - lag];
    xy += a * b;
    xx += a * a;
    yy += b * b;
  }
  const double d = std::sqrt(yy * xx);
  return d > 0.0 ? xy / d : 0.0;  // silence correlates with nothing
}
