/*
 * Finds a sample's bucket by binary search over the bounds in use.
 */
#include "platform/stats/stat_histogram.h"

#include <algorithm>

void CStatHistogram::SetBounds(std::span<const uint32_t> given) {
  size_t used = std::min<size_t>(given.size(), kHistogramMaxBounds);
  std::copy_n(given.begin(), used, bounds.begin());
  bound_count = static_cast<uint32_t>(used);
}

void CStatHistogram::AddSample(uint32_t value) {
  auto end = bounds.begin() + bound_count;
  // With bounds 10, 20 and 50, a value of 10 lands in bucket 0, 11 in bucket 1, and 51 is ignored.
  auto bucket = std::lower_bound(bounds.begin(), end, value);
  if (bucket == end) return;  // above the last bound, or no bounds at all
  if (value != kHistogramMissingSample) {
    sum += value;
    ++sample_count;
  }
  ++counts[static_cast<size_t>(bucket - bounds.begin())];
}
