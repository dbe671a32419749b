/*
 * Counts sequence numbers as offsets from a base and keeps the missing stretches as ranges. Add
 * raises the highest offset or lets a late number shrink a range. CloseInterval saves the counts
 * and moves the base up to the highest offset.
 */
#include "net/udt/receive/seq_window.h"

void SeqWindow::MovePrevious() {
  previous_gaps_ = gap_count();
  previous_highest_ = highest_;
  previous_count_ = count_;
  gaps_.clear();
}

void SeqWindow::Add(uint32_t seq) {
  if (reset_) {
    base_ = seq - 1;
    highest_ = 0;
    reset_ = false;
  }
  uint32_t offset = seq - base_;
  if (offset >= kBehindBase) {
    if (seq > base_) ++count_;
    return;
  }
  if (offset > kMaxJump) {
    MovePrevious();
    base_ = seq - 1;
    offset = 1;
    highest_ = 0;
    count_ = 0;
  }
  if (offset >= highest_) {
    // With highest 3, offset 6 records [4, 6); a late 4 then leaves [5, 6).
    if (offset - highest_ >= 2) gaps_[highest_ + 1] = offset;
    highest_ = offset;
    ++count_;
    return;
  }
  // A late packet: it counts only when it fills part of a recorded gap.
  auto it = gaps_.upper_bound(offset);
  if (it == gaps_.begin()) return;
  --it;
  const uint32_t start = it->first;
  const uint32_t end = it->second;
  if (offset >= end) return;
  gaps_.erase(it);
  if (start < offset) gaps_[start] = offset;
  if (offset + 1 < end) gaps_[offset + 1] = end;
  ++count_;
}

void SeqWindow::CloseInterval() {
  MovePrevious();
  base_ += highest_;
  highest_ = 0;
  count_ = 0;
}
