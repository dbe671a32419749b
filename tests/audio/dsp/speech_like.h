// A synthetic talker for the capture-analysis tests: voiced syllables (harmonics of a steady
// pitch with a falling spectrum) separated by pauses, at a chosen level.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace dsp_test {

// `seconds` of syllables of 300 ms with 200 ms pauses; peak amplitude about `amplitude`, over
// a faint background noise (peak `noise`).
inline std::vector<int16_t> SpeechLike(double rate, double seconds, double amplitude,
                                       double pitchHz = 125.0, int noise = 20) {
  const size_t n = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> x(n);
  uint32_t seed = 12345;
  auto background = [&] {
    seed = seed * 1103515245u + 12345u;
    return noise ? static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise : 0;
  };
  double norm = 0.0;
  for (int k = 1; k * pitchHz < 3400.0; ++k) norm += 1.0 / k;
  for (size_t i = 0; i < n; ++i) {
    const double t = i / rate;
    const double inCycle = std::fmod(t, 0.5);
    if (inCycle >= 0.3) {
      x[i] = static_cast<int16_t>(background());
      continue;
    }
    const double envelope = std::sin(std::numbers::pi * inCycle / 0.3);
    double v = 0.0;
    for (int k = 1; k * pitchHz < std::min(3400.0, rate / 2); ++k) {
      v += std::sin(2.0 * std::numbers::pi * k * pitchHz * t + 0.3 * k) / k;
    }
    x[i] = static_cast<int16_t>(std::lround(amplitude * envelope * v / norm * 1.6) + background());
  }
  return x;
}

}  // namespace dsp_test
