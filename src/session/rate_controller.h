/*
 * Keeps the control state between verdicts: the current phase, the estimate of the maximum rate
 * and the clocks that growth is measured with. Call SetInput before each ChangeBitRate, which
 * clears `updated` and otherwise leaves the rate as it is. The computed rate is returned and not
 * stored in currentBitRate.
 */
#pragma once

#include <cstdint>

#include "session/overuse_detector.h"

// Additive-increase, multiplicative-decrease control of the receive bit rate, driven by the
// overuse detector's hypothesis. Owned by the band estimator; not thread-safe.
class RateController {
 public:
  enum class State : uint8_t { kHold = 0, kIncrease = 1, kDecrease = 2 };
  // Where the rate stands against the estimated maximum; it sets how fast Increase grows. The
  // methods keep kMaxUnknown and an avgMaxBitRateKbps of -1 together.
  enum class Region : uint8_t { kNearMax = 0, kAboveMax = 1, kMaxUnknown = 2 };

  struct Input {
    BandwidthUsage state = BandwidthUsage::kNormal;
    uint32_t incomingBitRate = 0;
    double noiseVariance = 1.0;
  };

  static constexpr uint32_t kMinBitRateBps = 5000;
  static constexpr uint32_t kMaxBitRateBps = 4000000;
  static constexpr uint32_t kStartBitRateBps = 115000;

  // Back to the start values, keeping the configured minimum.
  void Reset();
  void SetInput(const Input& input);
  uint32_t ChangeBitRate(uint32_t currentBps, uint32_t incomingBps, double noiseVariance,
                         int64_t nowMs);

  uint32_t minBitRate = kMinBitRateBps;
  uint32_t maxBitRate = kMaxBitRateBps;
  uint32_t currentBitRate = kStartBitRateBps;
  // Highest incoming rate seen while holding, in bps; 0 means none.
  uint32_t maxHoldRate = 0;
  float avgMaxBitRateKbps = -1.0f;
  float varMaxBitRate = 0.4f;
  State state = State::kHold;
  State prevState = State::kDecrease;
  Region region = Region::kMaxUnknown;
  // In this and lastChangeMs, -1 means no change yet.
  int64_t lastBitRateChangeMs = -1;
  Input currentInput;
  bool updated = false;
  int64_t timeFirstIncomingEstimateMs = -1;
  bool initialized = false;
  float avgChangePeriodMs = 1000.0f;
  int64_t lastChangeMs = -1;
  // Factor of a decrease, and of the return to a held rate.
  float beta = 0.9f;
  uint32_t rttMs = 200;

 private:
  uint32_t Increase(uint32_t currentBps, double incomingKbps, double sigma, double noiseVariance,
                    int64_t nowMs, bool& recovered);
  uint32_t Decrease(uint32_t currentBps, uint32_t incomingBps, double incomingKbps, double sigma,
                    int64_t nowMs);
  void UpdateMaxBitRateEstimate(double incomingKbps);
};
