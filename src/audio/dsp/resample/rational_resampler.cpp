/*
 * Converts 16-bit PCM between two rates by their reduced ratio L/M. RationalResampler_Init reduces
 * the rates, picks one processing path from the mode, stores it as a function pointer and prepares
 * the filter and, for interpolating paths, the phase tables. RationalResampler_Process cuts the
 * input into chunks that fit the work areas and hands each channel's chunk to that path. Filter
 * memory, read positions, phase and last samples live in RationalChannel, so a chunk continues
 * where the previous one stopped. The channels share one work buffer and therefore run one after
 * the other.
 */
#include "audio/dsp/resample/rational_resampler.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp/kernels/biquad_cascade.h"
#include "audio/dsp/kernels/saturate.h"
#include "audio/dsp/resample/chebyshev2.h"

namespace {

constexpr float kStopBandDb = 90.0f;
// The pass band ends at 93% of the stop-band edge: a stop edge of 4000 Hz gives a pass edge of
// 3720 Hz.
constexpr float kPassBandShareOfStop = 0.93f;

// Works in place and keeps the biquad memory in the channel, so chunk borders leave no seam. Each
// section covers two orders, hence order / 2.
void Filter(RationalChannel* ch, RationalResampler* r, float* x, int32_t n) {
  BiquadCascade_Process(r->sectionB, r->sectionA, r->order / 2, x, n, ch->xMemory, ch->yMemory);
}

// Every M-th sample of x, continuing the position of the previous call.
template <class Sample, class Convert>
int32_t Decimate(RationalChannel* ch, int32_t m, const Sample* x, int32_t n, int16_t* out,
                 Convert convert) {
  int32_t produced = 0;
  while (ch->decimPosition < n) {
    out[produced++] = convert(x[ch->decimPosition]);
    ch->decimPosition += m;
  }
  // The overshoot becomes the first index of the next block: with m = 3 and n = 160 the loop takes
  // 0, 3 ... 159, stops at 162 and leaves 2.
  ch->decimPosition -= n;
  return produced;
}

// Linear interpolation between neighbouring samples of x (x[-1] being `previous`), one phase
// per output. Emits each value through `emit`.
template <class Sample, class Emit>
int32_t Interpolate(RationalChannel* ch, const RationalResampler* r, const Sample* x, int32_t n,
                    float previous, Emit emit) {
  int32_t produced = 0;
  int32_t pos = ch->interpPosition;
  int32_t phase = ch->phase;
  while (pos < n) {
    // At position 0 the left neighbour belongs to the previous block.
    const float before = pos == 0 ? previous : static_cast<float>(x[pos - 1]);
    emit(produced++,
         before * r->restTable[phase] + static_cast<float>(x[pos]) * r->fracTable[phase]);
    // stepTable[j] is the move that leads to phase j, so the phase advances before the position.
    // For L = 2, M = 1 after a reset the outputs are the previous sample, the midpoint to x[0],
    // then x[0]: a delay of one input sample.
    phase = (phase + 1) % r->upFactor;
    pos += static_cast<int32_t>(r->stepTable[phase]);
  }
  ch->interpPosition = pos - n;
  ch->phase = phase;
  return produced;
}

// Without a low-pass, content above half the output rate folds back into the output.
void PlainDecimate(RationalChannel* ch, RationalResampler* r, const int16_t* in, int32_t n,
                   int16_t* out, int32_t* outCount) {
  *outCount = Decimate(ch, r->downFactor, in, n, out, [](int16_t v) { return v; });
}

void FilterThenDecimate(RationalChannel* ch, RationalResampler* r, const int16_t* in, int32_t n,
                        int16_t* out, int32_t* outCount) {
  for (int32_t i = 0; i < n; ++i) r->work[i] = in[i];
  Filter(ch, r, r->work, n);
  *outCount =
      Decimate(ch, r->downFactor, r->work, n, out, [](float v) { return SaturateSample(v); });
}

// Needs n * L to be at most kRationalWorkSamples, which ChunkFor ensures.
void ZeroStuff(RationalResampler* r, const int16_t* in, int32_t n) {
  const int32_t l = r->upFactor;
  std::memset(r->work, 0, sizeof(float) * n * l);
  for (int32_t i = 0; i < n; ++i) r->work[i * l] = in[i];
}

void ZeroStuffAndFilter(RationalChannel* ch, RationalResampler* r, const int16_t* in, int32_t n,
                        int16_t* out, int32_t* outCount) {
  const int32_t total = n * r->upFactor;
  ZeroStuff(r, in, n);
  Filter(ch, r, r->work, total);
  for (int32_t i = 0; i < total; ++i) out[i] = SaturateSample(r->work[i]);
  *outCount = total;
}

// Decimation counts positions in the stuffed signal: after a reset with L = 2 and M = 3, four
// inputs become eight work samples, and positions 0, 3 and 6 give three outputs.
void ZeroStuffFilterDecimate(RationalChannel* ch, RationalResampler* r, const int16_t* in,
                             int32_t n, int16_t* out, int32_t* outCount) {
  const int32_t total = n * r->upFactor;
  ZeroStuff(r, in, n);
  Filter(ch, r, r->work, total);
  *outCount =
      Decimate(ch, r->downFactor, r->work, total, out, [](float v) { return SaturateSample(v); });
}

// The two weights add up to 1, so each value lies between two 16-bit samples; the plain cast
// truncates towards zero and needs no saturation.
void InterpolateOnly(RationalChannel* ch, RationalResampler* r, const int16_t* in, int32_t n,
                     int16_t* out, int32_t* outCount) {
  *outCount = Interpolate(ch, r, in, n, ch->lastSample,
                          [out](int32_t i, float v) { out[i] = static_cast<int16_t>(v); });
  // An empty block keeps the old neighbour.
  if (n > 0) ch->lastSample = in[n - 1];
}

void InterpolateThenFilter(RationalChannel* ch, RationalResampler* r, const int16_t* in, int32_t n,
                           int16_t* out, int32_t* outCount) {
  float* work = r->work;
  const int32_t produced =
      Interpolate(ch, r, in, n, ch->lastSample, [work](int32_t i, float v) { work[i] = v; });
  if (n > 0) ch->lastSample = in[n - 1];
  Filter(ch, r, work, produced);
  for (int32_t i = 0; i < produced; ++i) out[i] = SaturateSample(work[i]);
  *outCount = produced;
}

void FilterThenInterpolate(RationalChannel* ch, RationalResampler* r, const int16_t* in, int32_t n,
                           int16_t* out, int32_t* outCount) {
  for (int32_t i = 0; i < n; ++i) r->work[i] = in[i];
  Filter(ch, r, r->work, n);
  *outCount = Interpolate(ch, r, r->work, n, ch->lastFiltered,
                          [out](int32_t i, float v) { out[i] = SaturateSample(v); });
  // Interpolation here runs on filtered data, so its left neighbour across calls must be the
  // filtered value, kept as float.
  if (n > 0) ch->lastFiltered = r->work[n - 1];
}

bool IsZeroStuffing(RationalProcessFn f) {
  return f == ZeroStuffAndFilter || f == ZeroStuffFilterDecimate;
}

bool IsInterpolating(RationalProcessFn f) {
  return f == InterpolateOnly || f == InterpolateThenFilter || f == FilterThenInterpolate;
}

// Input samples per channel that one pass may take without overrunning the work areas.
int32_t ChunkFor(const RationalResampler* r) {
  // For L = 10000 this gives 10016 / 10000 = 1 input sample per pass.
  if (IsZeroStuffing(r->process)) return std::max(1, kRationalWorkSamples / r->upFactor);
  // Bounds the output: for 8000 to 48000 Hz (L = 6, M = 1) 10014 / 6 = 1669 inputs give about
  // 10014 outputs, and the 2 spare places absorb the phase carried in. The upper clamp matters
  // downwards, where the input itself must fit the work area.
  if (IsInterpolating(r->process)) {
    const int64_t fit =
        static_cast<int64_t>(kRationalWorkSamples - 2) * r->downFactor / r->upFactor;
    return static_cast<int32_t>(std::clamp<int64_t>(fit, 1, kRationalWorkSamples));
  }
  return kRationalWorkSamples;
}

int32_t Gcd(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// fs is the stop edge as a fraction of the rate at which the filter runs.
void DesignFilter(RationalResampler* r, float fs) {
  ChebyshevII_Design(r->order, kPassBandShareOfStop * fs, fs, kStopBandDb, r->sectionB,
                     r->sectionA);
}

}  // namespace

void RationalResampler_BuildTables(RationalResampler* r, int32_t m, int32_t l) {
  const float step = static_cast<float>(m) / static_cast<float>(l);
  // Returning m exactly at the end keeps rounding out of the last phase, so its fraction is 0. For
  // m = 3, l = 2 the steps are 1 and 2 and the fractions 0.5 and 0; the steps add up to m.
  auto at = [&](int32_t j) { return j == l ? static_cast<float>(m) : j * step; };
  for (int32_t j = 0; j < l; ++j) {
    const float t0 = at(j), t1 = at(j + 1);
    r->stepTable[j] = static_cast<uint32_t>(static_cast<int32_t>(t1) - static_cast<int32_t>(t0));
    r->fracTable[j] = t1 - static_cast<float>(static_cast<int32_t>(t1));
    r->restTable[j] = 1.0f - r->fracTable[j];
  }
}

void RationalResampler_Init(RationalResampler* r) {
  if (r->inRate <= 0 || r->outRate <= 0) return;
  const int32_t g = Gcd(r->inRate, r->outRate);
  const int32_t l = r->outRate / g, m = r->inRate / g;
  // The checks come before the first write, so a refused configuration leaves the earlier set-up
  // working.
  if (l > kRationalMaxFactor || m > kRationalMaxFactor || r->order > kRationalMaxOrder ||
      r->order < 0) {
    return;
  }
  r->upFactor = l;
  r->downFactor = m;
  const bool down = m > l;
  RationalProcessFn process = nullptr;
  // Mode 0 filters at L times the input rate. The others interpolate and differ in whether the
  // low-pass runs when going down or up; it sits on the side with the higher rate. Any other mode
  // leaves process null, and RationalResampler_Process then returns at once.
  switch (r->mode) {
    case 0:
      if (m == 1) {
        process = ZeroStuffAndFilter;
      } else if (l == 1) {
        process = r->plainDecimation == 1 ? PlainDecimate : FilterThenDecimate;
      } else {
        process = ZeroStuffFilterDecimate;
      }
      break;
    case 1:
    case 2:
      process = down ? FilterThenInterpolate : InterpolateThenFilter;
      break;
    case 3:
      process = down ? FilterThenInterpolate : InterpolateOnly;
      break;
    case 4:
      process = down ? InterpolateOnly : InterpolateThenFilter;
      break;
    case 5:
      process = InterpolateOnly;
      break;
    default:
      break;
  }
  r->process = process;
  const int32_t larger = std::max(l, m);
  if (process == ZeroStuffAndFilter || process == ZeroStuffFilterDecimate ||
      process == FilterThenDecimate) {
    // The filter runs at L x the input rate; it makes up the 1/L gain of zero-stuffing.
    DesignFilter(r, 1.0f / (2.0f * larger));
    // Scaling the first section's numerator scales the whole cascade; for FilterThenDecimate l is
    // 1 and nothing changes.
    for (int i = 0; i < 3; ++i) r->sectionB[i] *= static_cast<float>(l);
  } else if (IsInterpolating(process)) {
    RationalResampler_BuildTables(r, m, l);
    // Half the lower rate as a fraction of the higher: 48000 to 8000 Hz has L = 1, M = 6, so 1/12,
    // or 4000 Hz.
    DesignFilter(r, static_cast<float>(std::min(l, m)) / (2.0f * larger));
  }
  RationalResampler_Reset(r);
}

void RationalResampler_Setup(RationalResampler* r, int32_t inRate, int32_t channels,
                             int32_t outRate, int32_t order, int32_t mode) {
  r->inRate = inRate;
  r->channels = channels;
  r->outRate = outRate;
  r->order = order;
  // Mode 0 set up this way therefore filters before it decimates.
  r->plainDecimation = 0;
  r->mode = mode;
  RationalResampler_Init(r);
}

void RationalResampler_Reset(RationalResampler* r) {
  for (RationalChannel& ch : r->channel) {
    std::memset(ch.xMemory, 0, sizeof ch.xMemory);
    std::memset(ch.yMemory, 0, sizeof ch.yMemory);
    ch.decimPosition = 0;
    ch.interpPosition = 0;
    // The last phase puts full weight on the previous sample, so the first interpolated output is
    // the zero set below. It depends on upFactor, so RationalResampler_Init resets last.
    ch.phase = r->upFactor - 1;
    ch.lastSample = 0;
    ch.lastFiltered = 0.0f;
  }
}

void RationalResampler_Process(RationalResampler* r, const int16_t* in, int32_t count, int16_t* out,
                               int32_t* outCount) {
  // On these early returns *outCount is left untouched.
  if (!r->process || !in || !out || !outCount || count < 0) return;
  const int32_t chunk = ChunkFor(r);
  if (r->channels == 1) {
    int32_t produced = 0;
    for (int32_t pos = 0; pos < count; pos += chunk) {
      int32_t c = 0;
      r->process(&r->channel[0], r, in + pos, std::min(chunk, count - pos), out + produced, &c);
      produced += c;
    }
    *outCount = produced;
  } else if (r->channels == 2) {
    // An odd trailing sample is dropped, not kept for the next call.
    const int32_t frames = count / 2;
    int32_t produced = 0;
    for (int32_t pos = 0; pos < frames; pos += chunk) {
      const int32_t k = std::min(chunk, frames - pos);
      for (int32_t i = 0; i < k; ++i) {
        r->splitIn[0][i] = in[2 * (pos + i)];
        r->splitIn[1][i] = in[2 * (pos + i) + 1];
      }
      int32_t c0 = 0, c1 = 0;
      r->process(&r->channel[0], r, r->splitIn[0], k, r->splitOut[0], &c0);
      r->process(&r->channel[1], r, r->splitIn[1], k, r->splitOut[1], &c1);
      const int32_t c = std::min(c0, c1);  // both channels step alike
      for (int32_t i = 0; i < c; ++i) {
        out[2 * (produced + i)] = r->splitOut[0][i];
        out[2 * (produced + i) + 1] = r->splitOut[1][i];
      }
      produced += c;
    }
    *outCount = produced * 2;
  }
}
