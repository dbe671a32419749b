#include "audio/dsp/generator/speech_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Spectrum level of speech at normal vocal effort (dB, per Hz) at the 1/3-octave centres,
// after the standard speech spectrum used for speech intelligibility (ANSI S3.5-1997).
struct BandLevel {
  double hz;
  double db;
};
constexpr std::array<BandLevel, 18> kSpeechSpectrum = {{
    {160, 32.41},
    {200, 34.48},
    {250, 34.75},
    {315, 33.98},
    {400, 34.59},
    {500, 34.27},
    {630, 32.06},
    {800, 28.30},
    {1000, 25.01},
    {1250, 23.00},
    {1600, 20.15},
    {2000, 17.32},
    {2500, 13.18},
    {3150, 11.55},
    {4000, 9.33},
    {5000, 5.31},
    {6300, 2.59},
    {8000, 1.13},
}};
// Below the lowest band the voice has no energy to speak of; above the highest the spectrum
// keeps falling as it does across the last octaves.
constexpr double kLowRollOffDbPerOctave = 12.0;
constexpr double kHighSlopeDbPerOctave = 8.0;
constexpr double kLowestHz = 20.0;
// A white floor this far under the peak keeps the fit well conditioned.
constexpr double kFloorBelowPeakDb = 50.0;
constexpr int32_t kSpectrumPoints = 4096;
constexpr int32_t kImpulseSamples = 1 << 15;

// Unit-variance white noise through the filter has the level of the generator's white
// Gaussian noise at the same setting: that mode is 10 dB below the sine scale, this one 10 dB
// above it.
constexpr double kOutputScale = 32768.0 * 0.1;

constexpr std::array<int32_t, 6> kRatesHz = {8000, 16000, 24000, 32000, 44100, 48000};

// Levinson-Durbin recursion: the prediction polynomial for an autocorrelation sequence.
void Levinson(const double* r, double* a) {
  double err = r[0];
  a[0] = 1.0;
  for (int32_t i = 1; i <= kSpeechShapeOrder; ++i) a[i] = 0.0;
  for (int32_t i = 1; i <= kSpeechShapeOrder; ++i) {
    double acc = r[i];
    for (int32_t j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / err;
    std::array<double, kSpeechShapeOrder + 1> prev{};
    for (int32_t j = 0; j < i; ++j) prev[j] = a[j];
    for (int32_t j = 1; j < i; ++j) a[j] = prev[j] + k * prev[i - j];
    a[i] = k;
    err *= 1.0 - k * k;
  }
}

SpeechShape Design(int32_t rate) {
  const double nyquist = rate / 2.0;
  std::array<double, kSpectrumPoints> power{};
  double peak = 0.0;
  for (int32_t j = 0; j < kSpectrumPoints; ++j) {
    power[j] = std::pow(10.0, SpeechSpectrumDb((j + 0.5) * nyquist / kSpectrumPoints) / 10.0);
    peak = std::max(peak, power[j]);
  }
  const double floor = peak * std::pow(10.0, -kFloorBelowPeakDb / 10.0);
  std::array<double, kSpeechShapeOrder + 1> r{};
  for (int32_t k = 0; k <= kSpeechShapeOrder; ++k) {
    double acc = 0.0;
    for (int32_t j = 0; j < kSpectrumPoints; ++j) {
      acc += (power[j] + floor) * std::cos(std::numbers::pi * (j + 0.5) * k / kSpectrumPoints);
    }
    r[k] = acc;
  }
  std::array<double, kSpeechShapeOrder + 1> a{};
  Levinson(r.data(), a.data());

  SpeechShape shape{};
  for (int32_t i = 0; i <= kSpeechShapeOrder; ++i) shape.a[i] = static_cast<float>(a[i]);
  // The RMS gain of 1/A(z) for white input, from its impulse response as the generator runs
  // it (float coefficients).
  std::array<double, kSpeechShapeOrder> y{};
  double energy = 0.0;
  for (int32_t n = 0; n < kImpulseSamples; ++n) {
    double v = n == 0 ? 1.0 : 0.0;
    for (int32_t k = 1; k <= kSpeechShapeOrder; ++k) v -= shape.a[k] * y[k - 1];
    for (int32_t k = kSpeechShapeOrder - 1; k > 0; --k) y[k] = y[k - 1];
    y[0] = v;
    energy += v * v;
  }
  shape.scale = static_cast<float>(kOutputScale / std::sqrt(energy));
  return shape;
}

struct Shapes {
  std::array<SpeechShape, kRatesHz.size()> byRate;
  Shapes() {
    for (size_t i = 0; i < kRatesHz.size(); ++i) byRate[i] = Design(kRatesHz[i]);
  }
};

}  // namespace

double SpeechSpectrumDb(double hz) {
  const BandLevel& first = kSpeechSpectrum.front();
  const BandLevel& last = kSpeechSpectrum.back();
  if (hz <= first.hz) {
    return first.db - kLowRollOffDbPerOctave * std::log2(first.hz / std::max(hz, kLowestHz));
  }
  if (hz >= last.hz) return last.db - kHighSlopeDbPerOctave * std::log2(hz / last.hz);
  for (size_t i = 1; i < kSpeechSpectrum.size(); ++i) {
    if (hz <= kSpeechSpectrum[i].hz) {
      const BandLevel& lo = kSpeechSpectrum[i - 1];
      const BandLevel& hi = kSpeechSpectrum[i];
      const double t = std::log2(hz / lo.hz) / std::log2(hi.hz / lo.hz);
      return lo.db + t * (hi.db - lo.db);
    }
  }
  return last.db;
}

const SpeechShape* SpeechShapeForRate(int32_t rate) {
  static const Shapes shapes;
  for (size_t i = 0; i < kRatesHz.size(); ++i) {
    if (kRatesHz[i] == rate) return &shapes.byRate[i];
  }
  return nullptr;
}
