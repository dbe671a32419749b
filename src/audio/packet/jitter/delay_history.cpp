/*
 * Keeps the newest values up to a fixed capacity and gives their maximum without a scan, using a
 * second ring of entry indexes whose values strictly decrease from the front.
 */
#include "audio/packet/jitter/delay_history.h"

#include <algorithm>

DelayHistory::DelayHistory(size_t capacity)
    : values_(std::max<size_t>(capacity, 1)), candidates_(std::max<size_t>(capacity, 1)) {}

void DelayHistory::TrimTo(size_t keep) {
  while (size() > keep) {
    // Candidate indexes ascend, so the oldest entry can only be the front one.
    if (candidateCount_ > 0 && candidates_[candidateHead_] == first_) {
      candidateHead_ = (candidateHead_ + 1) % candidates_.size();
      --candidateCount_;
    }
    ++first_;
  }
}

void DelayHistory::Push(uint32_t value) {
  if (size() == values_.size()) TrimTo(values_.size() - 1);
  // An older entry no larger than this one can never be the maximum again.
  while (candidateCount_ > 0) {
    const size_t back = (candidateHead_ + candidateCount_ - 1) % candidates_.size();
    // Pushing 5, 3, 4 leaves candidates 5 and 4.
    if (At(candidates_[back]) > value) break;
    --candidateCount_;
  }
  At(end_) = value;
  candidates_[(candidateHead_ + candidateCount_) % candidates_.size()] = end_;
  ++candidateCount_;
  ++end_;
}

uint32_t DelayHistory::Max() const {
  // An empty history also gives 0.
  return candidateCount_ > 0 ? At(candidates_[candidateHead_]) : 0;
}
