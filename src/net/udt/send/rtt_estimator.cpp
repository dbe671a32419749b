/*
 * Smooths round-trip samples and their deviation in integer milliseconds, and lets a clearly
 * larger hello value override the result for readers.
 */
#include "net/udt/send/rtt_estimator.h"

#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNRTT";
constexpr char kUdtLogSource[] = "ZUNRTT";
}  // namespace

void CZUNRTT::AddRTT(uint32_t s) {
  uint32_t rtt = s;
  if (initialised_.exchange(true, std::memory_order_relaxed)) {
    // Each term is divided on its own, as the sender's figures have always been computed.
    const uint32_t old = rtt_.load(std::memory_order_relaxed);
    // From 100, a sample of 200 gives 60 + 80 = 140. The separate divisions round down twice, so a
    // steady 3 yields 2.
    rtt = (10 - kWeightTenths) * old / 10 + kWeightTenths * s / 10;
  }
  const uint32_t distance = rtt > s ? rtt - s : s - rtt;
  // The distance is taken from the new average: here 60, adding 24. A first sample has distance 0.
  const uint32_t rttd = distance * kWeightTenths / 10 +
                        (10 - kWeightTenths) * rttd_.load(std::memory_order_relaxed) / 10;
  rtt_.store(rtt, std::memory_order_relaxed);
  rttd_.store(rttd, std::memory_order_relaxed);
  UDT_LOG(3, "RTT:%u,RTTD:%u", rtt, rttd);
}

void CZUNRTT::SetHelloRTT(uint32_t ms) {
  hello_.store(ms, std::memory_order_relaxed);
  UDT_LOG(3, "SetHelloRTT uHelloRTT:%u", ms);
}

uint32_t CZUNRTT::EffectiveRTT() const {
  const uint32_t rtt = rtt_.load(std::memory_order_relaxed);
  const uint32_t hello = hello_.load(std::memory_order_relaxed);
  // With an RTT of 100, a hello of 150 is ignored and 151 is used.
  return hello > rtt + kHelloMarginMs ? hello : rtt;
}
