/*
 * Turns the latest bandwidth verdict into a receive bit rate: hold on under-use, grow on normal
 * use, cut on over-use. SetInput stores a verdict and ChangeBitRate consumes it, so a call without
 * fresh input returns the rate it was given. The state moves first, then Increase or Decrease
 * computes the rate, and a last check compares it with the incoming rate. Both steps share a
 * running estimate of the maximum rate, which Decrease feeds and Increase drops once the incoming
 * rate climbs well above it.
 */
#include "session/rate_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr float kChangePeriodSmoothing = 0.9f;
constexpr float kDefaultBeta = 0.9f;
constexpr float kRecoveredBeta = 0.95f;
constexpr double kResponseTimeExtraMs = 300.0;
constexpr double kMinIncreaseFactor = 1.005;
constexpr double kMaxIncreaseFactor = 1.3;
constexpr uint32_t kAdditiveIncreaseBps = 1000;
constexpr float kMinMaxBitRateVariance = 0.4f;
constexpr float kMaxMaxBitRateVariance = 2.5f;
constexpr uint32_t kHighIncomingBps = 100000;
constexpr uint32_t kHighResultBps = 150000;
constexpr double kMaxOvershoot = 1.5;

// A rate that a long-compounded factor has pushed past the counter's range saturates instead of
// wrapping; the overshoot check then keeps the previous rate.
uint32_t SaturatedBps(double bps) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<uint32_t>::max());
  // The negated test sends NaN to 0 as well, and the range is tested before the cast because
  // converting an out-of-range double is undefined.
  if (!(bps > 0.0)) return 0;
  return bps >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(bps);
}
}  // namespace

void RateController::Reset() {
  // Replacing the whole object also puts currentBitRate back to 115000 and rttMs to 200.
  const uint32_t keptMin = minBitRate;
  *this = RateController{};
  minBitRate = keptMin;
  prevState = State::kHold;
}

void RateController::SetInput(const Input& input) {
  if (!updated || currentInput.state != BandwidthUsage::kOverUsing) {
    currentInput = input;
  } else {
    // An over-use stays in force until it has been acted on.
    currentInput.noiseVariance = input.noiseVariance;
    currentInput.incomingBitRate = input.incomingBitRate;
  }
  updated = true;
}

uint32_t RateController::ChangeBitRate(uint32_t currentBps, uint32_t incomingBps,
                                       double noiseVariance, int64_t nowMs) {
  if (!updated) return currentBps;
  updated = false;

  // The first call has no earlier one to measure from and counts a period of 0, which takes the
  // mean from 1000 to 900 ms.
  const int64_t period = lastChangeMs == -1 ? 0 : nowMs - lastChangeMs;
  lastChangeMs = nowMs;
  avgChangePeriodMs = kChangePeriodSmoothing * avgChangePeriodMs +
                      (1.0f - kChangePeriodSmoothing) * static_cast<float>(period);

  switch (currentInput.state) {
    case BandwidthUsage::kNormal:
      if (state == State::kHold) {
        // Restarting the clock gives Increase an elapsed time of 0, so time spent holding is not
        // compounded: alpha becomes 1 and the first step adds 1000 bps, unless the held rate takes
        // over.
        lastBitRateChangeMs = nowMs;
        state = State::kIncrease;
      }
      break;
    case BandwidthUsage::kUnderUsing:
      state = State::kHold;
      break;
    case BandwidthUsage::kOverUsing:
      if (state != State::kDecrease) state = State::kDecrease;
      break;
  }

  const double incomingKbps = incomingBps / 1000.0;
  // NaN while no maximum has been measured; every comparison with it is then false.
  const double sigma = std::sqrt(static_cast<double>(varMaxBitRate) * avgMaxBitRateKbps);
  uint32_t result = currentBps;
  switch (state) {
    case State::kHold:
      // Reached on under-use alone, since a normal verdict has already turned a hold into an
      // increase.
      maxHoldRate = std::max(maxHoldRate, incomingBps);
      break;
    case State::kIncrease: {
      bool recovered = false;
      result = Increase(currentBps, incomingKbps, sigma, noiseVariance, nowMs, recovered);
      if (recovered) return result;
      break;
    }
    case State::kDecrease:
      result = Decrease(currentBps, incomingBps, incomingKbps, sigma, nowMs);
      break;
  }
  // With 120000 bps incoming, a result of 190000 exceeds 180000 and gives way to the member
  // currentBitRate. At low rates, such as 50000 incoming and 100000 computed, the check does not
  // apply.
  if ((incomingBps > kHighIncomingBps || result > kHighResultBps) &&
      result > kMaxOvershoot * incomingBps) {
    result = currentBitRate;
    lastBitRateChangeMs = nowMs;
  }
  return result;
}

