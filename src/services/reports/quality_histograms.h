// The histograms of the quality statistics record: how the samples of a room visit spread over
// fixed buckets (audio bitrates and losses, link delay and jitter, the hello round-trip time,
// processor usage, room size, and the video figures that this library never feeds). Each
// histogram carries the name of the quality-report message that reports it, and its bounds,
// which the callers that count a sample read from it.
//
// Plain values: the collector's lock guards the record that holds them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nsvyra::av {

inline constexpr size_t kQualityHistogramMaxBuckets = 8;
inline constexpr size_t kQualityHistogramMaxBounds = 7;
// A bucket's share of all samples is counted in these units.
inline constexpr uint32_t kQualityShareOfAll = 200;

enum class QualityHistogramId : uint32_t {
  kAudioSendBitRate,
  kAudioRecvBitRate,
  kAudioSendLossPackRate,
  kAudioRecvLossPackRate,
  kAudioLinkDelay,
  kAudioJitter,
  kAudioVideoSendBitRate,
  kAudioVideoRecvBitRate,
  kAudioVideoSendLossPackRate,
  kAudioVideoRecvLossPackRate,
  kAudioVideoSendLossPackMode,
  kAudioVideoRecvLossPackMode,
  kVideoSendMainBigViewBitRate,
  kVideoSendMainSmallViewBitRate,
  kVideoSendSubViewBitRate,
  kVideoRecvMainViewBitRate,
  kVideoRecvMainViewDecodeBitRate,
  kVideoRecvSubViewBitRate,
  kVideoRecvDecodeSubViewBitRate,
  kVideoSendLossPackRate,
  kVideoRecvLossPackRate,
  kVideoSendBigViewEncodeFrameRate,
  kVideoSendSmallViewEncodeFrameRate,
  kVideoSendSubViewEncodeFrameRate,
  kVideoRecvMainViewDecodeFrameRate,
  kVideoRecvSubViewDecodeFrameRate,
  kVideoEncodeResolution,
  kVideoCaptureFrameRate,
  kVideoSendMainViewCount,
  kVideoJitter,
  kAudioQualityInAV,
  kCameraVFRenderInteval,
  kSubVFRenderInteval,
  kIntServerDelay,
  kBraskCPUUsagRate,
  kSysCPUUsageRate,
  kRoomMemberCount,
  kCount,
};
inline constexpr size_t kQualityHistogramCount = static_cast<size_t>(QualityHistogramId::kCount);

struct QualityHistogram {
  // Counts a sample into its bucket (1-based in the comments, 0-based in `counts`). With seven
  // bounds (or fewer, the rest 0): the first bucket i of 1 to 6 whose bound i is not below the
  // value, else bucket 8 above bound 7, else bucket 7. The short form with three bounds:
  // bucket 1 up to bound 1, bucket 2 up to bound 2, bucket 4 above bound 3, else bucket 3.
  // A histogram without bounds counts nothing.
  void Count(uint32_t value);
  // Each bucket's share of the samples, out of kQualityShareOfAll, in unsigned 32-bit
  // arithmetic; all 0 while there are no samples.
  std::array<uint32_t, kQualityHistogramMaxBuckets> Shares() const;

  std::array<uint32_t, kQualityHistogramMaxBuckets> counts{};
  uint32_t total = 0;  // samples counted
  std::array<uint32_t, kQualityHistogramMaxBounds> bounds{};
  uint8_t bucket_count = kQualityHistogramMaxBuckets;
  uint8_t bound_count = 0;
  // The quality-report message that reports this histogram ("AudioJitter").
  std::string_view message;
  // The render intervals report their counts, not shares.
  bool reports_counts = false;
};

// Every histogram as a fresh record holds it, indexed by QualityHistogramId.
std::array<QualityHistogram, kQualityHistogramCount> FreshQualityHistograms();

}  // namespace nsvyra::av
