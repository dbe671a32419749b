/*
 * Estimates the pitch lag of a frame by comparing it with earlier signal. The frame is freed of
 * its mean, low-passed, smoothed and appended to a two-frame history; if it is loud enough, the
 * best correlation is sought in three lag ranges. The result is a lag in samples, or 0 when the
 * frame is too quiet or the match too weak.
 */
#include "audio/dsp/detect/pitch_detector.h"

#include <cmath>
#include <cstring>

#include "audio/dsp/kernels/dsp_math.h"
#include "audio/dsp/kernels/saturate.h"

namespace {

constexpr double kLowPassNum[kFilterCoefficients] = {0.008233,  -0.004879, 0.007632, 0.007632,
                                                     -0.004879, 0.008233,  0.0};
constexpr double kLowPassDen[kFilterCoefficients] = {1.0,    -3.6868, 5.8926, -5.0085,
                                                     2.2518, -0.4271, 0.0};
constexpr int32_t kAverageLength = 9;
// A shorter lag wins when its correlation is within 4 % of the best so far.
constexpr float kPreferShorter = 0.96f;

struct LagRange {
  int32_t from, to;
};
// At 8 kHz these cover about 54 to 100, 101 to 200 and 205 to 400 Hz, from long lags to short.
constexpr LagRange kRanges[] = {{80, 147}, {40, 79}, {20, 39}};

}  // namespace

void PitchFilter_Init(PitchDetector* d) {
  Filter_Init(&d->lowPass, kLowPassNum, kLowPassDen, kFilterIir);
  // Set after Filter_Init, which writes 7; the seventh coefficients are zero.
  d->lowPass.numLength = 6;
  d->lowPass.denLength = 6;
  Filter_InitMovingAverage(&d->average, kAverageLength);
}

void PitchFilter_Reset(PitchDetector* d) {
  Filter_Reset(&d->lowPass);
  Filter_Reset(&d->average);
}

void PitchDetector_Init(PitchDetector* d) {
  PitchFilter_Init(d);
  std::memset(d->history, 0, sizeof d->history);
  d->energyEnabled = 1;
  d->strength = 0.0f;
}

// Keeps the energy switch and both thresholds.
void PitchDetector_Reset(PitchDetector* d) {
  PitchFilter_Reset(d);
  std::memset(d->history, 0, sizeof d->history);
  d->strength = 0.0f;
}

int32_t PitchDetector_Process(PitchDetector* d, const int16_t* frame) {
  int16_t x[kPitchFrameSamples];
  const float mean = Dsp_MeanOf(frame, kPitchFrameSamples);
  for (int32_t i = 0; i < kPitchFrameSamples; ++i) x[i] = SaturateSample(frame[i] - mean);
  Filter_Process(&d->lowPass, x, kPitchFrameSamples, x);
  Filter_Process(&d->average, x, kPitchFrameSamples, x);
  std::memmove(d->history, d->history + kPitchFrameSamples, sizeof(int16_t) * kPitchFrameSamples);
  std::memcpy(d->history + kPitchFrameSamples, x, sizeof x);

  double energy = 0.0;
  for (int32_t i = 0; i < kPitchFrameSamples; ++i) energy += static_cast<double>(x[i]) * x[i];
  // The small constant keeps the logarithm finite on silence.
  const double energyDb = 10.0 * std::log10(energy / kPitchFrameSamples + 1e-12);
  if (!d->energyEnabled || energyDb <= d->energyThresholdDb) {
    d->strength = 0.0f;
    return 0;
  }
  const int16_t* now = d->history + kPitchFrameSamples;
  float maxima[3];
  int32_t lags[3];
  for (int r = 0; r < 3; ++r) {
    maxima[r] = -1.0f;
    lags[r] = kRanges[r].from;
    for (int32_t lag = kRanges[r].from; lag <= kRanges[r].to; ++lag) {
      const float c = Dsp_NormCorrAtLag(now, lag, 0);
      if (c > maxima[r]) {
        maxima[r] = c;
        lags[r] = lag;
      }
    }
  }
  int best = 0;
  for (int r = 1; r < 3; ++r) {
    // A periodic signal also matches at multiples of its period, hence the bias to short lags.
    // Maxima of 0.80, 0.78 and 0.70 pick the second range, as 0.78 reaches 0.768, and give a
    // strength of 0.76 + 0.78 = 1.54.
    if (maxima[r] >= kPreferShorter * maxima[best]) best = r;
  }
  d->strength = (maxima[0] + maxima[1] + maxima[2]) / 3.0f + maxima[best];
  return d->strength > d->strengthThreshold ? lags[best] : 0;
}
