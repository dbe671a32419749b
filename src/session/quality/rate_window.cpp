/*
 * Keeps a ring of per-millisecond byte counts and their running total, with index_ at the bucket
 * of oldestMs_; Add moves the window forward before it counts.
 */
#include "session/quality/rate_window.h"

RateWindow::RateWindow(float scaleNumerator)
    : buckets_(kBucketCount, 0), scale_(scaleNumerator / static_cast<float>(kBucketCount - 1)) {}

void RateWindow::Add(uint32_t bytes, int64_t nowMs) {
  if (nowMs < oldestMs_) return;
  Advance(nowMs);
  const uint32_t index =
      static_cast<uint32_t>((index_ + static_cast<uint64_t>(nowMs - oldestMs_)) % kBucketCount);
  buckets_[index] += bytes;
  total_ += bytes;
}

void RateWindow::Advance(int64_t nowMs) {
  const int64_t start = nowMs - static_cast<int64_t>(kBucketCount) + 1;
  if (start <= oldestMs_) return;
  // A zero total means every bucket is empty, so any index can stand for the new start and a long
  // gap needs no stepping.
  while (total_ != 0 && oldestMs_ < start) {
    total_ -= buckets_[index_];
    buckets_[index_] = 0;
    index_ = (index_ + 1) % kBucketCount;
    ++oldestMs_;
  }
  oldestMs_ = start;
}

uint32_t RateWindow::BitRateKbps() const {
  return static_cast<uint32_t>(static_cast<float>(total_) * scale_ + 0.5f) * 8;
}
