/*
 * Turns packet arrivals into a verdict on the path. Update collects packets into frames, and when
 * a packet opens a new frame, the two frames before it yield a difference in arrival time, capture
 * time and size. KalmanUpdate explains that difference by a slope per byte of size change and a
 * queueing offset, learning the noise level on the way. Detect then compares the offset, weighted
 * by the number of deltas seen, with the threshold. Its verdict feeds back into the next filter
 * step, so the order of calls matters.
 */
#include "session/overuse_detector.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr uint16_t kMaxNumOfDeltas = 1000;
constexpr size_t kMinFramePeriodHistoryLength = 60;
constexpr int kDeltaCountCap = 60;
constexpr int64_t kBurstGroupingSpanMs = 5;
constexpr double kFramePeriodReferenceMs = 33.333333333333336;
constexpr double kOverUsingTimeThresholdMs = 100.0;
constexpr double kMinNoiseVariance = 1e-7;
constexpr int32_t kMaxOutlierSamples = 1001;
constexpr int32_t kOutlierWarmUpSamples = 200;
constexpr double kOutlierMinLimitMs = 100.0;
constexpr double kOutlierDeviationFactor = 20.0;
constexpr double kOutlierWarmUpDeviationMs = 5.0;
constexpr double kNoMedian = -10000.0;
}  // namespace

// The filter starts from copies of the options. Afterwards threshold_ moves only through
// SetThreshold; SetInitialThreshold changes just the stored option.
OveruseDetector::OveruseDetector(const OveruseDetectorOptions& options,
                                 const OveruseDetectorFlags& flags)
    : options_(options),
      slope_(options.initialSlope),
      offset_(options.initialOffset),
      E_{{options.initialE[0][0], options.initialE[0][1]},
         {options.initialE[1][0], options.initialE[1][1]}},
      processNoise_{options.processNoise[0], options.processNoise[1]},
      avgNoise_(options.initialAvgNoise),
      varNoise_(options.initialVarNoise),
      threshold_(options.initialThreshold),
      flags_(flags) {}

void OveruseDetector::Update(uint32_t sizeBytes, int64_t timeStampMs, int64_t timeStamp90k,
                             int64_t nowMs) {
  // Set before any early return, so LastPacketMs also counts packets that are then dropped as out
  // of order.
  lastPacketMs_ = nowMs;
  bool newFrame = timeStamp90k != currentFrame_.timeStamp;
  if (timeStampMs >= 0) {
    if (currentFrame_.timeStampMs == -1 && prevFrame_.timeStampMs == -1) {
      // Millisecond time stamps arrive from now on: restart the frames in that time base.
      currentFrame_.size = 0;
      currentFrame_.completeTimeMs = -1;
      currentFrame_.timeStamp = -1;
      prevFrame_ = currentFrame_;
    }
    newFrame = timeStampMs != currentFrame_.timeStampMs;
  }
  if (currentFrame_.timeStamp == -1) {
    currentFrame_.timeStamp = timeStamp90k;
    currentFrame_.timeStampMs = timeStampMs;
  } else if (!PacketInOrder(timeStamp90k, timeStampMs)) {
    return;
  } else if (flags_.burstGrouping && timeStampMs >= 1 && currentFrame_.timeStampMs >= 1 &&
             timeStampMs <= currentFrame_.timeStampMs + kBurstGroupingSpanMs) {
    // The frame keeps the stamp of its first packet, so a burst cannot stretch without end: with a
    // current stamp of 100, stamps 101 to 105 join the frame and 106 opens the next.
    currentFrame_.size += sizeBytes;
    currentFrame_.completeTimeMs = nowMs;
    return;
  } else if (newFrame) {
    // Two complete frames are needed, so the first delta is computed when the third frame opens.
    if (prevFrame_.completeTimeMs >= 0) {
      if (numOfDeltas_ < kMaxNumOfDeltas) ++numOfDeltas_;
      const int64_t tDelta = currentFrame_.completeTimeMs - prevFrame_.completeTimeMs;
      // Stamps of the 90 kHz clock are divided by 90 to give milliseconds: 1800 ticks are 20 ms.
      const double tsDelta =
          currentFrame_.timeStampMs != -1
              ? static_cast<double>(currentFrame_.timeStampMs - prevFrame_.timeStampMs)
              : static_cast<double>(currentFrame_.timeStamp - prevFrame_.timeStamp) / 90.0;
      KalmanUpdate(tDelta, tsDelta, currentFrame_.size, prevFrame_.size);
    }
    prevFrame_ = currentFrame_;
    currentFrame_ = Frame{0, -1, timeStamp90k, timeStampMs};
  }
  currentFrame_.size += sizeBytes;
  currentFrame_.completeTimeMs = nowMs;
}

