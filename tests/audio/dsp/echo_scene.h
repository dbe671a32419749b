// Scenes for the echo-canceller tests: the two checked-in talkers (16 kHz mono, rendered by
// tests/data/audio/dsp/make_speech.sh), a synthetic room response, and energy measures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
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
inline std::vector<float> RoomResponse(double rate, double directMs, double tailMs,
                                       double gainDb) {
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

// y = x * h, with the first `delay` samples of silence added in front of the response.
inline std::vector<float> Convolve(const std::vector<float>& x, const std::vector<float>& h,
                                   size_t delay = 0) {
  std::vector<float> y(x.size(), 0.0f);
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0f) continue;
    for (size_t j = 0; j < h.size() && i + delay + j < y.size(); ++j) y[i + delay + j] += x[i] * h[j];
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
