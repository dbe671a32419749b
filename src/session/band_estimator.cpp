/*
 * Estimates the available bandwidth from the size, timestamp and arrival time of packets.
 * IncomingPacket feeds a rate counter and the overuse detector, and Process runs at intervals;
 * both lead to UpdateEstimate, where the controller turns detector state and incoming rate into a
 * new bit rate. The detector exists only from the first packet until packets stay away too long,
 * and without it there is no estimate.
 */
#include "session/band_estimator.h"

#include <algorithm>

namespace {
constexpr int64_t kMinRttForDecreaseMs = 10;
constexpr int64_t kMaxRttForDecreaseMs = 200;
constexpr double kOvershootBeforeDecrease = 1.05;
constexpr double kReducedThresholdFactor = 0.5;
// Incoming rate above which the estimate follows at once, as a fraction.
constexpr uint32_t kIncomingFloorNumerator = 8;
constexpr uint32_t kIncomingFloorDenominator = 10;
}  // namespace

OveruseDetectorFlags CBandEstimator::Flags() const {
  return OveruseDetectorFlags{outlierFilter_ != 0, burstGrouping_ != 0, framePeriodScaling_ != 0};
}

bool CBandEstimator::IncomingPacket(int32_t sizeBytes, uint32_t timeStampMs, uint32_t arrivalMs) {
  if (!detector_) detector_ = std::make_unique<OveruseDetector>(OveruseDetectorOptions{}, Flags());
  const uint32_t bytes = static_cast<uint32_t>(std::max(sizeBytes, 0));
  const int64_t arrival = ExtendTick(arrivalMs);
  incoming_.Add(bytes, arrival);

  const BandwidthUsage before = detector_->State();
  const int64_t stamp = ExtendStamp(timeStampMs);
  detector_->Update(bytes, stamp, stamp, arrival);
  if (detector_->State() != BandwidthUsage::kOverUsing) return false;

  if (before == BandwidthUsage::kOverUsing) {
    // While overuse lasts, the estimate is updated again only after one round trip, held between
    // 10 and 200 ms: an RTT of 3 waits 10, one of 350 waits 200.
    const int64_t minWaitMs = std::max<int64_t>(
        std::min<int64_t>(controller_.rttMs, kMaxRttForDecreaseMs), kMinRttForDecreaseMs);
    const double incoming = incoming_.BitRate(arrival);
    const bool waited = arrival - controller_.lastBitRateChangeMs >= minWaitMs;
    // Skips the wait when the estimate exceeds the incoming rate by more than 1.05 times that
    // rate: with 1000000 incoming, above 2050000.
    const bool farAbove =
        controller_.initialized && static_cast<double>(controller_.currentBitRate) - incoming >
                                       kOvershootBeforeDecrease * incoming;
    if (!waited && !farAbove) return false;
  }
  UpdateEstimate(arrival);
  return controller_.initialized;
}

int64_t CBandEstimator::ExtendTick(uint32_t tickMs) {
  if (tickSeen_) {
    // The signed difference carries the count across the 32-bit wrap: from 0xFFFFFFF0 to 0x10 adds
    // 32. Arrival times and Process share this state, so both must come from the same clock.
    extendedTickMs_ += static_cast<int32_t>(tickMs - lastTickMs_);
  } else {
    extendedTickMs_ = tickMs;
    tickSeen_ = true;
  }
  lastTickMs_ = tickMs;
  return extendedTickMs_;
}

int64_t CBandEstimator::ExtendStamp(uint32_t stampMs) {
  if (stampSeen_) {
    extendedStampMs_ += static_cast<int32_t>(stampMs - lastStampMs_);
  } else {
    // Starts one full 32-bit range up, so that a second packet with an older stamp does not make
    // the value negative.
    extendedStampMs_ = (int64_t{1} << 32) + stampMs;
    stampSeen_ = true;
  }
  lastStampMs_ = stampMs;
  return extendedStampMs_;
}

uint32_t CBandEstimator::Process(uint32_t nowMs) {
  const int64_t now = ExtendTick(nowMs);
  const int64_t nextMs = lastProcessMs_ + kProcessIntervalMs;
  // The next run time as the caller counts it.
  if (now < nextMs) return static_cast<uint32_t>(nextMs);
  const bool valid = UpdateEstimate(now);
  lastProcessMs_ = now;
  return valid ? 1 : 0;
}

bool CBandEstimator::UpdateEstimate(int64_t nowMs) {
  // After a long pause the old state is dropped; the next packet creates a new detector.
  if (detector_ && nowMs - detector_->LastPacketMs() > kDetectorIdleTimeoutMs) detector_.reset();
  if (!detector_) {
    controller_.Reset();
    return false;
  }

  const uint32_t incoming = incoming_.BitRate(nowMs);
  if (!controller_.initialized) {
    // The first nonzero rate only starts the delay; the rate measured once it has passed becomes
    // the first estimate.
    if (controller_.timeFirstIncomingEstimateMs == -1 && incoming > 0) {
      controller_.timeFirstIncomingEstimateMs = nowMs;
    } else if (controller_.timeFirstIncomingEstimateMs >= 0 &&
               nowMs - controller_.timeFirstIncomingEstimateMs > kInitialEstimateDelayMs &&
               incoming > 0) {
      controller_.currentBitRate = incoming;
      controller_.initialized = true;
    }
  }
  // Lifts the estimate to at least 80% of the incoming rate: 1000000 gives 800000. The product
  // needs 64 bits, as it outgrows 32 above about 536 Mbit/s.
  const uint32_t floorBps = static_cast<uint32_t>(
      static_cast<uint64_t>(incoming) * kIncomingFloorNumerator / kIncomingFloorDenominator);
  if (floorBps > controller_.currentBitRate) controller_.currentBitRate = floorBps;

  controller_.SetInput(
      RateController::Input{detector_->State(), incoming, detector_->NoiseVariance()});
  // Taken before ChangeBitRate, which may move the region; the threshold below depends on the
  // earlier one.
  const RateController::Region regionBefore = controller_.region;
  controller_.currentBitRate = controller_.ChangeBitRate(controller_.currentBitRate, incoming,
                                                         detector_->NoiseVariance(), nowMs);

  const double initial = detector_->InitialThreshold();
  detector_->SetThreshold(regionBefore == RateController::Region::kMaxUnknown
                              ? initial
                              : initial * kReducedThresholdFactor);
  return controller_.initialized;
}

uint32_t CBandEstimator::GetEstimate() const {
  return controller_.initialized ? controller_.currentBitRate : 0;
}

void CBandEstimator::SetOveruseThreshold(double threshold) {
  if (detector_) detector_->SetInitialThreshold(threshold);
}

void CBandEstimator::SetOptions(uint8_t outlierFilter, uint8_t burstGrouping,
                                uint8_t framePeriodScaling) {
  // Kept in members as well, so that a detector created later gets the same flags.
  outlierFilter_ = outlierFilter;
  burstGrouping_ = burstGrouping;
  framePeriodScaling_ = framePeriodScaling;
  if (detector_) detector_->SetFlags(Flags());
}

uint8_t CBandEstimator::GetState() const {
  return detector_ ? static_cast<uint8_t>(detector_->State()) : 0;
}

std::unique_ptr<IBandEstimator> CreateBandEstimator() { return std::make_unique<CBandEstimator>(); }
