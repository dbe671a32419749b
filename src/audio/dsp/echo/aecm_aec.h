// The echo-canceller module: one handle around the canceller core (aecm_core.h), its adaptive
// filter (mdf.h) and the spectral post-filter (echo_ns_post_filter.h). It converts between the
// device rates and the rates the blocks work at (a working rate of 8 or 16 kHz for the canceller,
// a processing rate of 8, 16 or 32 kHz for the post-filter), splits frames into 10 ms blocks,
// tracks near-end and far-end activity, decides per block whether echo is present and holds
// that decision for the post-filter, watches for leaking echo, mutes the first second of far-end
// activity while the filter has learnt nothing, and carries the switches of the recurrent
// suppressor, the middleware mode and the noise-suppression level.
//
// Use: Aecmaec_Creat once, Aecmaec_Init with the far-end, capture and output rates (again when
// they change; unchanged rates keep everything adapted), then per played frame
// Aecmaec_BufferFarend and per captured 20 ms frame Aecmaec_Process; Aecmaec_Free at the end.
// Its caller is the echo-cancellation node, which serialises every call under its own lock on
// the capture thread. Allocation happens in Aecmaec_Creat and when the recurrent suppressor is
// first switched on, never per frame.
#pragma once

#include <cstdint>

#include "audio/dsp/echo/aecm_core.h"
#include "audio/dsp/resample/block_resampler.h"

struct MdfState;
struct EchoNsPostFilter;
struct RnnModel;

// Results.
constexpr int32_t kAecmOk = 0;
constexpr int32_t kAecmFailed = -1;
constexpr int32_t kAecmBadRate = -2;
constexpr int32_t kAecmNullArgument = -3;
constexpr int32_t kAecmBadCount = -5;
constexpr int32_t kAecmBadWorkingRate = -6;
constexpr int32_t kAecmPostFilterFailed = -8;

// The largest capture, far-end or output frame: 20 ms at 48 kHz.
constexpr int32_t kAecmMaxFrame = 960;

// A level tracker of the module: a fast and a slow peak follower over a rising floor.
struct EchoLevelTracker {
  float fastDecay;
  float slowDecay;
  float floorRise;
  float onFactor;
  float offFactor;
  float offset;
  float fast;
  float slow;
  float floor;
  float frameMax;
  int32_t active;
  int32_t frameResult;
  int32_t started;
  int32_t latched;
  int32_t activeRun;
  int32_t quietRun;
};

void LevelTracker_Init(EchoLevelTracker* tracker, int32_t rate, float fullScale);
// 1 when more than 2/3 of the samples are active.
int32_t LevelTracker_FrameActive(EchoLevelTracker* tracker, const int16_t* block, int32_t n);
// Far-end activity: the latched flag, set for good once 6 active blocks followed each other.
int32_t LevelTracker_FarActive(EchoLevelTracker* tracker, const int16_t* block, int32_t n);

struct Aecm_aec {
  int32_t farRate;
  int32_t captureRate;
  int32_t outputRate;
  AecmCoreBinding bind;  // the core, the filter, the post-filter and what the core reads
  MdfState* suppressor;  // the adaptive filter's record (the same as bind.filter)
  EchoNsPostFilter* postFilter;
  int32_t workingRate;
  int32_t processingRate;
  int32_t highQuality;
  BlockResampler* farToWorking;
  BlockResampler* captureToProcessing;
  BlockResampler* processingToOutput;
  BlockResampler* captureToWorking;
  int16_t alignedFar[2 * kAecmFrame];
  char machineType[16];  // written by the node every frame
  int32_t leakCounter;   // +10 per leak event
  float outputPeak;
  float nearPeak;
  float nearMinusRest;
  float farPeak;
  float outputMinusFar;
  float nearMinusRemoved;
  float shapedOutput;
  int32_t nearFlag;  // the suppressor's near-end flag
  int32_t resOn;     // strong-suppression switch; nothing turns it on
  int32_t resOnHold;
  EchoLevelTracker farTracker;
  EchoLevelTracker nearTracker;
  int32_t nearActive;
  int32_t doubleTalk;  // echo present in the last block
  int32_t jack35;
  int32_t slowState;
  int32_t slowCounter;
  int32_t hangover;
  int32_t fastState;
  int32_t fastCounter;
  int32_t fastLimit;
  int32_t middleware;
  int32_t rnnMode;
  int32_t savedRnnMode;
  float middlewareFloorDb;
  float savedFloorDb;
  int32_t middlewareFloorApplied;  // the post-filter's own floor is saved while this is set
  const RnnModel* rnnModel;
};

// The handle, or null with -1 (allocation or core) or -8 (post-filter) in *error.
Aecm_aec* Aecmaec_Creat(int32_t* error);
int32_t Aecmaec_Free(Aecm_aec* handle);
// Rates from 8000, 16000, 24000, 32000, 44100, 48000, 96000, 192000; quality above 0 lets a
// 32 kHz or faster capture and output keep their upper band.
int32_t Aecmaec_Init(Aecm_aec* handle, int32_t farRate, int32_t captureRate, int32_t outputRate,
                     int32_t quality);
// Played samples at the far-end rate: a whole number of 10 ms blocks at the working rate, at
// most 60 ms of them.
int32_t Aecmaec_BufferFarend(Aecm_aec* handle, const int16_t* samples, int32_t count);
// Drops two 10 ms blocks of buffered far end.
int32_t Aecmaec_SkipFarend(Aecm_aec* handle);
// One 20 ms capture frame (count samples at the capture rate) to `output` at the output rate;
// *outCount gets the samples written, *status the post-filter's echo flag. ecActive 1 runs the
// canceller; nsOn the noise suppression.
int32_t Aecmaec_Process(Aecm_aec* handle, const int16_t* capture, int32_t count, int16_t* output,
                        int32_t* outCount, int32_t* status, int32_t ecActive, int32_t nsOn);
int32_t Aecmaec_Set_RnnMode(Aecm_aec* handle, int32_t mode);
int32_t Aecmaec_EnableMiddlewareMode(Aecm_aec* handle);
// The network the recurrent suppressor runs; by default the shipped one. Null switches the
// suppressor off: its modes then fall back to 0.
int32_t Aecmaec_SetRnnModel(Aecm_aec* handle, const RnnModel* model);
// Noise-suppression level of the post-filter, -2..3.
int32_t Aecmaec_SetNsLevel(EchoNsPostFilter* postFilter, int32_t level);
// The post-filter's suppressor mode; a mode other than 0 allocates the suppressor's state when
// there is a valid model and none yet. -1 without a post-filter.
int32_t PostFilter_SetRnnMode(EchoNsPostFilter* postFilter, int32_t mode, const RnnModel* model);

// Small helpers of the node's stereo reduction. Empty or silent inputs give 0.
float DspMean(const int16_t* x, int32_t n);
float DspDotMean(const int16_t* x, const int16_t* y, int32_t n);
// Normalised correlation of x[0..159] with x[-lag..159-lag]; the caller provides the history.
double DspNormXCorr(const int16_t* x, int32_t lag);