bool OveruseDetector::PacketInOrder(int64_t timeStamp90k, int64_t timeStampMs) const {
  if (currentFrame_.timeStampMs != -1 || currentFrame_.timeStamp < 0) {
    return currentFrame_.timeStampMs < 1 || timeStampMs > currentFrame_.timeStampMs;
  }
  // Unsigned subtraction carries the order across the 32-bit wrap: from 0xFFFFFFF0 to 0x10 the
  // distance is 0x20, which is forward. Distances of half the range or more count as backward.
  const uint32_t forward =
      static_cast<uint32_t>(timeStamp90k) - static_cast<uint32_t>(currentFrame_.timeStamp);
  return forward < 0x80000000u;
}

// The oldest period is dropped before the scan, so the minimum covers this period and at most 59
// earlier ones.
double OveruseDetector::MinFramePeriod(double tsDeltaMs) {
  if (tsDeltaHist_.size() >= kMinFramePeriodHistoryLength) tsDeltaHist_.pop_front();
  double minPeriod = tsDeltaMs;
  for (double v : tsDeltaHist_) minPeriod = std::min(minPeriod, v);
  tsDeltaHist_.push_back(tsDeltaMs);
  return minPeriod;
}

// Replaces a delay spike in `d` by the median of the last seven samples. The first seven samples
// pass unchanged, and the seventh seeds the running mean and variance from the whole window.
bool OveruseDetector::FilterOutlier(double& d) {
  // The count stops at 1001, past both limits it is compared with, so it cannot overflow and the
  // comparisons keep their result.
  if (outlierCount_ < kMaxOutlierSamples) ++outlierCount_;
  if (outlierCount_ <= static_cast<int32_t>(kOutlierWindow)) {
    outlierWindow_[outlierCount_ - 1] = d;
    if (outlierCount_ == static_cast<int32_t>(kOutlierWindow)) {
      double sum = 0.0;
      for (double v : outlierWindow_) sum += v;
      outlierMean_ = sum / kOutlierWindow;
      double squares = 0.0;
      for (double v : outlierWindow_) squares += (v - outlierMean_) * (v - outlierMean_);
      outlierVariance_ = squares / (kOutlierWindow - 1);
      outlierDeviation_ = std::sqrt(outlierVariance_);
      outlierMeanCount_ = kOutlierWindow;
    }
    return true;
  }
  std::copy(outlierWindow_.begin() + 1, outlierWindow_.end(), outlierWindow_.begin());
  outlierWindow_[kOutlierWindow - 1] = d;
  // nth_element reorders its input, so the median is taken from a copy and the window stays in
  // arrival order.
  outlierSorted_ = outlierWindow_;
  double limit = kOutlierMinLimitMs;
  if (outlierCount_ > kOutlierWarmUpSamples) {
    limit = std::max(kOutlierMinLimitMs, kOutlierDeviationFactor * outlierDeviation_);
  } else {
    outlierDeviation_ = kOutlierWarmUpDeviationMs;
  }
  if (std::fabs(d) < limit) {
    // Running sample variance over n + 1 values, which needs the new mean first. With n = 7, mean
    // 0, variance 0 and d = 8, the mean becomes 1 and the variance (0 + 49 + 7) / 7 = 8. Replaced
    // spikes do not enter these statistics.
    const double n = static_cast<double>(outlierMeanCount_);
    const double newMean = (n * outlierMean_ + d) / (n + 1.0);
    const double newVariance = ((n - 1.0) * outlierVariance_ + (d - newMean) * (d - newMean) +
                                n * (outlierMean_ - newMean) * (outlierMean_ - newMean)) /
                               n;
    outlierDeviation_ = std::sqrt(newVariance);
    ++outlierMeanCount_;
    outlierMean_ = newMean;
    outlierVariance_ = newVariance;
  } else {
    constexpr size_t kMedianRank = kOutlierWindow / 2;
    std::nth_element(outlierSorted_.begin(), outlierSorted_.begin() + kMedianRank,
                     outlierSorted_.end());
    const double median = outlierSorted_[kMedianRank];
    if (median != kNoMedian) d = median;
  }
  return true;
}

