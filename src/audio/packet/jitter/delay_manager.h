// Chooses how much audio to hold for one speaker, from the spread of packet arrival times: a
// histogram of inter-arrival times (in frames) gives the level that 95 % of the arrivals fit
// in, which delay peaks, the minimum delay of FEC or retransmission and the maximum delay bound.
// Levels are in frames of the frame length, targets in Q8 frames (256 = one frame), lengths
// and delays in samples.
// Not thread-safe: the owning jitter buffer serialises all calls.
#pragma once

#include <array>
#include <cstdint>

#include "audio/packet/jitter/delay_peak_detector.h"

namespace KeldJBM {

class DelayManager {
 public:
  static constexpr int kBins = 129;
  static constexpr int kMaxIat = kBins - 1;
  static constexpr int32_t kQ30One = 1 << 30;
  static constexpr int kMaxPackets = 200;

  explicit DelayManager(DelayPeakDetector& peaks);

  // One arriving packet. -1 for a rate below 1, else 0.
  int OnPacket(uint16_t sequence, uint32_t timestamp, int rate);
  int SetPacketSamples(int samples);
  int packet_samples() const { return packetLength_; }
  int SetFrameSamples(int samples);
  int frame_samples() const { return frameLength_; }
  void Reset();
  void AdvanceTime(int samples);
  void GetLevelBounds(int* lower, int* higher) const;
  int target_level() const { return targetLevel_; }
  bool SetMinDelaySamples(int samples);
  bool SetMaxDelaySamples(int samples);
  int min_delay_samples() const { return minDelay_; }
  int max_delay_samples() const { return maxDelay_; }
  int LeastRequiredDelaySamples() const { return (leastRequiredLevel_ >> 8) * frameLength_; }
  int base_target_level() const { return baseTargetLevel_; }
  const std::array<int32_t, kBins>& histogram() const { return histogram_; }

 private:
  void ResetHistogram();
  void UpdateHistogram(int iat);
  void ComputeTarget(int iat);
  void LimitTarget();

  DelayPeakDetector& peaks_;
  int rate_ = 8000;
  bool firstPacketSeen_ = false;
  std::array<int32_t, kBins> histogram_{};
  int forgettingFactor_ = 32418;
  int64_t iatCount_ = 0;
  int baseTargetLevel_ = 4;
  int targetLevel_ = 1024;
  int packetLength_ = 160;
  uint16_t lastSequence_ = 0;
  uint32_t lastTimestamp_ = 0;
  int minDelay_ = 0;
  int leastRequiredLevel_ = 1024;
  int maxDelay_ = 1024;
  int frameLength_ = 160;
};

// Smooths the actual buffer level (Q8 frames) that the time-scale decision compares with the
// target. Not thread-safe.
class BufferLevelFilter {
 public:
  static constexpr int kDefaultSmoothing = 246;

  void Reset() {
    factor_ = kDefaultSmoothing;
    filtered_ = 0;
  }
  void set_filtered_level(int q8) { filtered_ = q8; }
  // Level in frames; the samples stretched away (or added, negative) since the last call.
  void Filter(int level, int stretchedSamples, int packetLength);
  void SetSmoothingForTarget(int baseTarget);
  int filtered_level() const { return filtered_; }
  int smoothing() const { return factor_; }

 private:
  int factor_ = kDefaultSmoothing;
  int filtered_ = 0;
};

// Sample counters of the playout, turned into Q14 rates for the periodic report.
struct StatisticsCalculator {
  struct Rates {
    uint32_t lost, discarded, fecConcealed, concealed, expanded, accelerated;
  };
  uint32_t expanded = 0;
  uint32_t accelerated = 0;
  uint32_t fecConcealed = 0;
  uint32_t concealed = 0;
  uint32_t discarded = 0;
  uint32_t lost = 0;
  uint32_t elapsed = 0;

  // Each counter as a share of the elapsed samples (Q14); then every counter restarts.
  Rates TakeRates();
};

}  // namespace KeldJBM
