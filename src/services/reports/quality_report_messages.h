// The quality report as it travels to the gateway: one serialised `AllReportContent` (package
// nsvyra.av.quality.report) with the device and identity facts, the connection and visit facts
// and the histograms of a room visit. The quality statistics collector fills it; the library
// never parses it.
//
// Every container makes all its sub-messages with itself; a histogram message has one field a
// bucket, `bucket1` to `bucketN`, each a share of the samples out of 200 (or, for the render
// intervals, the bucket's count itself).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/message/message_lite.h"
#include "platform/message/repeated_field.h"
#include "services/reports/report_message.h"

namespace nsvyra::av::quality::report {

// A histogram of N buckets.
template <class Derived, size_t N>
struct BucketMessage : ReportMessage<Derived> {
  // FillHistogram loops up to this count while it indexes an array of kQualityHistogramMaxBuckets
  // values, so N must not be larger than that constant.
  static constexpr size_t kBuckets = N;
  // One override serves all histogram types. Its body follows the row table further down, because
  // the table needs the address of the member buckets and so needs this template first.
  std::span<const FieldTableRow> GetFieldTable() const override;

  // Index k is field number k + 1: with N = 4, buckets[0] to buckets[3] are the numbers 1 to 4. As
  // shares of 200, one unit is half a percent, so a value of 50 stands for a quarter of the
  // samples. The buckets start at 0 and stay so when the histogram has no samples.
  std::array<uint32_t, N> buckets{};
};

// There is one constant row table for each pair of Derived and N, made from the array itself, so
// the number of rows cannot drift from the number of buckets. Being inline, it is a single object
// even when several source files include this header.
template <class Derived, size_t N>
inline constexpr auto kBucketMessageRows =
    ElementRows<&BucketMessage<Derived, N>::buckets>(1, kUInt32);

// The definition has to stay in the header, since it is instantiated for each histogram type
// wherever that type is used.
template <class Derived, size_t N>
std::span<const FieldTableRow> BucketMessage<Derived, N>::GetFieldTable() const {
  // The table is a constant with static storage, so the returned span outlives the message.
  return kBucketMessageRows<Derived, N>;
}

// Passing the struct to its own base gives each histogram a separate base class, even where the
// bucket counts are equal. The last part of kTypeName is also the lookup key: HistogramOf searches
// the record for a histogram called "AudioSendBitRate". If the two spellings differ, the message
// still goes out, but without buckets.
struct AudioSendBitRate final : BucketMessage<AudioSendBitRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioSendBitRate";
};
// Laid out exactly like the sending histogram. Only the type, and through it the name, tells
// FillHistogram which figures belong here, so a name copied from a neighbour would silently report
// the neighbour's samples.
struct AudioRecvBitRate final : BucketMessage<AudioRecvBitRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioRecvBitRate";
};
struct AudioSendLossPackRate final : BucketMessage<AudioSendLossPackRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioSendLossPackRate";
};
struct AudioRecvLossPackRate final : BucketMessage<AudioRecvLossPackRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioRecvLossPackRate";
};
struct AudioLinkDelay final : BucketMessage<AudioLinkDelay, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioLinkDelay";
};
// Four buckets instead of eight: only the first four values of the record's histogram are copied,
// to the numbers 1 to 4.
struct AudioJitter final : BucketMessage<AudioJitter, 4> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioJitter";
};
// HistogramOf compares the whole last part of the name, so this histogram is never mistaken for
// AudioSendBitRate, although the names are close.
struct AudioVideoSendBitRate final : BucketMessage<AudioVideoSendBitRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioVideoSendBitRate";
};
struct AudioVideoRecvBitRate final : BucketMessage<AudioVideoRecvBitRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioVideoRecvBitRate";
};
struct AudioVideoSendLossPackRate final : BucketMessage<AudioVideoSendLossPackRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.AudioVideoSendLossPackRate";
};
struct AudioVideoRecvLossPackRate final : BucketMessage<AudioVideoRecvLossPackRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.AudioVideoRecvLossPackRate";
};
// The loss mode histograms have the same layout as the loss rate ones and take the numbers 5 and 6
// of AudioVideoQuality, after the rates.
struct AudioVideoSendLossPackMode final : BucketMessage<AudioVideoSendLossPackMode, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.AudioVideoSendLossPackMode";
};
struct AudioVideoRecvLossPackMode final : BucketMessage<AudioVideoRecvLossPackMode, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.AudioVideoRecvLossPackMode";
};
struct VideoSendMainBigViewBitRate final : BucketMessage<VideoSendMainBigViewBitRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoSendMainBigViewBitRate";
};
struct VideoSendMainSmallViewBitRate final : BucketMessage<VideoSendMainSmallViewBitRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoSendMainSmallViewBitRate";
};
struct VideoSendSubViewBitRate final : BucketMessage<VideoSendSubViewBitRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoSendSubViewBitRate";
};
struct VideoRecvMainViewBitRate final : BucketMessage<VideoRecvMainViewBitRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoRecvMainViewBitRate";
};
// "Decode" follows the view in this name but precedes it in VideoRecvDecodeSubViewBitRate. Both
// spellings are lookup keys and have to match the record letter by letter, so they must not be
// made alike here alone.
struct VideoRecvMainViewDecodeBitRate final : BucketMessage<VideoRecvMainViewDecodeBitRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoRecvMainViewDecodeBitRate";
};
struct VideoRecvSubViewBitRate final : BucketMessage<VideoRecvSubViewBitRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoRecvSubViewBitRate";
};
struct VideoRecvDecodeSubViewBitRate final : BucketMessage<VideoRecvDecodeSubViewBitRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoRecvDecodeSubViewBitRate";
};
struct VideoSendLossPackRate final : BucketMessage<VideoSendLossPackRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoSendLossPackRate";
};
struct VideoRecvLossPackRate final : BucketMessage<VideoRecvLossPackRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoRecvLossPackRate";
};
struct VideoSendBigViewEncodeFrameRate final : BucketMessage<VideoSendBigViewEncodeFrameRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoSendBigViewEncodeFrameRate";
};
struct VideoSendSmallViewEncodeFrameRate final
    : BucketMessage<VideoSendSmallViewEncodeFrameRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoSendSmallViewEncodeFrameRate";
};
struct VideoSendSubViewEncodeFrameRate final : BucketMessage<VideoSendSubViewEncodeFrameRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoSendSubViewEncodeFrameRate";
};
struct VideoRecvMainViewDecodeFrameRate final : BucketMessage<VideoRecvMainViewDecodeFrameRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoRecvMainViewDecodeFrameRate";
};
struct VideoRecvSubViewDecodeFrameRate final : BucketMessage<VideoRecvSubViewDecodeFrameRate, 8> {
  static constexpr std::string_view kTypeName =
      "nsvyra.av.quality.report.VideoRecvSubViewDecodeFrameRate";
};
// The buckets say how the samples were spread over classes of resolution; no width or height is
// carried in this message.
struct VideoEncodeResolution final : BucketMessage<VideoEncodeResolution, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoEncodeResolution";
};
struct VideoCaptureFrameRate final : BucketMessage<VideoCaptureFrameRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoCaptureFrameRate";
};
// Another histogram of four buckets, like the two jitter messages; its place in VideoQuality is
// number 17.
struct VideoSendMainViewCount final : BucketMessage<VideoSendMainViewCount, 4> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoSendMainViewCount";
};
struct VideoJitter final : BucketMessage<VideoJitter, 4> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoJitter";
};
// The one histogram with seven buckets. In spite of its name it belongs to VideoQuality, as number
// 19, and not to AudioQuality.
struct AudioQualityInAV final : BucketMessage<AudioQualityInAV, 7> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioQualityInAV";
};
// Whether plain counts or shares are sent is not fixed by this type: FillHistogram decides it at
// run time from the reports_counts flag of the record's histogram. The spelling "Inteval" is part
// of the lookup key.
struct CameraVFRenderInteval final : BucketMessage<CameraVFRenderInteval, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.CameraVFRenderInteval";
};
struct SubVFRenderInteval final : BucketMessage<SubVFRenderInteval, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.SubVFRenderInteval";
};
// This histogram and the three after it hang directly on AllReportContent, as numbers 7 to 10, and
// are filled by Fill itself and not through a container's fill function.
struct IntServerDelay final : BucketMessage<IntServerDelay, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.IntServerDelay";
};
// The spelling in kTypeName is what the record's histogram has to carry. The member in
// AllReportContent is written with different capitals, which plays no part in the lookup.
struct BraskCPUUsagRate final : BucketMessage<BraskCPUUsagRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.BraskCPUUsagRate";
};
struct SysCPUUsageRate final : BucketMessage<SysCPUUsageRate, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.SysCPUUsageRate";
};
// A spread over samples like the other histograms, so it tells how often the room had a size in
// each class, not one head count.
struct RoomMemberCount final : BucketMessage<RoomMemberCount, 8> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.RoomMemberCount";
};

