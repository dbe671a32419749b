/*
 * Scales 16-bit samples by a volume factor read from a table that is built once, on first use.
 */
#include "voice_message/pcm_gain.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kDbPerStepBelow = 0.3;   // factor 10^(0.015 (v - 100))
constexpr double kDbPerStepAbove = 0.12;  // factor 10^(0.006 (v - 100))
constexpr uint32_t kHalvedAbove = 150;
constexpr double kTablePlaces = 1e6;

std::array<double, kMaxVolume + 1> MakeTable() {
  std::array<double, kMaxVolume + 1> table{};
  // Entry 0 keeps its zero, so volume 0 silences the samples. Volume 50 gives 10^-0.75, stored as
  // 0.177828.
  for (uint32_t v = 1; v <= kMaxVolume; ++v) {
    const double db_per_step = v < kUnityVolume ? kDbPerStepBelow : kDbPerStepAbove;
    const double exact =
        std::pow(10.0, db_per_step / 20.0 * (static_cast<double>(v) - kUnityVolume));
    table[v] = std::round(exact * kTablePlaces) / kTablePlaces;
  }
  return table;
}

const std::array<double, kMaxVolume + 1>& Table() {
  static const std::array<double, kMaxVolume + 1> table = MakeTable();
  return table;
}

}  // namespace

double VolumeFactor(uint32_t volume) {
  const uint32_t v = std::min(volume, kMaxVolume);
  const double g = Table()[v];
  // The two curves nearly meet: about 1.9953 at 150, then 2.0115 at 151.
  return v > kHalvedAbove ? g * 0.5 + 1.0 : g;
}

void PcmApplyGain(std::span<int16_t> samples, uint32_t volume) {
  if (std::min(volume, kMaxVolume) == kUnityVolume) return;
  const double factor = VolumeFactor(volume);
  for (int16_t& s : samples) {
    const double scaled = std::trunc(static_cast<double>(s) * factor);
    // Clamped before narrowing: 20000 at volume 200 scales to 59810 and is stored as 32767.
    s = static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
  }
}
