// The transport quality of the received voice stream: packet counts, loss and a jitter estimate
// in the manner of RTP receiver statistics, from each packet's sequence number, capture time
// stamp and local arrival time.
// Not thread-safe: the media engine calls it under its own lock.
#pragma once

#include <cstdint>

struct TransportQosReport {
  uint32_t expected = 0;
  uint32_t received = 0;
  uint32_t jitter = 0;
};

class CTransportQos {
 public:
  // A late packet from before a 16-bit wrap, or the first packets after one.
  static constexpr uint32_t kWrapHigh = 0xFF00;
  static constexpr uint32_t kWrapLow = 0xFF;
  static constexpr uint32_t kOldWindow = 256;
  static constexpr uint32_t kMaxJitterSampleMs = 5000;
  static constexpr uint32_t kLoggedJitterSampleMs = 400;
  static constexpr uint64_t kReportPeriodMs = 1000;
  static constexpr uint32_t kLoggedExpected = 120;

  // Per received packet: its sequence number, its sender capture time (ms) and the local
  // arrival time (ms).
  void UpdateStatistics(uint32_t seq, uint32_t timeStamp, uint32_t nowMs);
  // The counts since the previous report; within kReportPeriodMs of it, that report again.
  TransportQosReport Statistics(uint64_t nowMs);

  int32_t jitterQ4() const { return jitterQ4_; }
  int32_t jitter2Q4() const { return jitter2Q4_; }
  uint32_t maxSequence() const { return maxSeq_; }
  uint32_t cycles() const { return cycles_; }
  uint32_t oldPackets() const { return oldPackets_; }
  uint32_t inOrderPackets() const { return inOrder_; }

 private:
  bool IsOldCandidate(uint32_t seq) const;
  static void Smooth(int32_t* estimateQ4, uint32_t sampleMs);

  bool started_ = false;
  int32_t jitterQ4_ = 0;
  int32_t jitter2Q4_ = 0;
  uint32_t lastArrivalMs_ = 0;
  uint32_t lastTimeStamp_ = 0;
  uint32_t baseSeq_ = 0;
  uint32_t maxSeq_ = 0;
  uint32_t cycles_ = 0;
  uint32_t oldPackets_ = 0;
  uint32_t inOrder_ = 0;
  uint32_t lastReportInOrder_ = 0;
  uint32_t lastReportOld_ = 0;
  uint32_t lastReportMaxSeq_ = 0;
  TransportQosReport lastReport_;
  uint32_t lastReportJitter2_ = 0;
  uint64_t lastReportMs_ = 0;
};
