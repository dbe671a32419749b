// The CUBIC window curve (RFC 8312) in its integer form: times in 1/1024 s, a cube scale of 41
// bits and a window scale of 410, with the Reno-friendly estimate for one connection. The
// congestion controller asks it for the window to grow to after an acknowledgement.
// Not thread-safe: the congestion controller calls it under its own lock.
#pragma once

#include <cstdint>

#include "net/udt/udt_clock.h"

namespace net {

class Cubic {
 public:
  // The integer nearest to 2^41 / 410.
  static constexpr uint64_t kCubeFactor = 5363471355ull;
  static constexpr uint32_t kCubeScale = 41;
  static constexpr int64_t kWindowScale = 410;
  static constexpr uint32_t kSameWindowMs = 30;
  static constexpr float kBeta = 0.7f;

  explicit Cubic(UdtClock clock = UdtClock()) : clock_(clock) {}

  // Clears every field but the connection count.
  void Reset();
  // Starts a new epoch at the next acknowledgement, growing back towards `last_max`.
  void OnLoss(uint64_t last_max);

  // The window (in packets) to use after an acknowledgement, with the current window and the
  // smallest round trip in ms.
  uint64_t CongestionWindowAfterAck(uint64_t cwnd, uint32_t delay_min_ms);

  uint64_t last_max_cwnd() const { return last_max_cwnd_; }
  uint32_t time_to_origin() const { return time_to_origin_; }

 private:
  UdtClock clock_;
  uint32_t connections_ = 1;
  uint32_t epoch_ = 0;
  bool epoch_started_ = false;
  uint32_t last_update_ = 0;
  uint64_t last_cwnd_ = 0;
  uint64_t last_max_cwnd_ = 0;
  uint64_t ack_count_ = 0;
  uint64_t estimated_tcp_cwnd_ = 0;
  uint64_t origin_point_cwnd_ = 0;
  uint32_t time_to_origin_ = 0;
  uint64_t last_target_ = 0;
};

}  // namespace net
