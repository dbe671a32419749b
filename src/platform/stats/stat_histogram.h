// A histogram of up to kHistogramMaxBounds ascending bucket bounds: a sample lands in the first
// bucket whose bound is not below it; samples above the last bound are ignored. The owner reads
// the fields directly when it builds its reports.
// Not thread-safe: a histogram belongs to one thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

inline constexpr uint32_t kHistogramMaxBounds = 16;
// The value callers pass for a missing measurement: it is counted in its bucket (only a last
// bound of this value can hold it) but enters neither the sum nor the sample count.
inline constexpr uint32_t kHistogramMissingSample = 0xFFFFFFFF;

class CStatHistogram {
 public:
  CStatHistogram() = default;

  // Takes the first kHistogramMaxBounds of `bounds`, which must be ascending.
  void SetBounds(std::span<const uint32_t> bounds);
  void SetBounds(std::initializer_list<uint32_t> bounds) {
    SetBounds(std::span<const uint32_t>(bounds.begin(), bounds.size()));
  }
  void AddSample(uint32_t value);

  uint32_t sum = 0;  // of the counted samples
  uint32_t bound_count = 0;
  uint32_t sample_count = 0;  // samples counted in sum
  std::array<uint32_t, kHistogramMaxBounds> bounds{};
  std::array<uint32_t, kHistogramMaxBounds> counts{};
};
