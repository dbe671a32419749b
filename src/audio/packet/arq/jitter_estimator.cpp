/*
 * Turns packet times and sizes into a delay sample, scores it against a line that predicts delay
 * from size change, and derives a jitter figure from the spread of the misses.
 * UpdateJitterEstimate gets the delay from FrameDelay and passes it to UpdateEstimate, which
 * updates the size statistics first, then the noise, then the line. The order matters, as each
 * step reads what the one before left in the shared fields. A separate ring of samples supplies a
 * maximum and an average for other figures.
 */
#include "audio/packet/arq/jitter_estimator.h"

#include <algorithm>
#include <cmath>

#include "audio/graph/log.h"

namespace KeldARQ {

namespace {

constexpr uint32_t kNoTimeWord = 0xFFFFFFFF;
constexpr double kInitialSlope = 1.5625e-05;
constexpr double kMinSlope = 1e-6;
constexpr double kNoiseStdDevs = 2.33;
constexpr double kNoiseStdDevOffsetMs = 30.0;
constexpr double kPhi = 0.97;    // smoothing of the average size
constexpr double kPsi = 0.9999;  // decay of the maximum size
constexpr uint32_t kAlphaCountMax = 400;
constexpr double kDelayOutlierStdDevs = 15;
constexpr double kSizeOutlierStdDevs = 3;
constexpr uint32_t kSizeSamplesForAverage = 5;
constexpr double kMaxEstimateMs = 10000.0;

}  // namespace

ARQAdaptFilter::ARQAdaptFilter(const IClock& clock) : clock_(clock) { Reset(); }

// The constructor relies on this to give the filter fields their first values, as they have no
// default initialisers. A field added to the class needs a line here too.
void ARQAdaptFilter::Reset() {
  theta_[0] = kInitialSlope;
  theta_[1] = 0;
  covariance_[0][0] = 1e-4;
  covariance_[0][1] = covariance_[1][0] = 0;
  covariance_[1][1] = 100;
  processNoise_[0][0] = 2.5e-10;
  processNoise_[0][1] = processNoise_[1][0] = 0;
  processNoise_[1][1] = 1e-10;
  noiseVariance_ = 4.0;
  averageNoise_ = 0;
  previousSize_ = 0;
  startUpCount_ = 0;
  filteredEstimate_ = 0;
  previousEstimate_ = -1.0;
  sizeSum_ = sizeCount_ = 0;
  averageSize_ = 100;
  sizeVariance_ = 100;
  maxSize_ = 200;
  alphaCount_ = 1;
  anyPacket_ = false;
  currentWord_ = olderWord_ = 0;
  currentTick_ = clock_.NowMs();
  olderTick_ = -1;
}

// Reports the delay of the last completed step, not of the one that ends in timeWord. For words
// 100, 120, 140 and 160 at ticks 1000, 1020, 1050 and 1070, the call with 160 yields (1050 - 1020)
// - (140 - 120) = 10.
bool ARQAdaptFilter::FrameDelay(uint32_t timeWord, double& delayMs) {
  const uint64_t now = clock_.NowMs();
  if (timeWord == currentWord_) {
    // Packets sharing a time word form one group, timed by its last arrival.
    currentTick_ = now;
    return false;
  }
  if (static_cast<int32_t>(timeWord - currentWord_) < 0) return false;  // older: skipped
  delayMs = 0;
  if (olderTick_ >= 0) {
    // How much longer the last step took here than at the sender.
    const double local = static_cast<double>(static_cast<int64_t>(currentTick_) - olderTick_);
    const double remote = static_cast<double>(static_cast<int32_t>(currentWord_ - olderWord_));
    delayMs = std::round(local - remote);
  }
  olderWord_ = currentWord_;
  olderTick_ = static_cast<int64_t>(currentTick_);
  currentWord_ = timeWord;
  currentTick_ = now;
  return true;
}

void ARQAdaptFilter::UpdateJitterEstimate(uint32_t previousTimeWord, uint32_t timeWord,
                                          uint32_t size) {
  if (previousTimeWord == kNoTimeWord || timeWord == kNoTimeWord || size == 0) {
    KELD_LOG(kKeldInfo,
             "[INFO][EstimatorFilter] Input parameters Init. timestamplast: %lld, timestamp: "
             "%lld, frame_size: %d.\n",
             static_cast<long long>(previousTimeWord), static_cast<long long>(timeWord),
             static_cast<int>(size));
    return;
  }
  if (!anyPacket_) {
    anyPacket_ = true;
    olderWord_ = previousTimeWord;
    currentWord_ = timeWord;
    currentTick_ = clock_.NowMs();
    // With no earlier size to compare, this call only feeds the size statistics and sets
    // previousSize_.
    UpdateEstimate(0, size);
    return;
  }
  double delay = 0;
  if (FrameDelay(timeWord, delay)) UpdateEstimate(delay, size);
}

void ARQAdaptFilter::UpdateEstimate(double frameDelayMs, uint32_t size) {
  if (size == 0) return;
  // The unsigned difference is read as signed, so 100 after 300 gives -200.
  const double sizeChange = static_cast<double>(static_cast<int32_t>(size - previousSize_));
  const double s = size;
  if (sizeCount_ < kSizeSamplesForAverage) {
    sizeSum_ += size;
    ++sizeCount_;
  } else if (sizeCount_ == kSizeSamplesForAverage) {
    // The sixth size replaces the starting average by the mean of the first five.
    averageSize_ = static_cast<double>(sizeSum_) / kSizeSamplesForAverage;
    ++sizeCount_;
  }
  if (s > averageSize_) {
    const double candidate = kPhi * averageSize_ + (1 - kPhi) * s;
    // Only sizes above the average count, and one too far above it widens the variance without
    // moving the average. With average 100 and variance 100, a size of 110 moves the average to
    // 100.3, while 130 leaves it and raises the variance to about 122.4.
    if (s < averageSize_ + 2 * std::sqrt(sizeVariance_)) averageSize_ = candidate;
    sizeVariance_ =
        std::max(kPhi * sizeVariance_ + (1 - kPhi) * (s - candidate) * (s - candidate), 1.0);
  }
  maxSize_ = std::max(kPsi * maxSize_, s);
  const bool first = previousSize_ == 0;
  previousSize_ = size;
  if (first) return;

  const double deviation = frameDelayMs - (sizeChange * theta_[0] + theta_[1]);
  // At the initial variance of 4 the limit is 15 * 2 = 30 ms.
  const double limit = kDelayOutlierStdDevs * std::sqrt(noiseVariance_);
  if (std::fabs(deviation) < limit ||
      s > averageSize_ + kSizeOutlierStdDevs * std::sqrt(sizeVariance_)) {
    UpdateNoise(deviation);
    // The line learns only from delays at or above its prediction, and not when the size falls by
    // a quarter of the maximum or more: with maximum 200, a change of -50 is skipped.
    if (deviation >= 0 && sizeChange > -0.25 * maxSize_) UpdateChannel(frameDelayMs, sizeChange);
  } else {
    // An outlier enters the noise only as the limit with its sign, so one spike cannot blow up the
    // variance.
    UpdateNoise(deviation < 0 ? -limit : limit);
  }
  if (startUpCount_ < kStartUpUpdates) {
    ++startUpCount_;
  } else {
    filteredEstimate_ = GetJitterEstimate();
  }
}

void ARQAdaptFilter::UpdateNoise(double x) {
  // The weight of the past grows from 0 through 1/2 and 2/3 up to 399/400, so the first sample
  // replaces the initial variance and later ones count less and less.
  const double alpha = static_cast<double>(alphaCount_ - 1) / alphaCount_;
  alphaCount_ = std::min(alphaCount_ + 1, kAlphaCountMax);
  const double previousAverage = averageNoise_;
  averageNoise_ = alpha * averageNoise_ + (1 - alpha) * x;
  noiseVariance_ = std::max(
      alpha * noiseVariance_ + (1 - alpha) * (x - previousAverage) * (x - previousAverage), 1.0);
}

void ARQAdaptFilter::UpdateChannel(double d, double c) {
  if (maxSize_ < 1.0) return;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) covariance_[i][j] += processNoise_[i][j];
  }
  const double mh[2] = {covariance_[0][0] * c + covariance_[0][1],
                        covariance_[1][0] * c + covariance_[1][1]};
  // The smaller the size change, the less it tells about the slope, so the assumed noise grows: at
  // c = 0 and variance 4 it is 301 * 2 = 602, which keeps the gain small.
  const double sigma =
      std::max((300 * std::exp(-std::fabs(c) / maxSize_) + 1) * std::sqrt(noiseVariance_), 1.0);
  const double h = c * mh[0] + mh[1] + sigma;
  if (std::fabs(h) < 1e-9) return;
  const double gain[2] = {mh[0] / h, mh[1] / h};
  const double residual = d - (c * theta_[0] + theta_[1]);
  theta_[0] += gain[0] * residual;
  theta_[1] += gain[1] * residual;
  theta_[0] = std::max(theta_[0], kMinSlope);
  // The product below overwrites covariance_ while still needing its old values, so it reads from
  // this copy.
  const double p[2][2] = {{covariance_[0][0], covariance_[0][1]},
                          {covariance_[1][0], covariance_[1][1]}};
  const double k[2][2] = {{1 - gain[0] * c, -gain[0]}, {-gain[1] * c, 1 - gain[1]}};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) covariance_[i][j] = k[i][0] * p[0][j] + k[i][1] * p[1][j];
  }
}

