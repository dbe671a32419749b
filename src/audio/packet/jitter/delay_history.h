// The recent retransmission and reordering delays of one receive stream, oldest first, with
// their maximum: the jitter node keeps one entry per packet over a window of some seconds and
// needs the largest on every packet. The maximum comes from a queue of the entries that no
// later, larger one hides, so each packet costs O(1) however long the window is.
// Fixed storage, taken at construction. Not thread-safe: the jitter node calls it under its
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DelayHistory {
 public:
  // Holds at most `capacity` entries.
  explicit DelayHistory(size_t capacity);

  size_t size() const { return static_cast<size_t>(end_ - first_); }
  // Drops the oldest entries until at most `keep` are left.
  void TrimTo(size_t keep);
  // Appends the newest entry; when full, the oldest goes first.
  void Push(uint32_t value);
  // The largest entry; 0 when empty.
  uint32_t Max() const;

 private:
  uint32_t& At(uint64_t index) { return values_[index % values_.size()]; }
  uint32_t At(uint64_t index) const { return values_[index % values_.size()]; }

  std::vector<uint32_t> values_;
  uint64_t first_ = 0;  // absolute index of the oldest entry
  uint64_t end_ = 0;    // one past the newest
  // Absolute indices of the entries that may still become the maximum, values decreasing
  // from the front; a ring of the same capacity.
  std::vector<uint64_t> candidates_;
  size_t candidateHead_ = 0;
  size_t candidateCount_ = 0;
};
