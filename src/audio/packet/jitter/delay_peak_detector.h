// Detects recurring delay peaks of a received stream (and, with retransmission, the
// retransmission delay) that should raise the target buffer level, and holds the level of
// recent peaks for a while after they passed. Time is injected.
// Not thread-safe: the owning PCM buffer serialises all calls.
#pragma once

#include <array>
#include <cstdint>

#include "platform/os/clock.h"

namespace KeldJBM {

class DelayPeakDetector {
 public:
  static constexpr int kMaxPeaks = 32;
  static constexpr int kMaxPeakPeriodMs = 5000;
  static constexpr int kResetPeriodMs = 10000;

  explicit DelayPeakDetector(const IClock& clock);

  void Reset();
  void SetPacketMs(int ms);
  bool peak_found() const { return peakFound_; }
  // The largest peak height in frames (-1 without peaks), raised to the retransmission term.
  int LargestPeak() const;
  // The longest period between two peaks in ms (-1 without peaks).
  int LongestPeakPeriod() const;
  // One inter-arrival time (frames) against the current target (frames); answers peak found.
  bool OnArrival(int iat, int target);
  void AdvanceCounter(int ms);
  // The level (Q8 frames) that recent peaks still hold up; 0 when none.
  int HeldPeakLevel();
  // Retransmission: its delay in ms counts as a peak while the flag is set.
  void SetArq(bool on, int termMs);
  bool arq() const { return arq_; }

  // How long a hold record of `levelMs` that decayed `count` times is kept (ms).
  static int HoldDuration(int levelMs, int count);

 private:
  struct Peak {
    int periodMs;
    int height;
    uint64_t tick;
  };
  struct Hold {
    int decayCount = 0;
    int level = 0;
    int levelMs = 0;
    uint64_t tick = 0;
  };

  const IClock& clock_;
  std::array<Peak, kMaxPeaks> peaks_{};
  int peakCount_ = 0;
  bool peakFound_ = false;
  int threshold_ = 0;
  int counterMs_ = -1;
  int packetMs_ = 20;
  bool packetMsSet_ = false;
  int arqTermMs_ = 0;
  bool arq_ = false;
  std::array<Hold, 2> holds_{};
};

}  // namespace KeldJBM