// Two sources meet here. The first five members are copied by position on every report, while the
// last three are set only when the record has counted audio samples.
struct AudioBasicInfo final : ReportMessage<AudioBasicInfo> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioBasicInfo";
  std::span<const FieldTableRow> GetFieldTable() const override;

  // The first five members must keep the numbers 1 to 5, since FillAudioQuality pairs them with
  // the elements of audioBasic by index.
  uint32_t basic1 = 0;
  uint32_t speechBreak1 = 0;
  uint32_t speechBreak2 = 0;
  uint32_t basic4 = 0;
  uint32_t basic5 = 0;
  // These three arrive as finished means and are not divided again when the message is filled.
  uint32_t sendLossMean = 0;
  uint32_t recvLossMean = 0;
  uint32_t meanHelloRtt = 0;
};

// Filled from a single array of the record, whose last element is meanQuality. No sample count
// guards it, so the figures are passed on as the record holds them.
struct AudioQualityRate final : ReportMessage<AudioQualityRate> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioQualityRate";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t stat1 = 0;
  uint32_t stat2 = 0;
  uint32_t stat3 = 0;
  uint32_t stat4 = 0;
  uint32_t stat5 = 0;
  uint32_t stat6 = 0;
  uint32_t meanQuality = 0;
};

// The sub-messages are plain members, so building the container needs no separate allocation for
// them and none can be null. Whether one goes out depends on the container's presence bit for its
// number, not on its content.
struct AudioQuality final : ReportMessage<AudioQuality> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioQuality";
  std::span<const FieldTableRow> GetFieldTable() const override;

  AudioBasicInfo audioBasicInfo;
  AudioSendBitRate audioSendBitRate;
  AudioRecvBitRate audioRecvBitRate;
  AudioSendLossPackRate audioSendLossPackRate;
  AudioRecvLossPackRate audioRecvLossPackRate;
  AudioLinkDelay audioLinkDelay;
  AudioQualityRate audioQualityRate;
  AudioJitter audioJitter;
};

