#pragma once

#include <cstdint>
#include <memory>

#include "session/incoming_rate_window.h"
#include "session/overuse_detector.h"
#include "session/rate_controller.h"

// Estimates the bandwidth available to the received audio of a multi-user room from the capture
// time stamps and arrival times of its packets. The session creates one when the server switches
// the estimator on, feeds it every received audio packet and drives its periodic update.
// Not thread-safe: the session calls it on its task thread only; it takes no lock.
class IBandEstimator {
 public:
  virtual ~IBandEstimator() = default;
  // Returns true when an over-use changed the estimate and the estimate is valid.
  virtual bool IncomingPacket(int32_t sizeBytes, uint32_t timeStampMs, uint32_t arrivalMs) = 0;
  // Runs the update once a second; earlier calls return the time of the next run.
  virtual uint32_t Process(uint32_t nowMs) = 0;
  virtual void SetRtt(uint32_t rttMs) = 0;
  // Bit/s, 0 until the first estimate exists.
  virtual uint32_t GetEstimate() const = 0;
  virtual void SetOveruseThreshold(double threshold) = 0;
  virtual void SetOptions(uint8_t outlierFilter, uint8_t burstGrouping,
                          uint8_t framePeriodScaling) = 0;
  // The detector's hypothesis: 0 normal, 1 under-using, 2 over-using.
  virtual uint8_t GetState() const = 0;
};

class CBandEstimator final : public IBandEstimator {
 public:
  static constexpr uint32_t kProcessIntervalMs = 1000;
  static constexpr int64_t kDetectorIdleTimeoutMs = 600000;
  static constexpr int64_t kInitialEstimateDelayMs = 500;

  bool IncomingPacket(int32_t sizeBytes, uint32_t timeStampMs, uint32_t arrivalMs) override;
  uint32_t Process(uint32_t nowMs) override;
  void SetRtt(uint32_t rttMs) override { controller_.rttMs = rttMs; }
  uint32_t GetEstimate() const override;
  void SetOveruseThreshold(double threshold) override;
  void SetOptions(uint8_t outlierFilter, uint8_t burstGrouping,
                  uint8_t framePeriodScaling) override;
  uint8_t GetState() const override;

  // Returns whether the controller holds a valid estimate.
  bool UpdateEstimate(int64_t nowMs);

  const OveruseDetector* Detector() const { return detector_.get(); }
  const RateController& Controller() const { return controller_; }

 private:
  OveruseDetectorFlags Flags() const;
  // The caller's tick is a 32-bit millisecond count that wraps every 49.7 days; it is carried
  // on here in 64 bits, so that every interval stays right across the wrap.
  int64_t ExtendTick(uint32_t tickMs);
  // The sender's capture stamps wrap the same way; carried on from 2^32, so that they stay
  // positive (the detector's "no stamp") even when a stamp runs back before the first one.
  int64_t ExtendStamp(uint32_t stampMs);

  bool tickSeen_ = false;
  uint32_t lastTickMs_ = 0;
  int64_t extendedTickMs_ = 0;
  bool stampSeen_ = false;
  uint32_t lastStampMs_ = 0;
  int64_t extendedStampMs_ = 0;
  int64_t lastProcessMs_ = 0;
  std::unique_ptr<OveruseDetector> detector_;
  IncomingRateWindow incoming_;
  RateController controller_;
  uint8_t outlierFilter_ = 0;
  uint8_t burstGrouping_ = 0;
  uint8_t framePeriodScaling_ = 1;
};

std::unique_ptr<IBandEstimator> CreateBandEstimator();
