// The injectable clock. Timers, the jitter buffer, the transport and the reporters take an
// IClock so that a test can run minutes of simulated time in a moment and get the same result
// each time. Production code passes SystemClock().
#pragma once

#include <atomic>
#include <cstdint>

class IClock {
 public:
  // Monotonic milliseconds.
  virtual uint64_t NowMs() const = 0;
  // Wall-clock milliseconds since 1970-01-01 UTC.
  virtual int64_t WallMs() const = 0;

 protected:
  ~IClock() = default;
};

// The OS clocks (GetTickCountMs and kyb_gettimeofday). Thread-safe.
IClock& SystemClock();

// A clock that moves only when told to. Thread-safe.
class ManualClock final : public IClock {
 public:
  explicit ManualClock(uint64_t start_ms = 1000000, int64_t wall_start_ms = 1767225600000)
      : now_(start_ms), wall_offset_(wall_start_ms - static_cast<int64_t>(start_ms)) {}
  uint64_t NowMs() const override { return now_.load(std::memory_order_acquire); }
  int64_t WallMs() const override { return static_cast<int64_t>(NowMs()) + wall_offset_; }
  void Advance(uint64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
  void Set(uint64_t ms) { now_.store(ms, std::memory_order_release); }

 private:
  std::atomic<uint64_t> now_;
  int64_t wall_offset_;
};
