/*
 * Mixes 16-bit inputs with a gain each, measures the level per frame, and applies a smoothed gain
 * taken from a piecewise linear curve in dB. Set-up runs in a fixed order: configuration, curve
 * preset, segments and coefficients, then the level detector. Processing splits a block into
 * chunks that fit the stack buffers and carries the detector, smoother and delay state in the
 * record from chunk to chunk. In normal mode the detector reads the signal before the look-ahead
 * delay, so the gain can begin to fall before a peak reaches the output.
 */
#include "audio/dsp/dynamics/drc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "audio/dsp/kernels/asym_smooth.h"
#include "audio/dsp/kernels/exp10.h"
#include "audio/dsp/kernels/saturate.h"

namespace {

constexpr float kDetectorStartDb = -150.0f;
constexpr int32_t kLookAheadFrames = 10;
constexpr float kAttackMs = 1.0f;
constexpr float kReleaseMs = 130.0f;
constexpr double kSmoothingResidue = 1.0 - 0.95;  // the share of a step left after the time
constexpr std::array<int32_t, 13> kLimiterRatesHz = {
    8000, 9600, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// The gain-stage preset of the hard limit.
constexpr int32_t kPresetHardLimit = 3;

// The gain computer and the detector keep their own copies of channels and rate.
// Drc_BuildGainCurve reads curveRate, so this must run before it.
void CopyConfiguration(DrcState* s) {
  s->curveChannels = s->channels;
  s->detector.channels = s->channels;
  s->curveRate = s->sampleRate;
  s->detector.sampleRate = s->sampleRate;
}

void CommonPresetStart(DrcState* s) {
  s->attackMs = kAttackMs;
  s->releaseMs = kReleaseMs;
  s->curveBypass = 0;
  s->exportMode = kDrcExportNone;
  s->kneeCount = 2;
  s->lowSlope = 1.0f;
}

// Puts the upper knee where the straight line from (0 dBFS in, top out) reaches 0 dBFS out
// after `headroom` dB, lying on the unity line. x0 is the lower knee level.
void PlaceUpperKnee(DrcState* s, float x0, float headroom) {
  const float t = s->topLevel;
  // q is the headroom at which the upper knee would fall onto the lower one; r is kept just above
  // it so that the knees stay in order. For x0 = -4.5, top -1.2 and headroom 3, q is 1.64, so r
  // stays 3 and the upper knee lands at -2 dB in and out. When top equals x0, q is infinite and
  // both knees end up at x0, which relies on IEEE division.
  const float q = t * x0 / (t - x0);
  float r = headroom;
  if (static_cast<double>(q) + 0.01 > r) r = q + 0.01f;
  const float slope = t / r + 1.0f;
  s->knee[0] = {x0, x0};
  s->knee[1].input = t / slope;
  s->knee[1].output = t - (t / r) * (t / slope);
}

void LoadPreset(DrcState* s, float detectorReleaseMs, int32_t clamp, float kneeLevel, float top,
                float singleHeadroom, float perInputHeadroom) {
  CommonPresetStart(s);
  s->detector.releaseMs = detectorReleaseMs;
  s->clampFullScale = clamp;
  s->topLevel = top;
  // Reads inputCount, so the count must be set before a preset is loaded. Two inputs at 0.4 per
  // input get 1 x 6 x 0.4 = 2.4 dB of headroom.
  const float headroom = s->inputCount == 1
                             ? singleHeadroom
                             : static_cast<float>(s->inputCount - 1) * 6.0f * perInputHeadroom;
  PlaceUpperKnee(s, kneeLevel, headroom);
}

// The smoothing and output of the gain computer for one chunk of frames.
template <class Sample>
void GainChunk(DrcState* s, const Sample* x, const float* levels, int32_t frames, int16_t* out,
               float* exportBuffer, bool pinFullScale) {
  float g[kDrcMaxFrames], t[kDrcMaxFrames], y[kDrcMaxFrames];
  // The export buffer takes the place of one work array instead of being filled by a copy, so it
  // needs room for one float per frame.
  float* gp = exportBuffer && s->exportMode == kDrcExportStaticDb ? exportBuffer : g;
  float* tp = exportBuffer && s->exportMode == kDrcExportTargetGain ? exportBuffer : t;
  float* yp = exportBuffer && s->exportMode == kDrcExportSmoothedGain ? exportBuffer : y;
  // Above fullScaleInput the curve would give more than 0 dBFS; a gain of -level holds the output
  // at exactly 0. A hard limit curve never gets there and has fullScaleInput -1, which turns the
  // pin off.
  const bool pin = pinFullScale && s->clampFullScale == 1 && s->fullScaleInput > 0.0f;
  for (int32_t k = 0; k < frames; ++k) {
    const float level = levels[k];
    gp[k] = pin && level > s->fullScaleInput
                ? -level
                : Drc_CurveGain(level, s->segSlope, s->segOffset, s->segKneeCount, s->kneeX);
    // Below the knees the gain is exactly 0 dB: no power needed.
    tp[k] = gp[k] == 0.0f ? 1.0f : static_cast<float>(Exp10(gp[k] / 20.0));
  }
  AsymSmooth_Process(tp, yp, &s->smoothedGain, &s->lastTargetGain, s->attackMix, s->attackCoef,
                     s->releaseMix, s->releaseCoef, frames);
  // Both channels of a frame get the same gain, so the stereo balance does not shift when the
  // limiter works.
  if (s->curveChannels == 2) {
    for (int32_t k = 0; k < frames; ++k) {
      out[2 * k] = SaturateSample(static_cast<float>(x[2 * k]) * yp[k]);
      out[2 * k + 1] = SaturateSample(static_cast<float>(x[2 * k + 1]) * yp[k]);
    }
  } else {
    for (int32_t k = 0; k < frames; ++k) out[k] = SaturateSample(static_cast<float>(x[k]) * yp[k]);
  }
}

template <class Sample>
void ApplyGain(DrcState* s, const Sample* x, const float* levels, int32_t n, int16_t* out,
               float* exportBuffer, bool pinFullScale) {
  if (s->curveBypass == 1) {
    for (int32_t i = 0; i < n; ++i) out[i] = SaturateSample(static_cast<int32_t>(x[i]));
    return;
  }
  const int32_t channels = s->curveChannels == 2 ? 2 : 1;
  const int32_t frames = n / channels;
  // Samples advance by frames x channels, while levels and the export buffer advance by frames:
  // the second stereo chunk starts at sample 7680 but at level 3840.
  for (int32_t done = 0; done < frames; done += kDrcMaxFrames) {
    const int32_t k = std::min(kDrcMaxFrames, frames - done);
    GainChunk(s, x + done * channels, levels + done, k, out + done * channels,
              exportBuffer ? exportBuffer + done : nullptr, pinFullScale);
  }
}

// One chunk of at most kDrcMaxSamples samples.
void ProcessChunk(DrcState* s, const int16_t* const* inputs, int32_t n, int16_t* output,
                  float* levels, bool delay) {
  if (n < 1) return;
  int32_t mixed[kDrcMaxSamples];
  float work[kDrcMaxSamples];
  const bool useDelay = delay && s->saturateOnly != 1 && s->levelMode != kDrcLevelModeExternal;

  // Plain multiply: with preset 0 and a gain within -1..1 the output cannot grow, so the detector
  // and curve are skipped and `levels` is not written. The delay still applies, which keeps the
  // latency of the other path.
  if (s->inputCount == 1 && std::fabs(s->inputGain[0]) <= 1.0f && s->preset == 0) {
    const float gain = s->inputGain[0];
    if (gain == 1.0f) {
      if (output != inputs[0]) std::memmove(output, inputs[0], sizeof(int16_t) * n);
    } else {
      for (int32_t i = 0; i < n; ++i) {
        // Only -1 x -32768 leaves the 16-bit range.
        output[i] = SaturateSample(static_cast<float>(inputs[0][i]) * gain);
      }
    }
    if (useDelay) {
      for (int32_t i = 0; i < n; ++i) mixed[i] = output[i];
      Drc_LookAheadDelay(s, mixed, n, mixed);
      for (int32_t i = 0; i < n; ++i) output[i] = static_cast<int16_t>(mixed[i]);
    }
    return;
  }

  const int32_t count = std::clamp(s->inputCount, 1, kDrcMaxInputs);
  // The sum is kept in 32 bits without saturation so that the detector sees the true overshoot:
  // two samples of 30000 give 60000, about 5.3 dB above full scale. The whole chunk is mixed
  // before any output is written, so output may be the first input.
  for (int32_t i = 0; i < n; ++i) {
    float v = static_cast<float>(inputs[0][i]) * s->inputGain[0];
    for (int32_t k = 1; k < count; ++k) v += static_cast<float>(inputs[k][i]) * s->inputGain[k];
    mixed[i] = static_cast<int32_t>(v);
  }
  if (s->saturateOnly == 1) {
    for (int32_t i = 0; i < n; ++i) output[i] = SaturateSample(mixed[i]);
    return;
  }
  // The caller's array receives the detector levels here, so no export buffer is passed on and
  // exportMode has no effect.
  if (s->levelMode == kDrcLevelModeExternal) {
    float* frameLevels = levels && delay ? levels : work;
    LevelDetector_Process32(&s->detector, mixed, n, frameLevels);
    ApplyGain(s, mixed, frameLevels, n, output, nullptr, true);
    return;
  }
  // Detect first, then delay: the delay overwrites `mixed` in place. The levels therefore run
  // delayLength samples ahead of the audio they are applied to.
  LevelDetector_Process32(&s->detector, mixed, n, work);
  if (delay) Drc_LookAheadDelay(s, mixed, n, mixed);
  ApplyGain(s, mixed, work, n, output, delay ? levels : nullptr, true);
}

void Process(DrcState* s, const int16_t* const* inputs, int32_t n, int16_t* output, float* levels,
             bool delay) {
  const int32_t channels = s->channels == 2 ? 2 : 1;
  // An odd last sample of a stereo block is dropped and its output left unwritten.
  n = n / channels * channels;  // whole frames
  const int16_t* shifted[kDrcMaxInputs];
  const int32_t count = std::clamp(s->inputCount, 1, kDrcMaxInputs);
  for (int32_t done = 0; done < n; done += kDrcMaxSamples) {
    const int32_t k = std::min(kDrcMaxSamples, n - done);
    for (int32_t i = 0; i < count; ++i) shifted[i] = inputs[i] + done;
    ProcessChunk(s, shifted, k, output + done, levels ? levels + done / channels : nullptr, delay);
  }
}

}  // namespace

void Drc_ClearState(DrcState* s) {
  std::memset(s, 0, sizeof(*s));
  // The smoother continues from these two gains; starting from the zeroes of the memset would fade
  // the signal in from silence.
  s->smoothedGain = 1.0f;
  s->lastTargetGain = 1.0f;
  s->detector.level = kDetectorStartDb;
}

int32_t Drc_InitGain(DrcState* s, int32_t sampleRate, int32_t channels, float gain) {
  // Tested before the first write, so a refused gain leaves a running record intact.
  if (gain >= kDrcGainLimit) return -1;
  s->channels = channels;
  s->sampleRate = sampleRate;
  s->inputCount = 1;
  s->levelMode = kDrcLevelModeNormal;
  s->saturateOnly = 0;
  s->preset = kPresetHardLimit;
  s->inputGain[0] = gain;
  Drc_Reset(s);
  return 0;
}

int32_t Drc_InitLimiter(DrcState* s, int32_t sampleRate, int32_t channels, int32_t,
                        const float gains[2]) {
  if (std::find(kLimiterRatesHz.begin(), kLimiterRatesHz.end(), sampleRate) ==
      kLimiterRatesHz.end()) {
    return -1;
  }
  s->levelMode = kDrcLevelModeNormal;
  s->saturateOnly = 0;
  s->channels = channels;
  s->sampleRate = sampleRate;
  s->inputCount = 2;
  // A boost above 1 on either input selects preset 2, whose top level is 0.3 dB lower than that of
  // preset 1.
  s->preset = gains[0] > 1.0f || gains[1] > 1.0f ? 2 : 1;
  s->inputGain[0] = gains[0];
  s->inputGain[1] = gains[1];
  Drc_Reset(s);
  return 0;
}

// Expects channels, sampleRate, inputCount and preset to be set. The smoothed gains and the
// samples in delayLine keep their values, so a new record needs Drc_ClearState first. The delay
// length counts samples: 10 for mono, 20 for stereo.
void Drc_Reset(DrcState* s) {
  CopyConfiguration(s);
  Drc_SetCurvePresetA(s);
  Drc_BuildGainCurve(s);
  LevelDetector_Init(&s->detector);
  s->delayChannels = s->channels;
  s->delayRate = s->sampleRate;
  s->delayFrames = kLookAheadFrames;
  s->delayLength = std::clamp(s->channels * kLookAheadFrames, 0, kDrcDelayCapacity);
}

// After Drc_ClearState the delay length is 0 and stays so here, which makes Drc_LookAheadDelay a
// plain copy.
void Drc_ResetVoice(DrcState* s) {
  CopyConfiguration(s);
  Drc_SetCurvePresetB(s);
  Drc_BuildGainCurve(s);
  LevelDetector_Init(&s->detector);
}

void Drc_SetCurvePresetA(DrcState* s) {
  switch (s->preset) {
    case 1:
      LoadPreset(s, 2250.0f, 0, -4.5f, -2.7f, 3.0f, 0.4f);
      break;
    case 2:
      LoadPreset(s, 2250.0f, 0, -4.5f, -3.0f, 3.0f, 0.4f);
      break;
    case kPresetHardLimit:
      // Knee and top level are equal, so both knees fall on -3.5 dB and the last segment is flat:
      // every input level above -3.5 dBFS is brought to -3.5.
      LoadPreset(s, 2250.0f, 1, -3.5f, -3.5f, 3.0f, 0.4f);
      break;
    default:
      LoadPreset(s, 2250.0f, 0, -4.5f, -1.2f, 3.0f, 0.4f);
      break;
  }
}

void Drc_SetCurvePresetB(DrcState* s) {
  switch (s->preset) {
    case 1:
      LoadPreset(s, 250.0f, 1, -4.8f, -3.3f, 7.0f, 0.5f);
      break;
    case 5:
      LoadPreset(s, 250.0f, 1, -6.8f, -3.9f, 7.0f, 0.5f);
      break;
    case 7:
      // Knee and top level are only 2 dB apart, so the 22 dB of input above the knee are squeezed
      // into 2 dB, a ratio of about 11 to 1.
      LoadPreset(s, 250.0f, 1, -22.0f, -20.0f, 7.0f, 0.5f);
      break;
    case 0:
      LoadPreset(s, 250.0f, 1, -4.5f, -1.4f, 7.0f, 0.5f);
      break;
    default:
      LoadPreset(s, 250.0f, 1, -4.8f, -2.0f, 7.0f, 0.5f);
      break;
  }
}

// Stores each segment as gain = segSlope x level + segOffset. Gain is output minus input, hence
// the slope minus 1. There is one more segment than there are knees, and the knees must be in
// ascending order.
void Drc_BuildGainCurve(DrcState* s) {
  const int32_t n = std::clamp(s->kneeCount, 1, kDrcMaxKnees);
  s->segKneeCount = n;
  for (int32_t i = 0; i < n; ++i) s->kneeX[i] = s->knee[i].input;
  s->segSlope[0] = s->lowSlope - 1.0f;
  s->segOffset[0] = s->knee[0].output - s->lowSlope * s->knee[0].input;
  for (int32_t i = 1; i < n; ++i) {
    const DrcKnee& a = s->knee[i - 1];
    const DrcKnee& b = s->knee[i];
    const float width = b.input - a.input;
    if (width == 0.0f) {
      // Two equal knees: the lookup never selects this segment.
      s->segSlope[i] = 0.0f;
      s->segOffset[i] = 0.0f;
      continue;
    }
    s->segSlope[i] = (b.output - a.output) / width - 1.0f;
    s->segOffset[i] = (b.input * a.output - a.input * b.output) / width;
  }
  const DrcKnee& last = s->knee[n - 1];
  // The last segment runs from the top knee through (0, topLevel), so that knee must not lie at 0
  // dBFS. With a knee at -2 and top level -1.2 the output slope is 0.4, the stored slope -0.6, and
  // the output reaches 0 dBFS at an input of 1.2 / 0.4 = 3 dB.
  s->segSlope[n] = (last.output - s->topLevel) / last.input - 1.0f;
  s->segOffset[n] = s->topLevel;
  if (s->clampFullScale > 1) s->clampFullScale = 0;
  const float slope = s->segSlope[n] + 1.0f;
  s->fullScaleInput = slope > 0.0f ? -s->segOffset[n] / slope : -1.0f;
  if (s->curveRate == 0) {
    s->attackCoef = s->attackMix = s->releaseCoef = s->releaseMix = 0.5f;
    return;
  }
  const double rate = s->curveRate;
  // The coefficient is chosen so that 5 % of a step is left after the given time. At 48 kHz the 1
  // ms attack spans 48 frames, giving 0.05^(1/48), about 0.94; the 130 ms release spans 6240
  // frames, giving about 0.9995.
  s->attackCoef =
      static_cast<float>(std::pow(kSmoothingResidue, 1.0 / (s->attackMs / 1000.0 * rate)));
  s->releaseCoef =
      static_cast<float>(std::pow(kSmoothingResidue, 1.0 / (s->releaseMs / 1000.0 * rate)));
  s->attackMix = 1.0f - s->attackCoef;
  s->releaseMix = 1.0f - s->releaseCoef;
}

float Drc_CurveGain(float level, const float* segSlope, const float* segOffset, int32_t kneeCount,
                    const float* kneeX) {
  int32_t segment = -1;
  if (level <= kneeX[0]) {
    segment = 0;
  } else {
    for (int32_t i = 1; i < kneeCount; ++i) {
      // A level equal to a knee belongs to the segment below it. With ascending knees only a NaN
      // level matches no segment, and it gets 0 dB.
      if (kneeX[i - 1] < level && level <= kneeX[i]) {
        segment = i;
        break;
      }
    }
    if (segment < 0 && level > kneeX[kneeCount - 1]) segment = kneeCount;
  }
  if (segment < 0) return 0.0f;
  return segSlope[segment] * level + segOffset[segment];
}

void Drc_LookAheadDelay(DrcState* s, const int32_t* input, int32_t n, int32_t* output) {
  const int32_t d = std::clamp(s->delayLength, 0, kDrcDelayCapacity);
  if (d == 0) {
    if (output != input) std::memmove(output, input, sizeof(int32_t) * n);
    return;
  }
  // The sequence is the d history samples followed by the n inputs: the output is its first
  // n samples and the new history its last d. Done in place without a temporary block.
  int32_t tail[2 * kDrcDelayCapacity];
  // Output may be the input, so the last d inputs are saved before the shift overwrites them, and
  // the old history is written out before it is replaced. With d = 2, history 1 2 and input 3 4 5,
  // the output is 1 2 3 and the new history 4 5.
  if (n >= d) {
    std::memcpy(tail, input + n - d, sizeof(int32_t) * d);
    std::memmove(output + d, input, sizeof(int32_t) * (n - d));
    std::memcpy(output, s->delayLine, sizeof(int32_t) * d);
    std::memcpy(s->delayLine, tail, sizeof(int32_t) * d);
    return;
  }
  // A block shorter than the delay keeps part of the old history. History and input are joined in
  // `tail`, which is large enough because n < d.
  std::memcpy(tail, s->delayLine, sizeof(int32_t) * d);
  std::memcpy(tail + d, input, sizeof(int32_t) * n);
  std::memcpy(output, tail, sizeof(int32_t) * n);
  std::memcpy(s->delayLine, tail + n, sizeof(int32_t) * d);
}

void Drc_Process(DrcState* s, const int16_t* const* inputs, int32_t n, int16_t* output,
                 float* levels) {
  Process(s, inputs, n, output, levels, true);
}

void Drc_ProcessNoDelay(DrcState* s, const int16_t* const* inputs, int32_t n, int16_t* output) {
  Process(s, inputs, n, output, nullptr, false);
}

void Drc_ApplyGain(DrcState* s, const int32_t* samples, const float* levels, int32_t n,
                   int16_t* output, float* exportBuffer) {
  ApplyGain(s, samples, levels, n, output, exportBuffer, true);
}

void Drc_ApplyGain16(DrcState* s, const int16_t* samples, const float* levels, int32_t n,
                     int16_t* output, float* exportBuffer) {
  // 16-bit samples need no saturation, so bypass is a plain copy; the smoothing state and the
  // export buffer stay untouched.
  if (s->curveBypass == 1) {
    if (output != samples) std::memmove(output, samples, sizeof(int16_t) * n);
    return;
  }
  ApplyGain(s, samples, levels, n, output, exportBuffer, false);
}