uint32_t RateController::Increase(uint32_t currentBps, double incomingKbps, double sigma,
                                  double noiseVariance, int64_t nowMs, bool& recovered) {
  if (avgMaxBitRateKbps >= 0) {
    // With a mean of 100 kbps and a variance of 0.4, sigma is about 6.3 kbps: the region turns to
    // kAboveMax above about 115.8 kbps, and above about 119 the estimate is dropped.
    if (incomingKbps > avgMaxBitRateKbps + 3 * sigma) {
      region = Region::kMaxUnknown;
      avgMaxBitRateKbps = -1.0f;
      beta = kDefaultBeta;
    } else if (incomingKbps > avgMaxBitRateKbps + 2.5 * sigma) {
      region = Region::kAboveMax;
      beta = kDefaultBeta;
    }
  }
  const double responseTimeMs = rttMs + kResponseTimeExtraMs + std::round(avgChangePeriodMs);
  double alpha = kMinIncreaseFactor +
                 0.0407 / (1.0 + std::exp(0.0025 * (0.85 * responseTimeMs -
                                                    (800.0 - 6.152433425160698 * noiseVariance))));
  alpha = std::clamp(alpha, kMinIncreaseFactor, kMaxIncreaseFactor);
  // Alpha is growth per second, so it is scaled to the time elapsed: 1.02 becomes about 1.01 after
  // 500 ms.
  if (lastBitRateChangeMs >= 0) {
    alpha = std::pow(alpha, static_cast<double>(nowMs - lastBitRateChangeMs) / 1000.0);
  }
  // Growth is halved near the known maximum and tripled while none is known: 1.02 becomes 1.01 or
  // 1.06.
  if (region == Region::kNearMax) {
    alpha -= (alpha - 1.0) / 2.0;
  } else if (region == Region::kMaxUnknown) {
    alpha += 2.0 * (alpha - 1.0);
  }
  uint32_t result = SaturatedBps(std::trunc(currentBps * alpha) + kAdditiveIncreaseBps);
  // A hold that saw 200000 bps lifts any smaller result to 180000 at beta 0.9. The caller then
  // returns at once, without the overshoot check.
  if (maxHoldRate > 0 && beta * static_cast<float>(maxHoldRate) > static_cast<float>(result)) {
    // Back to the rate held before the last over-use.
    result = static_cast<uint32_t>(beta * static_cast<float>(maxHoldRate));
    region = Region::kNearMax;
    avgMaxBitRateKbps = static_cast<float>(result) / 1000.0f;
    beta = kRecoveredBeta;
    recovered = true;
  }
  // Cleared on both paths, so a held rate is used for one increase at most.
  maxHoldRate = 0;
  lastBitRateChangeMs = nowMs;
  return result;
}

uint32_t RateController::Decrease(uint32_t currentBps, uint32_t incomingBps, double incomingKbps,
                                  double sigma, int64_t nowMs) {
  uint32_t result = minBitRate;
  if (incomingBps >= minBitRate) {
    result = static_cast<uint32_t>(std::lround(beta * static_cast<double>(incomingBps)));
    // Incoming traffic may run above the current rate; the cut then starts from the estimated
    // maximum if there is one, and the min keeps it from raising the rate.
    if (result > currentBps) {
      if (region != Region::kMaxUnknown) {
        result = static_cast<uint32_t>(std::lround(beta * avgMaxBitRateKbps * 1000.0));
      }
      result = std::min(result, currentBps);
    }
    region = Region::kNearMax;
    beta = kRecoveredBeta;
    // An incoming rate this far below the mean makes the old estimate worthless; -1 lets the
    // update below start again from the incoming rate.
    if (avgMaxBitRateKbps - 3 * sigma > incomingKbps) avgMaxBitRateKbps = -1.0f;
    UpdateMaxBitRateEstimate(incomingKbps);
  }
  state = State::kHold;
  lastBitRateChangeMs = nowMs;
  return result;
}

void RateController::UpdateMaxBitRateEstimate(double incomingKbps) {
  if (avgMaxBitRateKbps == -1.0f) {
    avgMaxBitRateKbps = static_cast<float>(incomingKbps);
  } else {
    avgMaxBitRateKbps = 0.95f * avgMaxBitRateKbps + 0.05f * static_cast<float>(incomingKbps);
  }
  // The variance is held relative to the mean, with a floor of 1 on the divisor. From mean 100 and
  // variance 0.4, an incoming 140 kbps gives mean 102 and variance about 1.09.
  const float norm = std::max(avgMaxBitRateKbps, 1.0f);
  const float diff = avgMaxBitRateKbps - static_cast<float>(incomingKbps);
  varMaxBitRate = std::clamp(0.95f * varMaxBitRate + 0.05f * diff * diff / norm,
                             kMinMaxBitRateVariance, kMaxMaxBitRateVariance);
}
