#include "services/reports/quality_histograms.h"

#include <iterator>

namespace nsvyra::av {
namespace {

struct HistogramSpec {
  QualityHistogramId id;
  std::string_view message;
  uint8_t buckets;
  std::span<const uint32_t> bounds;
  bool reports_counts = false;
};

using Id = QualityHistogramId;

// Bucket limits by what is measured.
constexpr std::array<uint32_t, 6> kAudioBitrateKbps = {0, 10, 30, 50, 100, 150};
constexpr std::array<uint32_t, 7> kAudioLossPercent = {0, 2, 4, 7, 10, 15, 20};
constexpr std::array<uint32_t, 7> kLinkDelayMs = {50, 100, 200, 300, 500, 700, 1000};
constexpr std::array<uint32_t, 3> kJitterMs = {60, 120, 300};
constexpr std::array<uint32_t, 6> kSendBitrateKbps = {0, 100, 150, 250, 500, 1000};
constexpr std::array<uint32_t, 7> kRecvBitrateKbps = {0, 100, 150, 250, 500, 1000, 1500};
constexpr std::array<uint32_t, 7> kLossRate = {0, 200, 500, 1000, 1500, 2000, 3000};
constexpr std::array<uint32_t, 7> kLossMode = {100, 200, 300, 500, 700, 1000, 2000};
constexpr std::array<uint32_t, 7> kFrameRate = {0, 10, 30, 50, 70, 100, 150};
constexpr std::array<uint32_t, 7> kResolution = {160, 192, 320, 480, 640, 960, 1280};
constexpr std::array<uint32_t, 7> kRenderIntervalMs = {100, 150, 200, 300, 400, 500, 1000};
constexpr std::array<uint32_t, 7> kServerDelayMs = {50, 100, 150, 300, 500, 1000, 1500};
constexpr std::array<uint32_t, 7> kCpuPercent = {10, 20, 30, 40, 50, 70, 90};
constexpr std::array<uint32_t, 7> kMembers = {5, 10, 30, 50, 100, 500, 1000};

const HistogramSpec kHistograms[] = {
    {Id::kAudioSendBitRate, "AudioSendBitRate", 8, kAudioBitrateKbps},
    {Id::kAudioRecvBitRate, "AudioRecvBitRate", 8, kAudioBitrateKbps},
    {Id::kAudioSendLossPackRate, "AudioSendLossPackRate", 8, kAudioLossPercent},
    {Id::kAudioRecvLossPackRate, "AudioRecvLossPackRate", 8, kAudioLossPercent},
    {Id::kAudioLinkDelay, "AudioLinkDelay", 8, kLinkDelayMs},
    {Id::kAudioJitter, "AudioJitter", 4, kJitterMs},
    {Id::kAudioVideoSendBitRate, "AudioVideoSendBitRate", 8, kSendBitrateKbps},
    {Id::kAudioVideoRecvBitRate, "AudioVideoRecvBitRate", 8, kRecvBitrateKbps},
    {Id::kAudioVideoSendLossPackRate, "AudioVideoSendLossPackRate", 8, kLossRate},
    {Id::kAudioVideoRecvLossPackRate, "AudioVideoRecvLossPackRate", 8, kLossRate},
    {Id::kAudioVideoSendLossPackMode, "AudioVideoSendLossPackMode", 8, kLossMode},
    {Id::kAudioVideoRecvLossPackMode, "AudioVideoRecvLossPackMode", 8, kLossMode},
    {Id::kVideoSendMainBigViewBitRate, "VideoSendMainBigViewBitRate", 8, kSendBitrateKbps},
    {Id::kVideoSendMainSmallViewBitRate, "VideoSendMainSmallViewBitRate", 8, kSendBitrateKbps},
    {Id::kVideoSendSubViewBitRate, "VideoSendSubViewBitRate", 8, kSendBitrateKbps},
    {Id::kVideoRecvMainViewBitRate, "VideoRecvMainViewBitRate", 8, kRecvBitrateKbps},
    {Id::kVideoRecvMainViewDecodeBitRate, "VideoRecvMainViewDecodeBitRate", 8, kRecvBitrateKbps},
    {Id::kVideoRecvSubViewBitRate, "VideoRecvSubViewBitRate", 8, kRecvBitrateKbps},
    {Id::kVideoRecvDecodeSubViewBitRate, "VideoRecvDecodeSubViewBitRate", 8, kRecvBitrateKbps},
    {Id::kVideoSendLossPackRate, "VideoSendLossPackRate", 8, kLossRate},
    {Id::kVideoRecvLossPackRate, "VideoRecvLossPackRate", 8, kLossRate},
    {Id::kVideoSendBigViewEncodeFrameRate, "VideoSendBigViewEncodeFrameRate", 8, kFrameRate},
    {Id::kVideoSendSmallViewEncodeFrameRate, "VideoSendSmallViewEncodeFrameRate", 8, kFrameRate},
    {Id::kVideoSendSubViewEncodeFrameRate, "VideoSendSubViewEncodeFrameRate", 8, kFrameRate},
    {Id::kVideoRecvMainViewDecodeFrameRate, "VideoRecvMainViewDecodeFrameRate", 8, kFrameRate},
    {Id::kVideoRecvSubViewDecodeFrameRate, "VideoRecvSubViewDecodeFrameRate", 8, kFrameRate},
    {Id::kVideoEncodeResolution, "VideoEncodeResolution", 8, kResolution},
    {Id::kVideoCaptureFrameRate, "VideoCaptureFrameRate", 8, kFrameRate},
    {Id::kVideoSendMainViewCount, "VideoSendMainViewCount", 4, {}},
    {Id::kVideoJitter, "VideoJitter", 4, kJitterMs},
    {Id::kAudioQualityInAV, "AudioQualityInAV", 7, {}},
    {Id::kCameraVFRenderInteval, "CameraVFRenderInteval", 8, kRenderIntervalMs, true},
    {Id::kSubVFRenderInteval, "SubVFRenderInteval", 8, kRenderIntervalMs, true},
    {Id::kIntServerDelay, "IntServerDelay", 8, kServerDelayMs},
    {Id::kBraskCPUUsagRate, "BraskCPUUsagRate", 8, kCpuPercent},
    {Id::kSysCPUUsageRate, "SysCPUUsageRate", 8, kCpuPercent},
    {Id::kRoomMemberCount, "RoomMemberCount", 8, kMembers},
};
static_assert(std::size(kHistograms) == kQualityHistogramCount);

}  // namespace

void QualityHistogram::Count(uint32_t value) {
  if (bound_count == 0) return;
  size_t bucket;
  if (bound_count == 3) {
    bucket = value <= bounds[0] ? 0 : value <= bounds[1] ? 1 : value > bounds[2] ? 3 : 2;
  } else {
    bucket = value > bounds[6] ? 7 : 6;
    for (size_t i = 0; i < 6; ++i) {
      if (value <= bounds[i]) {
        bucket = i;
        break;
      }
    }
  }
  ++counts[bucket];
  ++total;
}

std::array<uint32_t, kQualityHistogramMaxBuckets> QualityHistogram::Shares() const {
  std::array<uint32_t, kQualityHistogramMaxBuckets> shares{};
  if (total == 0) return shares;
  for (size_t k = 0; k < bucket_count; ++k) shares[k] = counts[k] * kQualityShareOfAll / total;
  return shares;
}

std::array<QualityHistogram, kQualityHistogramCount> FreshQualityHistograms() {
  std::array<QualityHistogram, kQualityHistogramCount> histograms{};
  for (const HistogramSpec& spec : kHistograms) {
    QualityHistogram& h = histograms[static_cast<size_t>(spec.id)];
    h.message = spec.message;
    h.bucket_count = spec.buckets;
    h.reports_counts = spec.reports_counts;
    for (uint32_t bound : spec.bounds) h.bounds[h.bound_count++] = bound;
  }
  return histograms;
}

}  // namespace nsvyra::av
