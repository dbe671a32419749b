/*
 * Moves the running counts into the last-window fields and the totals once a tick finds the window
 * old enough.
 */
#include "platform/stats/rate_counter.h"

#include <algorithm>
#include <limits>

CRateCounter::CRateCounter(RateWindow window, const IClock& clock)
    : window_start_ms(static_cast<uint32_t>(clock.NowMs())), window_(window), clock_(clock) {}

void CRateCounter::Tick2s() { CloseWindowIfDue(RateWindow::kTwoSeconds, kRateWindowTwoSecondsMs); }

void CRateCounter::Tick1s() { CloseWindowIfDue(RateWindow::kOneSecond, kRateWindowOneSecondMs); }

void CRateCounter::CloseWindowIfDue(RateWindow window, uint32_t window_ms) {
  if (window != window_) return;
  ScopedLock hold(lock_);
  uint32_t now_ms = static_cast<uint32_t>(clock_.NowMs());
  // A start of 0xFFFFFF00 and a tick of 0x700 give 0x800, or 2048 ms.
  uint32_t elapsed_ms = now_ms - window_start_ms;  // modulo 2^32, as the tick wraps
  if (elapsed_ms < window_ms) return;
  last_window_ms = elapsed_ms;
  last_b = count_b;
  total_b += count_b;
  count_b = 0;
  last_a = count_a;
  total_a += count_a;
  count_a = 0;
  // The next window starts at this tick, so lateness goes into last_window_ms and is not carried
  // over.
  window_start_ms = now_ms;
}

// On a one-second counter Tick2s does nothing, and the rate is that of the window Tick1s last
// closed.
uint32_t CRateCounter::GetRate(uint32_t factor) {
  Tick2s();
  ScopedLock hold(lock_);
  if (last_b == 0) return 0;
  // Widened so that a large count times the factor does not wrap.
  uint64_t rate = static_cast<uint64_t>(last_a) * factor / last_b;
  return static_cast<uint32_t>(std::min<uint64_t>(rate, std::numeric_limits<uint32_t>::max()));
}
