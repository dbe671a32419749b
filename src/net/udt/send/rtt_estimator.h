// The sender's view of the round trip to the room server: acknowledgement samples smoothed with
// weights of four tenths, a smoothed deviation, and the hello round trip that the room logic
// measures. Readers use the effective RTT: the hello value when it exceeds the smoothed one by
// more than 50 ms. The sender derives its resend time (RTO) from it.
// Thread-safe: samples come from the acknowledgement path, the hello value from the room
// network, and the registry's readers read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

class CZUNRTT {
 public:
  static constexpr uint32_t kWeightTenths = 4;
  static constexpr uint32_t kStartDeviationFactor = 4;
  static constexpr uint32_t kHelloMarginMs = 50;

  void AddRTT(uint32_t sample_ms);
  void SetHelloRTT(uint32_t ms);
  void set_deviation_factor(uint32_t factor) { factor_.store(factor, std::memory_order_relaxed); }

  uint32_t rtt() const { return rtt_.load(std::memory_order_relaxed); }
  uint32_t rttd() const { return rttd_.load(std::memory_order_relaxed); }
  uint32_t hello_rtt() const { return hello_.load(std::memory_order_relaxed); }
  uint32_t deviation_factor() const { return factor_.load(std::memory_order_relaxed); }
  bool initialised() const { return initialised_.load(std::memory_order_relaxed); }

  // The hello RTT when it exceeds the smoothed RTT by more than kHelloMarginMs, else the RTT.
  uint32_t EffectiveRTT() const;
  // deviation factor x RTTD + effective RTT.
  uint32_t RTO() const { return deviation_factor() * rttd() + EffectiveRTT(); }

 private:
  std::atomic<uint32_t> hello_{0};
  std::atomic<uint32_t> rtt_{0};
  std::atomic<uint32_t> rttd_{0};
  std::atomic<bool> initialised_{false};
  std::atomic<uint32_t> factor_{kStartDeviationFactor};
};
