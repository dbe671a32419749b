#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

// Detector hypotheses about the path of the received audio.
enum class BandwidthUsage : uint8_t { kNormal = 0, kUnderUsing = 1, kOverUsing = 2 };

struct OveruseDetectorOptions {
  double initialSlope = 8.0 / 512.0;
  double initialOffset = 0.0;
  double initialE[2][2] = {{100.0, 0.0}, {0.0, 1e-1}};
  double processNoise[2] = {1e-10, 1e-2};
  double initialAvgNoise = 0.0;
  double initialVarNoise = 50.0;
  double initialThreshold = 25.0;
};

struct OveruseDetectorFlags {
  bool outlierFilter = false;
  bool burstGrouping = false;
  bool framePeriodScaling = true;
};

// Groups received packets into frames by their capture time stamps and runs a Kalman filter on
// the frame delay gradient to decide whether the path is over-used. Owned by the band estimator;
// not thread-safe.
class OveruseDetector {
 public:
  OveruseDetector(const OveruseDetectorOptions& options, const OveruseDetectorFlags& flags);

  void Update(uint32_t sizeBytes, int64_t timeStampMs, int64_t timeStamp90k, int64_t nowMs);

  BandwidthUsage State() const { return hypothesis_; }
  double NoiseVariance() const { return varNoise_; }
  int64_t LastPacketMs() const { return lastPacketMs_; }
  uint16_t NumOfDeltas() const { return numOfDeltas_; }
  double Offset() const { return offset_; }

  void SetInitialThreshold(double threshold) { options_.initialThreshold = threshold; }
  double InitialThreshold() const { return options_.initialThreshold; }
  void SetThreshold(double threshold) { threshold_ = threshold; }
  double Threshold() const { return threshold_; }
  void SetFlags(const OveruseDetectorFlags& flags) { flags_ = flags; }

 private:
  struct Frame {
    uint32_t size = 0;
    int64_t completeTimeMs = -1;
    int64_t timeStamp = -1;
    int64_t timeStampMs = -1;
  };

  bool PacketInOrder(int64_t timeStamp90k, int64_t timeStampMs) const;
  void KalmanUpdate(int64_t tDeltaMs, double tsDeltaMs, uint32_t frameSize, uint32_t prevFrameSize);
  double MinFramePeriod(double tsDeltaMs);
  // Returns false when the sample cannot be filtered and the update must stop.
  bool FilterOutlier(double& delayDeltaMs);
  void UpdateNoiseEstimate(double residual, double minFramePeriodMs, bool stableState);
  void Detect(double tsDeltaMs);

  static constexpr std::size_t kOutlierWindow = 7;

  OveruseDetectorOptions options_;
  Frame currentFrame_;
  Frame prevFrame_;
  uint16_t numOfDeltas_ = 0;
  double slope_;
  double offset_;
  double E_[2][2];
  double processNoise_[2];
  double avgNoise_;
  double varNoise_;
  double threshold_;
  std::deque<double> tsDeltaHist_;
  double prevOffset_ = 0.0;
  double timeOverUsing_ = -1.0;
  uint16_t overUseCounter_ = 0;
  BandwidthUsage hypothesis_ = BandwidthUsage::kNormal;
  int64_t lastPacketMs_ = -1;

  std::array<double, kOutlierWindow> outlierWindow_{};
  std::array<double, kOutlierWindow> outlierSorted_{};
  int32_t outlierCount_ = 0;
  double outlierMean_ = 0.0;
  double outlierVariance_ = 0.0;
  double outlierDeviation_ = 0.0;
  int64_t outlierMeanCount_ = 0;

  OveruseDetectorFlags flags_;
};
