// Estimates the network jitter of one receive stream from packet arrival times and sizes: a
// two-state Kalman filter models the delay as (slope x size change + offset), and the noise
// around that model gives the jitter. The retransmission receiver reads the estimate, the noise
// variance and the filtered estimate after each packet, to detect big-jitter scenes and to set
// its NACK threshold. Time is injected.
// Not thread-safe: only the receiver's arrival path uses it.
#pragma once

#include <cstdint>

#include "platform/os/clock.h"
#include "platform/os/lock.h"

namespace KeldARQ {

class ARQAdaptFilter {
 public:
  static constexpr uint32_t kStartUpUpdates = 30;

  explicit ARQAdaptFilter(const IClock& clock);

  void Reset();
  // One packet: the previous and the current arrival time word (ms) and its size in bytes.
  // A time word of 0xFFFFFFFF or a size of 0 changes nothing.
  void UpdateJitterEstimate(uint32_t previousTimeWord, uint32_t timeWord, uint32_t size);
  // The estimate (ms), at least 1 and at most 10000.
  double GetJitterEstimate();
  double noise_variance() const { return noiseVariance_; }
  double filtered_estimate() const { return filteredEstimate_; }
  double slope() const { return theta_[0]; }

  // One update with a frame delay (ms) and size; exposed for tests of the model.
  void UpdateEstimate(double frameDelayMs, uint32_t size);

 private:
  bool FrameDelay(uint32_t timeWord, double& delayMs);
  void UpdateNoise(double deviation);
  void UpdateChannel(double frameDelayMs, double sizeChange);

  const IClock& clock_;
  double theta_[2];
  double covariance_[2][2];
  double processNoise_[2][2];
  double noiseVariance_;
  double averageNoise_;
  uint32_t previousSize_;
  uint32_t startUpCount_;
  double filteredEstimate_;
  double previousEstimate_;
  uint32_t sizeSum_;
  uint32_t sizeCount_;
  double averageSize_;
  double sizeVariance_;
  double maxSize_;
  uint32_t alphaCount_;
  bool anyPacket_;
  uint32_t currentWord_;
  uint64_t currentTick_;
  uint32_t olderWord_;
  int64_t olderTick_;  // -1 until two distinct time words were seen
};

// Keeps the last 100 samples of one figure; the maximum and the average are recomputed each
// time the ring is full and stay as they were in between.
// Thread-safe: its lock guards the ring.
class ArqStatUtil {
 public:
  static constexpr uint32_t kSamples = 100;

  void Add(uint32_t sample);
  uint32_t GetMax();
  uint32_t GetAvg();

 private:
  // Recomputes both figures over the first 99 samples once the ring is full.
  void RefreshLocked();

  CKYBLock lock_;
  uint32_t ring_[kSamples] = {};
  uint32_t position_ = 0;
  uint32_t max_ = 0;
  uint32_t average_ = 0;
};

}  // namespace KeldARQ
