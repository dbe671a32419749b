// Scenes for the echo-canceller tests: the two checked-in talkers (16 kHz mono, rendered by
// tests/data/audio/dsp/make_speech.sh), a synthetic room response, and energy measures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/dsp/test_data.h"

namespace dsp_test {

inline std::vector<int16_t> LoadRaw16(const std::string& name) {
  std::ifstream in(DataPath(name), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

// The talker repeated (or cut) to `count` samples, scaled by `gain`.
inline std::vector<float> Looped(const std::vector<int16_t>& x, size_t count, float gain = 1.0f) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count && !x.empty(); ++i) out[i] = gain * x[i % x.size()];
  return out;
}

// A room: a direct path after `directMs`, then an exponentially decaying diffuse tail that falls
// by 60 dB in `tailMs`, with an overall gain of `gainDb`. Deterministic.
inline std::vector<float> RoomResponse(double rate, double directMs, double tailMs, double gainDb) {
  const size_t direct = static_cast<size_t>(rate * directMs / 1000.0);
  const size_t tail = static_cast<size_t>(rate * tailMs / 1000.0);
  std::vector<float> h(direct + tail, 0.0f);
  uint32_t seed = 987654321u;
  const double tau = tail / 6.9;  // e^-6.9 = -60 dB
  h[direct] = 1.0f;
  for (size_t i = 1; i < tail; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double u = (seed >> 8) / 16777216.0 - 0.5;
    h[direct + i] = static_cast<float>(0.6 * u * std::exp(-static_cast<double>(i) / tau));
  }
  double e = 0;
  for (float v : h) e += v * v;
  const double scale = std::pow(10.0, gainDb / 20.0) / std::sqrt(e);
  for (float& v : h) v = static_cast<float>(v * scale);
  return h;
}

// In-place radix-2 FFT (inverse unscaled when `inverse`), for the scene convolution.
inline void SceneFft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (size_t j = 0; j < len / 2; ++j, w *= step) {
        const auto u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
      }
    }
  }
}

// y = x * h, with `delay` samples of silence in front of the response (overlap-add).
inline std::vector<float> Convolve(const std::vector<float>& x, const std::vector<float>& h,
                                   size_t delay = 0) {
  std::vector<float> shifted(delay, 0.0f);
  shifted.insert(shifted.end(), h.begin(), h.end());
  size_t n = 1;
  while (n < 2 * shifted.size()) n <<= 1;
  const size_t hop = n - shifted.size() + 1;
  std::vector<std::complex<double>> hf(n);
  for (size_t i = 0; i < shifted.size(); ++i) hf[i] = shifted[i];
  SceneFft(hf, false);
  std::vector<float> y(x.size(), 0.0f);
  for (size_t start = 0; start < x.size(); start += hop) {
    std::vector<std::complex<double>> block(n);
    for (size_t i = 0; i < hop && start + i < x.size(); ++i) block[i] = x[start + i];
    SceneFft(block, false);
    for (size_t i = 0; i < n; ++i) block[i] *= hf[i];
    SceneFft(block, true);
    for (size_t i = 0; i < n && start + i < y.size(); ++i) {
      y[start + i] += static_cast<float>(block[i].real() / static_cast<double>(n));
    }
  }
  return y;
}

inline std::vector<int16_t> ToPcm(const std::vector<float>& x) {
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i]), -32768l, 32767l));
  }
  return out;
}

template <class T>
double Energy(const std::vector<T>& x, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

inline double EnergyDb(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace dsp_test
