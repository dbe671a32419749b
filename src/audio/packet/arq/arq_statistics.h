// What retransmission achieves for one receive stream: loss and bit rate before it (packets
// that were never requested) and after it (all receipts), round-trip time, delay of the packets
// sent again, how often packets had to be asked for, and how many arrived in time. The
// retransmission receiver feeds it after every packet and sends its figures upward in the
// 100-byte statistics record.
// Not thread-safe: the receiver's arrival path owns it (the samplers lock themselves).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "audio/packet/arq/arq_request_manager.h"
#include "audio/packet/arq/jitter_estimator.h"

namespace KeldARQ {

// The statistics record of notices 3008 and 3009 (25 words).
struct ArqStatRecord {
  static constexpr int kWords = 25;
  enum Word {
    kSenderLow = 0,
    kSenderHigh = 1,
    kLossBefore = 2,
    kLossAfter = 3,
    kBitRateBefore = 4,
    kBitRateAfter = 5,
    kCountMax = 6,
    kCountAvg = 7,
    kDelayMax = 8,
    kDelayAvg = 9,
    kRttMax = 10,
    kRttAvg = 11,
    kBucketShares = 12,  // five words: 1, 2, 3, 4 to 8, 9 to 20 requests
    kInTimeRate = 17,
    kJitterDiscardRate = 18,
    kNackPopRate = 19,
    kRequested = 20,
    kReceived = 21,
    kRequestRatio = 22,
  };
  std::array<uint32_t, kWords> words{};
};
static_assert(sizeof(ArqStatRecord) == 100);

// Counts new and late packets of a 16-bit sequence and their interarrival jitter.
class ArqSequenceTracker {
 public:
  void Add(uint32_t sequence, uint64_t arrivalMs, uint64_t nowMs);
  void Clear() { *this = ArqSequenceTracker(); }
  // Highest minus first plus one, across wraps.
  int64_t expected() const;
  uint32_t received() const { return received_ + late_; }
  uint32_t jitter16() const { return jitter16_; }

 private:
  bool started_ = false;
  uint16_t first_ = 0;
  uint16_t highest_ = 0;
  uint32_t wraps_ = 0;
  uint32_t received_ = 0;
  uint32_t late_ = 0;
  uint32_t jitter16_ = 0;
  uint64_t previousTick_ = 0;
  uint64_t previousTime_ = 0;
};

// Bytes received over the last 1001 ms, in one-millisecond slots.
class ArqRateWindow {
 public:
  static constexpr uint32_t kSlots = 1001;
  static constexpr uint32_t kOverheadBytes = 97;  // per packet, below the voice packet

  // Advances the window to `nowMs`, then adds each receipt that falls into it and was not
  // counted before. The rate in KiB per second, rounded.
  uint32_t Update(std::span<const ArqReceipt> receipts, uint64_t nowMs);

 private:
  void Advance(uint64_t nowMs);

  std::array<uint32_t, kSlots> slots_{};
  uint64_t total_ = 0;
  bool started_ = false;
  uint64_t oldestMs_ = 0;
  uint32_t oldestIndex_ = 0;
  uint64_t countedUpToMs_ = 0;
};

class ArqStatManager {
 public:
  static constexpr uint32_t kBuckets = 5;
  static constexpr uint64_t kLossSettleMs = 80;
  static constexpr uint64_t kLossPeriodMs = 1000;

  // Loss rates from all receipts and from the unrequested ones (1/10000).
  void ArqLossRateCalcProcess(std::span<const ArqReceipt> all,
                              std::span<const ArqReceipt> unrequested, uint64_t nowMs);
  void ArqBitRateCalcProcess(std::span<const ArqReceipt> all,
                             std::span<const ArqReceipt> unrequested, uint64_t nowMs);
  // A requested packet arrived after `requests` requests.
  void AddRequestCount(uint32_t requests);
  // The bucket shares (1/10000); false when the buckets are empty.
  bool CalcArqOkRateDistribution();
  void ClearBuckets();

  ArqStatUtil rtt;
  ArqStatUtil delay;
  ArqStatUtil count;
  uint32_t lossBefore = 0, lossAfter = 0;
  uint32_t bitRateBefore = 0, bitRateAfter = 0;  // KiB per second, smoothed
  std::array<uint32_t, kBuckets> buckets{};
  std::array<uint32_t, kBuckets> shares{};

 private:
  struct LossSide {
    ArqSequenceTracker tracker;
    uint64_t timerMs = 0;
    bool timerSet = false;
  };
  static void LossOf(LossSide& side, std::span<const ArqReceipt> receipts, uint64_t nowMs,
                     uint32_t* loss);

  LossSide lossAll_, lossUnrequested_;
  ArqRateWindow rateAll_, rateUnrequested_;
};

}  // namespace KeldARQ