double ARQAdaptFilter::GetJitterEstimate() {
  // A variance of 400 gives 2.33 * 20 - 30 = 16.6; small variances end at the floor of 1.
  const double threshold =
      std::max(kNoiseStdDevs * std::sqrt(noiseVariance_) - kNoiseStdDevOffsetMs, 1.0);
  double estimate = threshold + theta_[1];
  // Reached when the offset theta_[1] is negative: the last estimate is repeated, or 1 if there is
  // none yet. Each call stores its result, so reading the estimate also changes this fallback.
  if (estimate < 1.0) estimate = previousEstimate_ <= 0.01 ? 1.0 : previousEstimate_;
  estimate = std::min(estimate, kMaxEstimateMs);
  previousEstimate_ = estimate;
  return estimate;
}

void ArqStatUtil::Add(uint32_t sample) {
  ScopedLock hold(lock_);
  ring_[position_] = sample;
  position_ = (position_ + 1) % kSamples;
}

void ArqStatUtil::RefreshLocked() {
  // Here slots 0 to 98 hold the newest 99 samples and slot 99 is written next, so it is left out.
  // The figures change only if a read falls between the 99th and the 100th sample of a round.
  if (position_ != kSamples - 1) return;
  uint64_t sum = 0;
  uint32_t max = 0;
  for (uint32_t i = 0; i < kSamples - 1; ++i) {
    sum += ring_[i];
    max = std::max(max, ring_[i]);
  }
  max_ = max;
  average_ = static_cast<uint32_t>(std::lround(static_cast<double>(sum) / (kSamples - 1)));
}

uint32_t ArqStatUtil::GetMax() {
  ScopedLock hold(lock_);
  RefreshLocked();
  return max_;
}

uint32_t ArqStatUtil::GetAvg() {
  ScopedLock hold(lock_);
  RefreshLocked();
  return average_;
}

}  // namespace KeldARQ