void OveruseDetector::KalmanUpdate(int64_t tDeltaMs, double tsDeltaMs, uint32_t frameSize,
                                   uint32_t prevFrameSize) {
  // Runs before the outlier filter, so the history records the period of every delta.
  const double minFramePeriod = MinFramePeriod(tsDeltaMs);
  // Positive when frames arrive further apart than they were captured: 25 ms against 20 ms gives
  // 5.
  double d = static_cast<double>(tDeltaMs) - tsDeltaMs;
  const double fsDelta = static_cast<double>(frameSize) - static_cast<double>(prevFrameSize);
  if (flags_.outlierFilter && !FilterOutlier(d)) return;

  // Uncertainty grows with time rather than per frame: a 20 ms period adds 0.6 of the reference
  // noise.
  const double scale = flags_.framePeriodScaling ? minFramePeriod / kFramePeriodReferenceMs : 1.0;
  E_[0][0] += processNoise_[0] * scale;
  E_[1][1] += processNoise_[1] * scale;
  // The offset is moving away from the current verdict, so extra uncertainty lets the filter
  // follow the recovery faster.
  if ((hypothesis_ == BandwidthUsage::kOverUsing && offset_ < prevOffset_) ||
      (hypothesis_ == BandwidthUsage::kUnderUsing && offset_ > prevOffset_)) {
    E_[1][1] += 10.0 * processNoise_[1] * scale;
  }

  const double h[2] = {fsDelta, 1.0};
  const double Eh[2] = {E_[0][0] * h[0] + E_[0][1] * h[1], E_[1][0] * h[0] + E_[1][1] * h[1]};
  const double residual = d - slope_ * h[0] - offset_;
  const int cappedDeltas = std::min<int>(numOfDeltas_, kDeltaCountCap);
  // The same weighted offset that Detect tests, here still from the previous step; noise is
  // learned only while it lies below the threshold.
  const bool stable = threshold_ > cappedDeltas * std::fabs(offset_);

  // Limits how far one spike can raise the noise estimate; at a variance of 50 the limit is about
  // 21.2 ms. The state correction below still uses the full residual.
  const double maxResidual = 3.0 * std::sqrt(varNoise_);
  UpdateNoiseEstimate(std::fabs(residual) < maxResidual ? residual : maxResidual, minFramePeriod,
                      stable);

  // Uses the variance just updated, whose lower bound keeps the noise term above zero.
  const double denominator = varNoise_ + h[0] * Eh[0] + h[1] * Eh[1];
  const double K[2] = {Eh[0] / denominator, Eh[1] / denominator};
  const double IKh[2][2] = {{1.0 - K[0] * h[0], -K[0] * h[1]}, {-K[1] * h[0], 1.0 - K[1] * h[1]}};
  // The old matrix is copied because the second row still needs first-row values that are
  // overwritten first.
  const double e00 = E_[0][0], e01 = E_[0][1], e10 = E_[1][0], e11 = E_[1][1];
  E_[0][0] = IKh[0][0] * e00 + IKh[0][1] * e10;
  E_[0][1] = IKh[0][0] * e01 + IKh[0][1] * e11;
  E_[1][0] = IKh[1][0] * e00 + IKh[1][1] * e10;
  E_[1][1] = IKh[1][0] * e01 + IKh[1][1] * e11;
  slope_ += K[0] * residual;
  // Saved before the correction, since Detect and the next step's trend test both compare the
  // offset with its predecessor.
  prevOffset_ = offset_;
  offset_ += K[1] * residual;

  Detect(tsDeltaMs);
}

void OveruseDetector::UpdateNoiseEstimate(double residual, double minFramePeriodMs,
                                          bool stableState) {
  if (!stableState) return;
  // Adapt faster while the estimate is young.
  const double alpha = numOfDeltas_ > 300 ? 0.002 : 0.01;
  // Scales the adaptation to elapsed time, with alpha as the rate per frame at 30 frames a second:
  // a 20 ms period gives an exponent of 0.6.
  const double beta = std::pow(1.0 - alpha, minFramePeriodMs * 30.0 / 1000.0);
  avgNoise_ = beta * avgNoise_ + (1.0 - beta) * residual;
  varNoise_ = beta * varNoise_ + (1.0 - beta) * (avgNoise_ - residual) * (avgNoise_ - residual);
  if (varNoise_ < kMinNoiseVariance) varNoise_ = kMinNoiseVariance;
}

// The weight grows to 60 deltas, so early offsets count less: at a threshold of 25, an offset of
// 0.5 gives 20 after 40 deltas, which is normal, but 30 after 60.
void OveruseDetector::Detect(double tsDeltaMs) {
  if (numOfDeltas_ < 2) return;
  const double T = std::min<int>(numOfDeltas_, kDeltaCountCap) * offset_;
  if (std::fabs(T) > threshold_) {
    if (offset_ > 0) {
      // The value -1 marks that no over-use is being timed; the first frame counts half its
      // period. At 20 ms periods the time runs 10, 30, 50, 70, 90, 110, so the sixth frame in a
      // row can declare over-use, provided the offset is not falling.
      timeOverUsing_ = timeOverUsing_ == -1.0 ? tsDeltaMs / 2.0 : timeOverUsing_ + tsDeltaMs;
      ++overUseCounter_;
      if (timeOverUsing_ > kOverUsingTimeThresholdMs && overUseCounter_ > 1 &&
          offset_ >= prevOffset_) {
        hypothesis_ = BandwidthUsage::kOverUsing;
        timeOverUsing_ = 0.0;
        overUseCounter_ = 0;
      }
      // Returns before the reset below, which would otherwise discard the accumulated time.
      return;
    }
    hypothesis_ = BandwidthUsage::kUnderUsing;
  } else {
    hypothesis_ = BandwidthUsage::kNormal;
  }
  timeOverUsing_ = -1.0;
  overUseCounter_ = 0;
}
