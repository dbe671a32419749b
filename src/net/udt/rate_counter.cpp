/*
 * Sums bytes and packets in relaxed atomics. The first Add stamps the window's start; GetBitRate
 * computes the rate, moves the start to now and zeroes both sums, so GetPacketRate has nothing
 * left to measure after it.
 */
#include "net/udt/rate_counter.h"

namespace {
constexpr uint64_t kBitsPerByteTimesMsPerSecond = 8000;
constexpr uint64_t kBitsPerKbit = 1024;
constexpr uint32_t kMaxWindowMs = 0x7FFFFFFF;
}  // namespace

void UDTRateCounter::Add(uint32_t bytes) {
  if (window_start_.load(std::memory_order_relaxed) == 0) {
    window_start_.store(clock_.Now(), std::memory_order_relaxed);
  }
  bytes_.fetch_add(bytes, std::memory_order_relaxed);
  packets_.fetch_add(1, std::memory_order_relaxed);
}

uint32_t UDTRateCounter::GetPacketRate() const {
  const uint32_t now = clock_.Now();
  const uint32_t start = window_start_.load(std::memory_order_relaxed);
  // Unsigned subtraction survives a wrap of the clock; a start ahead of now gives a huge value and
  // so a rate of 0.
  const uint32_t elapsed = now - start;
  if (elapsed == 0 || elapsed > kMaxWindowMs) return 0;
  return static_cast<uint32_t>(uint64_t{packets_.load(std::memory_order_relaxed)} * 1000 / elapsed);
}

uint32_t UDTRateCounter::GetBitRate() {
  const uint32_t now = clock_.Now();
  const uint32_t elapsed = now - window_start_.load(std::memory_order_relaxed);
  uint32_t rate = rate_.load(std::memory_order_relaxed);
  if (elapsed >= 1 && elapsed <= kMaxWindowMs) {
    window_start_.store(now, std::memory_order_relaxed);
    // With weight 10, 128000 bytes in 1000 ms give 1000 kbit/s; with weight 5 and an old rate of
    // 600 the answer is 500 + 300 = 800.
    const uint64_t sample = uint64_t{bytes_.load(std::memory_order_relaxed)} * weight_ *
                            kBitsPerByteTimesMsPerSecond / elapsed / 10 / kBitsPerKbit;
    rate = static_cast<uint32_t>(sample + uint64_t{10 - weight_} * rate / 10);
    rate_.store(rate, std::memory_order_relaxed);
  }
  bytes_.store(0, std::memory_order_relaxed);
  packets_.store(0, std::memory_order_relaxed);
  return rate;
}
