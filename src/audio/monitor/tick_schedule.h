// When the data observer's thread runs its 20 ms ticks. Tick n (counting from 1) is due once
// (n - 1) x 20 ms have passed since the start, so ticks follow the clock, and a thread that
// was held up runs the missed ticks back to back until it has caught up. A pause is not a
// stall: after Resume the schedule starts again from the current time, so the ticks that fell
// into the pause are not replayed. Not thread-safe: the observer's thread owns it.
#pragma once

#include <cstdint>

class TickSchedule {
 public:
  TickSchedule(uint64_t startMs, uint32_t periodMs)
      : startMs_(static_cast<int64_t>(startMs)), periodMs_(periodMs) {}

  // Ticks due by `nowMs` and not yet run.
  uint64_t Behind(uint64_t nowMs) const {
    const int64_t elapsed = static_cast<int64_t>(nowMs) - startMs_;
    const uint64_t need = elapsed < 0 ? 1 : static_cast<uint64_t>(elapsed) / periodMs_ + 1;
    return need > run_ ? need - run_ : 0;
  }
  // Counts one tick as run when one is due; false when the thread should wait.
  bool TakeTick(uint64_t nowMs) {
    if (Behind(nowMs) == 0) return false;
    ++run_;
    return true;
  }
  // After a pause: the next tick is due at once, the rest follow it every period.
  void Resume(uint64_t nowMs) {
    startMs_ = static_cast<int64_t>(nowMs) - static_cast<int64_t>(run_ * periodMs_);
  }
  uint64_t run() const { return run_; }
  uint64_t need(uint64_t nowMs) const { return run_ + Behind(nowMs); }

 private:
  int64_t startMs_;
  uint32_t periodMs_;
  uint64_t run_ = 0;
};
