// The byte rate of one direction of voice over the last 400 ms, one bucket per millisecond,
// behind every bit rate that the media engine reports.
// Not thread-safe: its owner serialises Add and the reads.
#pragma once

#include <cstdint>
#include <vector>

class RateWindow {
 public:
  static constexpr uint32_t kBucketCount = 401;
  static constexpr float kScaleNumerator = 0.9765625f;  // 1000 / 1024: bytes per ms to kbit/s

  explicit RateWindow(float scaleNumerator = kScaleNumerator);

  // Counts `bytes` at `nowMs`; a time before the oldest bucket is ignored.
  void Add(uint32_t bytes, int64_t nowMs);
  // Drops the buckets that have left the window ending at `nowMs`.
  void Advance(int64_t nowMs);
  // round(total × scale) × 8: kbit/s of 1024 bits over the window.
  uint32_t BitRateKbps() const;
  uint32_t TotalBytes() const { return total_; }

 private:
  std::vector<uint32_t> buckets_;
  uint32_t total_ = 0;
  int64_t oldestMs_ = 0;
  uint32_t index_ = 0;
  float scale_;
};