// This container has no figures of its own; all it carries is which histograms are present and
// their buckets.
struct AudioVideoQuality final : ReportMessage<AudioVideoQuality> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AudioVideoQuality";
  std::span<const FieldTableRow> GetFieldTable() const override;

  AudioVideoSendBitRate audioVideoSendBitRate;
  AudioVideoRecvBitRate audioVideoRecvBitRate;
  AudioVideoSendLossPackRate audioVideoSendLossPackRate;
  AudioVideoRecvLossPackRate audioVideoRecvLossPackRate;
  AudioVideoSendLossPackMode audioVideoSendLossPackMode;
  AudioVideoRecvLossPackMode audioVideoRecvLossPackMode;
};

// The members stand in the order of their field numbers, 1 to 21. The table finds them through
// member pointers, so the order is for the reader and the numbers are what counts.
struct VideoQuality final : ReportMessage<VideoQuality> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.VideoQuality";
  std::span<const FieldTableRow> GetFieldTable() const override;

  VideoSendMainBigViewBitRate videoSendMainBigViewBitRate;
  VideoSendMainSmallViewBitRate videoSendMainSmallViewBitRate;
  VideoSendSubViewBitRate videoSendSubViewBitRate;
  VideoRecvMainViewBitRate videoRecvMainViewBitRate;
  VideoRecvMainViewDecodeBitRate videoRecvMainViewDecodeBitRate;
  VideoRecvSubViewBitRate videoRecvSubViewBitRate;
  VideoRecvDecodeSubViewBitRate videoRecvDecodeSubViewBitRate;
  VideoSendLossPackRate videoSendLossPackRate;
  VideoRecvLossPackRate videoRecvLossPackRate;
  VideoSendBigViewEncodeFrameRate videoSendBigViewEncodeFrameRate;
  VideoSendSmallViewEncodeFrameRate videoSendSmallViewEncodeFrameRate;
  VideoSendSubViewEncodeFrameRate videoSendSubViewEncodeFrameRate;
  VideoRecvMainViewDecodeFrameRate videoRecvMainViewDecodeFrameRate;
  VideoRecvSubViewDecodeFrameRate videoRecvSubViewDecodeFrameRate;
  VideoEncodeResolution videoEncodeResolution;
  VideoCaptureFrameRate videoCaptureFrameRate;
  VideoSendMainViewCount videoSendMainViewCount;
  VideoJitter videoJitter;
  AudioQualityInAV audioQualityInAV;
  CameraVFRenderInteval cameraVFRenderInteval;
  SubVFRenderInteval subVFRenderInteval;
};

