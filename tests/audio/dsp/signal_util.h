// Test signals and measurements shared by the signal-processing tests.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace dsp_test {

inline std::vector<int16_t> Sine(double frequency, double rate, size_t samples, double amplitude,
                                 int channels = 1) {
  std::vector<int16_t> out(samples * channels);
  for (size_t i = 0; i < samples; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
    for (int c = 0; c < channels; ++c) out[i * channels + c] = static_cast<int16_t>(std::lround(v));
  }
  return out;
}

inline std::vector<double> Channel(const std::vector<int16_t>& x, int channels, int which) {
  std::vector<double> out;
  for (size_t i = which; i < x.size(); i += channels) out.push_back(x[i]);
  return out;
}

// Frequency from the mean period between rising zero crossings (interpolated).
inline double EstimateFrequency(const std::vector<double>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = (i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * rate / (last - first);
}

inline double Rms(const std::vector<double>& x, size_t from = 0) {
  double s = 0;
  size_t n = 0;
  for (size_t i = from; i < x.size(); ++i, ++n) s += x[i] * x[i];
  return n ? std::sqrt(s / n) : 0.0;
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Amplitude of the component at `frequency`, fitted by least squares over the block
// (Hann-free; use blocks of many periods).
inline double ToneAmplitude(const std::vector<double>& x, double frequency, double rate,
                            size_t from = 0) {
  double c = 0, s = 0;
  size_t n = 0;
  for (size_t i = from; i < x.size(); ++i, ++n) {
    const double w = 2.0 * std::numbers::pi * frequency * i / rate;
    c += x[i] * std::cos(w);
    s += x[i] * std::sin(w);
  }
  return n ? 2.0 * std::hypot(c, s) / n : 0.0;
}

// The response at f (cycles per sample) of second-order sections: b0, b1, b2 and 1, a1, a2
// per section.
inline std::complex<double> CascadeResponse(const float* b, const float* a, int sections,
                                            double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f);
  std::complex<double> h = 1.0;
  for (int s = 0; s < sections; ++s) {
    const double b0 = b[3 * s], b1 = b[3 * s + 1], b2 = b[3 * s + 2];
    const double a1 = a[3 * s + 1], a2 = a[3 * s + 2];
    h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
  }
  return h;
}

}  // namespace dsp_test
