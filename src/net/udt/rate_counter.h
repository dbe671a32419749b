// A byte and packet rate of one direction of the reliable UDP transport, over windows that its
// reader closes: each reading of the bit rate ends the current window and starts the next.
// Rates are smoothed by a weight in tenths (10: the last window alone).
// No lock of its own: the transport adds under its own locks, readers read without them, so a
// reading can miss or double a packet at a window boundary.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/udt/udt_clock.h"

class UDTRateCounter {
 public:
  static constexpr uint32_t kFullWeight = 10;

  explicit UDTRateCounter(uint32_t weight = kFullWeight, UdtClock clock = UdtClock())
      : weight_(weight), clock_(clock) {}

  // Counts one packet of `bytes`, opening a window when none is open.
  void Add(uint32_t bytes);
  // Packets per second of the open window; changes nothing. Read it before GetBitRate.
  uint32_t GetPacketRate() const;
  // Closes the window and answers the smoothed rate in kbit/s (1 kbit = 1024 bits).
  uint32_t GetBitRate();

 private:
  std::atomic<uint32_t> rate_{0};
  std::atomic<uint32_t> window_start_{0};  // 0: no window yet
  std::atomic<uint32_t> bytes_{0};
  uint32_t weight_;
  std::atomic<uint32_t> packets_{0};
  UdtClock clock_;
};