// Holds its own strings, which lets Report release the lock on the record before it serialises.
// The values come from several moments of a visit: identity from RecordEnterStart, device facts
// from SetDevInfo just before sending, and the version from RecordExitCompletion.
struct BasicInfo final : ReportMessage<BasicInfo> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.BasicInfo";
  std::span<const FieldTableRow> GetFieldTable() const override;

  std::string devName;
  uint32_t termType = 0;
  uint32_t cpucnt = 0;
  uint32_t cpuNum = 0;
  std::string cpuFreq;
  uint32_t cpuarch = 0;
  uint32_t cpufeatures = 0;
  std::string osType;
  std::string apn;
  uint32_t aptype = 0;
  // The application number travels twice: as text here and as a number in hostAppId. An id of 1234
  // gives "1234" and 1234.
  std::string appIdText;
  std::string openId;
  // Derived from openId by its leading decimal digits, and 0 when the text does not start with a
  // digit.
  uint64_t shortId = 0;
  uint32_t fixed14 = 0;
  uint32_t fixed15 = 0;
  uint32_t hostAppId = 0;
  uint32_t sdkVersion = 0;
  uint32_t enterReplyFlag = 0;
  // Values are appended, so filling the same message twice would list each of them twice.
  RepeatedField<uint32_t> replyValueList;
};

// A member called fieldN has the field number N, which makes it easy to check the fill calls. The
// numbers 27 to 33 and 37 to 39 come from arrays of the record, the rest from single members.
struct ConnectInfo final : ReportMessage<ConnectInfo> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.ConnectInfo";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint64_t roomId = 0;
  uint32_t field2 = 0;
  std::string field3;
  uint32_t enterFlag = 0;
  uint32_t localIp = 0;
  uint32_t localPort = 0;
  uint32_t serverIp = 0;
  uint32_t serverPort = 0;
  uint32_t endReason = 0;
  uint32_t exitMark = 0;
  // Both times are whole seconds of the wall clock cut to 32 bits. After a failed entry endTime
  // equals enterTime.
  uint32_t enterTime = 0;
  uint32_t endTime = 0;
  uint32_t sendEnabledMs = 0;
  uint32_t recvEnabledMs = 0;
  uint32_t field15 = 0;
  uint32_t field16 = 0;
  uint32_t field17 = 0;
  uint32_t field18 = 0;
  uint32_t field19 = 0;
  uint32_t field20 = 0;
  uint32_t transportKind = 0;
  uint32_t field22 = 0;
  uint32_t field23 = 0;
  uint32_t lastResultCode = 0;
  uint32_t field25 = 0;
  uint32_t field26 = 0;
  uint32_t field27 = 0;
  uint32_t field28 = 0;
  uint32_t field29 = 0;
  uint32_t field30 = 0;
  uint32_t field31 = 0;
  uint32_t field32 = 0;
  uint32_t field33 = 0;
  uint32_t meanLossRate = 0;
  uint32_t meanServerDelay = 0;
  // This member and the next three are 64 bits wide and have kUInt64 rows; narrowing one means
  // changing its row as well.
  uint64_t enterStage = 0;
  uint64_t field37 = 0;
  uint64_t field38 = 0;
  uint64_t field39 = 0;
  uint32_t field40 = 0;
  uint32_t field41 = 0;
  // Milliseconds from the exit request to its completion, or 0 for an exit that was not requested.
  uint32_t exitCostMs = 0;
};

// The root message, which owns the whole tree by value. Report makes one on the stack for each
// sending, so no state is carried from one report to the next through the message.
struct AllReportContent final : ReportMessage<AllReportContent> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.AllReportContent";
  std::span<const FieldTableRow> GetFieldTable() const override;

  uint32_t contentKind = 0;
  BasicInfo basicInfo;
  ConnectInfo connectInfo;
  AudioQuality audioQuality;
  AudioVideoQuality audioVideoQuality;
  VideoQuality videoQuality;
  IntServerDelay intServerDelay;
  BraskCPUUsagRate braskCpuUsagRate;
  SysCPUUsageRate sysCpuUsageRate;
  RoomMemberCount roomMemberCount;
};
}  // namespace nsvyra::av::quality::report
