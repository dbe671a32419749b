/*
 * Builds the factor table once, on first use, and answers lookups in both directions from it.
 */
#include "audio/monitor/volume_table.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kLowStepDb = 0.3;
constexpr double kHighStepDb = 0.12;

const std::array<float, kVolumeIndexMax + 1>& Table() {
  static const std::array<float, kVolumeIndexMax + 1> table = [] {
    // Zero-filled, and the loop starts at 1, so index 0 stays silent.
    std::array<float, kVolumeIndexMax + 1> t{};
    for (int32_t i = 1; i <= kVolumeIndexMax; ++i) {
      const double stepDb = i <= kVolumeIndexUnity ? kLowStepDb : kHighStepDb;
      // Index 50 gives -15 dB, about 0.178; index 150 gives +6 dB, about 1.995.
      t[static_cast<size_t>(i)] =
          static_cast<float>(std::pow(10.0, (i - kVolumeIndexUnity) * stepDb / 20.0));
    }
    return t;
  }();
  return table;
}

}  // namespace

float VolumeOfIndex(int32_t index) {
  return Table()[static_cast<size_t>(std::clamp(index, 0, kVolumeIndexMax))];
}

int32_t IndexOfVolume(float volume) {
  if (volume <= 0.0f) return 0;
  const auto& t = Table();
  // The binary search relies on the factors ascending. A volume of 0.5 gives 80, whose factor is
  // about 0.501.
  const auto it = std::lower_bound(t.begin() + 1, t.end(), volume);
  return it == t.end() ? kVolumeIndexMax : static_cast<int32_t>(it - t.begin());
}

float MaxCallbackVolume() { return Table()[kVolumeIndexMax]; }
