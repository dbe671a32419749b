// A counting semaphore for the network nodes' threads: each queued packet signals once, the
// thread waits for a signal or a time limit. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class WakeSemaphore {
 public:
  static constexpr uint32_t kForever = 0xFFFFFFFF;
  static constexpr uint32_t kMaxCount = 0x7FFFFFFF;

  void Signal() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (count_ < kMaxCount) ++count_;
    }
    changed_.notify_one();
  }
  // True when a signal was taken, false when the time ran out.
  bool Wait(uint32_t ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    const auto ready = [this] { return count_ > 0; };
    if (ms == kForever) {
      changed_.wait(hold, ready);
    } else if (!changed_.wait_for(hold, std::chrono::milliseconds(ms), ready)) {
      return false;
    }
    --count_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t count_ = 0;
};
