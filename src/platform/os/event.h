// A manual-reset event: once signalled it stays signalled until reset. Used as the hand-over
// point between a thread and whoever waits for it. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

inline constexpr uint32_t kWaitForeverMs = 0xFFFFFFFF;

class KybEvent {
 public:
  void Signal();
  void Reset();
  // True when the event was (or became) signalled within the time (kWaitForeverMs: no limit).
  bool WaitMs(uint32_t ms);
  bool IsSignalled();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// C-style entry points: 0, or 9 for a null event.
int kybevent_signal(KybEvent* event);
int kybevent_destroy(KybEvent* event);  // for an event made with new: deletes it
