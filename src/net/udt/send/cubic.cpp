/*
 * Computes the window after an acknowledgement as the larger of a cubic curve over the time since
 * the epoch began and a Reno-style estimate driven by the ack count. OnLoss only stores the old
 * window and ends the epoch; the next full pass through CongestionWindowAfterAck fixes the curve's
 * origin and start time from it. The caller applies the result and passes the window in use back
 * in.
 */
#include "net/udt/send/cubic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "Cubic";
constexpr char kUdtLogSource[] = "ZUNCongestion";
}  // namespace

namespace net {

void Cubic::Reset() {
  epoch_ = 0;
  epoch_started_ = false;
  last_update_ = 0;
  last_cwnd_ = 0;
  last_max_cwnd_ = 0;
  ack_count_ = 0;
  estimated_tcp_cwnd_ = 0;
  origin_point_cwnd_ = 0;
  time_to_origin_ = 0;
  last_target_ = 0;
}

void Cubic::OnLoss(uint64_t last_max) {
  epoch_ = 0;
  epoch_started_ = false;
  last_max_cwnd_ = last_max;
}

uint64_t Cubic::CongestionWindowAfterAck(uint64_t cwnd, uint32_t delay_min_ms) {
  const uint32_t now = clock_.Now();
  ++ack_count_;
  // Acks answered from the cached target are already counted, so the Reno estimate catches up at
  // the next full pass.
  if (cwnd == last_cwnd_ && now - last_update_ <= kSameWindowMs) {
    return std::max(last_target_, estimated_tcp_cwnd_);
  }
  last_cwnd_ = cwnd;
  last_update_ = now;

  if (!epoch_started_) {
    epoch_ = now;
    epoch_started_ = true;
    ack_count_ = 1;
    estimated_tcp_cwnd_ = cwnd;
    if (last_max_cwnd_ > cwnd) {
      // In double precision throughout: the 64-bit product overflows for windows beyond 2^31.
      const double product =
          static_cast<double>(kCubeFactor) * static_cast<double>(last_max_cwnd_ - cwnd);
      // Time from the epoch start back to the old maximum, in 1/1024 s: with last_max_cwnd_ 100
      // and cwnd 80 it is 4751, about 4.6 s.
      time_to_origin_ = static_cast<uint32_t>(std::cbrt(product));
      origin_point_cwnd_ = last_max_cwnd_;
    } else {
      time_to_origin_ = 0;
      origin_point_cwnd_ = cwnd;
    }
  }

  const uint64_t elapsed = uint64_t{now - epoch_} + delay_min_ms;
  const uint64_t t = elapsed * 1024000 / 1000000;
  // The cube of a long epoch does not fit 64 bits: the curve is evaluated in 128 bits and the
  // target held to the range of a window.
  const __int128 offset = static_cast<__int128>(time_to_origin_) - static_cast<__int128>(t);
  // The offset is signed: until time_to_origin_ the target stays below the origin, afterwards it
  // climbs past it. At t = 0 in the case of 100 and 80, delta is 19 and the target 81.
  const __int128 delta = (kWindowScale * offset * offset * offset) >> kCubeScale;
  __int128 target = static_cast<__int128>(origin_point_cwnd_) - delta;
  target = std::clamp<__int128>(target, 0, std::numeric_limits<int64_t>::max());
  const uint64_t target_cwnd = static_cast<uint64_t>(target);

  if (estimated_tcp_cwnd_ == 0) {
    UDT_LOG(1, "estimated_tcp_congestion_window_ is invalid!");
    return 0;
  }
  const float n = static_cast<float>(connections_);
  const float beta = (n - 1 + kBeta) / n;
  const float alpha = 3 * n * n * (1 - beta) / (1 + beta);
  uint64_t required = static_cast<uint64_t>(static_cast<float>(estimated_tcp_cwnd_) / alpha);
  // With one connection alpha is about 0.53, so an estimate of 10 needs 18 acks to gain a packet.
  while (required > 0 && ack_count_ >= required) {
    ack_count_ -= required;
    ++estimated_tcp_cwnd_;
    required = static_cast<uint64_t>(static_cast<float>(estimated_tcp_cwnd_) / alpha);
  }

  last_target_ = target_cwnd;
  const uint64_t result = std::max(target_cwnd, estimated_tcp_cwnd_);
  UDT_LOG(3, "Final target congestion_window: %llu", static_cast<unsigned long long>(result));
  return result;
}

}  // namespace net
