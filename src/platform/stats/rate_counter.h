// A pair of counts gathered over fixed windows of one or two seconds: for example bytes and
// packets sent, or packets lost and expected. The owner adds to count_a and count_b directly and
// then calls the tick of its window kind; a window closes when a tick finds it due, keeping the
// counts of the closed window, running totals, and how long the window really lasted.
// The owner reads the fields directly when it builds its reports.
//
// Not thread-safe for the owner's additions: additions and ticks of one counter belong to one
// thread. The lock only makes a window's closing and GetRate whole.
#pragma once

#include <cstdint>

#include "platform/os/clock.h"
#include "platform/os/lock.h"

enum class RateWindow : uint8_t {
  kOneSecond = 0,
  kTwoSeconds = 1,
};

inline constexpr uint32_t kRateWindowOneSecondMs = 1000;
inline constexpr uint32_t kRateWindowTwoSecondsMs = 2000;

class CRateCounter {
 public:
  // The window starts now, on `clock` (a 32-bit millisecond tick, wrapping).
  explicit CRateCounter(RateWindow window, const IClock& clock = SystemClock());
  CRateCounter(const CRateCounter&) = delete;
  CRateCounter& operator=(const CRateCounter&) = delete;

  // Closes the window of a two-second counter once 2000 ms have passed since it began.
  // Does nothing for a one-second counter.
  void Tick2s();
  // Closes the window of a one-second counter once 1000 ms have passed since it began.
  // Does nothing for a two-second counter.
  void Tick1s();
  // Tick2s, then last_a × factor ÷ last_b of the last closed window (0 when last_b is 0),
  // at most 0xFFFFFFFF.
  uint32_t GetRate(uint32_t factor);

  uint32_t count_a = 0;          // of the current window
  uint32_t count_b = 0;          // of the current window
  uint32_t window_start_ms = 0;  // tick at which the current window began
  uint32_t last_a = 0;           // of the last closed window
  uint32_t last_b = 0;           // of the last closed window
  uint32_t last_window_ms = 0;   // length of the last closed window
  uint32_t total_b = 0;          // over all closed windows
  uint32_t total_a = 0;          // over all closed windows

 private:
  void CloseWindowIfDue(RateWindow window, uint32_t window_ms);

  CKYBLock lock_;
  RateWindow window_;
  const IClock& clock_;
};
