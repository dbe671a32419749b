#pragma once

#include <array>
#include <cstdint>

// Counts the bytes received over the last second in one-millisecond buckets and reports them
// as a bit rate. Not thread-safe: its owner serialises all calls.
class IncomingRateWindow {
 public:
  static constexpr int64_t kBucketCount = 1001;
  // Bits per byte over a window of one second, spread over the buckets.
  static constexpr double kBitRateScale = 8000.0 / (kBucketCount - 1);

  void Add(uint32_t bytes, int64_t nowMs) {
    if (nowMs < oldestMs_) return;
    AdvanceTo(nowMs);
    const int64_t offset = nowMs - oldestMs_;
    if (offset < kBucketCount) {
      buckets_[(index_ + offset) % kBucketCount] += bytes;
      total_ += bytes;
    }
  }

  // The bit rate over the second that ends at nowMs, in bit/s.
  uint32_t BitRate(int64_t nowMs) {
    AdvanceTo(nowMs);
    return static_cast<uint32_t>(static_cast<double>(total_) * kBitRateScale + 0.5);
  }

 private:
  void AdvanceTo(int64_t nowMs) {
    const int64_t start = nowMs - kBucketCount + 1;
    while (start > oldestMs_ && total_ != 0 && buckets_[index_] <= total_) {
      total_ -= buckets_[index_];
      buckets_[index_] = 0;
      index_ = (index_ + 1) % kBucketCount;
      ++oldestMs_;
    }
    // A late packet never moves the window back: that would shift every bucket's time.
    if (start > oldestMs_) oldestMs_ = start;
  }

  std::array<uint32_t, kBucketCount> buckets_{};
  uint64_t total_ = 0;
  int64_t oldestMs_ = 0;
  int64_t index_ = 0;
};
