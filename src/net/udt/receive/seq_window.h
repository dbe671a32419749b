// The window in which the receiver counts one channel's output sequence numbers: how far they
// reached, how many came, and the ranges still missing, for the receive loss rate.
// Not thread-safe: it belongs to a channel of the receiver thread.
#pragma once

#include <cstdint>
#include <map>

class SeqWindow {
 public:
  // A jump further than this closes the interval and restarts the window.
  static constexpr uint32_t kMaxJump = 2000;
  // Offsets from here up lie at most 199 behind the base: they are not counted.
  static constexpr uint32_t kBehindBase = 0xFFFFFF39;

  // Counts one output sequence number.
  void Add(uint32_t seq);
  // Moves the current counts into the previous-interval fields and starts an empty interval
  // at the highest offset reached.
  void CloseInterval();
  // Starts afresh at the next sequence number.
  void Reset() { reset_ = true; }

  uint32_t gap_count() const { return static_cast<uint32_t>(gaps_.size()); }
  uint32_t highest() const { return highest_; }
  uint32_t received() const { return count_; }
  uint32_t base() const { return base_; }
  uint32_t previous_gaps() const { return previous_gaps_; }
  uint32_t previous_highest() const { return previous_highest_; }
  uint32_t previous_received() const { return previous_count_; }

 private:
  void MovePrevious();

  bool reset_ = true;
  std::map<uint32_t, uint32_t> gaps_;  // [start, end) of missing offsets
  uint32_t base_ = 0;
  uint32_t highest_ = 0;
  uint32_t count_ = 0;
  uint32_t previous_gaps_ = 0;
  uint32_t previous_highest_ = 0;
  uint32_t previous_count_ = 0;
};
