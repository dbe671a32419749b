// The transport and media statistics that the node report sends besides its node paths:
// transport send figures, per-member transport receive and first-frame figures, audio bitrates
// and active times, and the video, audio/video-sync and audio-retransmission sections.
//
// The room logic and the session feed it while a room is in use, the application layer resets
// it at every room entry, and ConvertPBQuality turns it into sections of the node report.
// Thread-safe: writers run on the room network thread and the session's timer thread, the
// conversion on the main task thread. Three locks: the accumulator lock (everything but the
// audio figures and the interval totals), the audio lock and the interval lock; the accumulator
// lock is taken before either of the others.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "platform/log/log_writer.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "services/reports/node_report_messages.h"

namespace nsvyra::av {

enum class AVStatKind : uint32_t {
  kMean = 0,
  kSum = 1,
  kDuration = 2,
  kHistogram = 3,
  kMeanOfNonZero = 4,
  kLast = 5,
  kTotal = 6,
};

inline constexpr size_t kStatHistogramBuckets = 8;

// One accumulator; what a sample does and what the value means depend on its kind.
// Not thread-safe: the report's locks guard it.
class AVStatItem {
 public:
  explicit AVStatItem(AVStatKind kind) : kind_(kind) {}

  void Add(uint32_t sample);
  // Opens an interval of a duration accumulator; closing adds its length to the value.
  void StartInterval(uint64_t now_ms);
  void CloseInterval(uint64_t now_ms);
  // The kind's value; `divisor` and `scale` apply to sums and means (see the kinds).
  uint64_t Value(uint64_t divisor, uint64_t scale, uint64_t now_ms) const;
  // The histogram as a u64: byte k (bucket 0 in the least significant byte) is bucket k's
  // percentage of all samples.
  uint64_t Distribution() const;

  AVStatKind kind() const { return kind_; }
  uint32_t last_sample() const { return last_sample_; }

 private:
  AVStatKind kind_;
  uint64_t value_ = 0;
  uint64_t count_ = 0;
  uint64_t interval_start_ms_ = 0;  // monotonic; 0: no open interval
  uint32_t last_sample_ = 0;
  std::array<uint32_t, kStatHistogramBuckets> histogram_{};
};

// Ids of the transport send statistics.
enum AVSendStat : uint32_t {
  kSendLossRateRaw = 0,
  kSendLossRateResend = 1,
  kSendResendRate = 2,  // 1/10000
  kSendAvgRtt = 3,
  kSendUnsendData = 4,
  kSendAvgCwnd = 5,
  kSendTotalSpeed = 6,  // gates all the others: they count only while it is above 0
  kSendDropVideoTick = 7,
  kSendSkipFrameRate = 8,
  kSendStatCount = 9,
};

// Data types of the per-member receive statistics.
enum AVRecvStat : uint32_t {
  kRecvLossRateRaw = 0,
  kRecvLossRateResend = 1,
  kRecvResendRate = 2,
  kRecvP2PDelay = 3,  // maximum << 16 | minimum
  kRecvHelloRtt = 4,
  kRecvDelayConfig = 5,  // maximum << 16 | minimum
  kRecvChnClear = 6,
  kRecvDropPkg = 7,
  kRecvTimeStampErr = 8,
  kRecvTotalPkg = 9,
  kRecvLossPkg = 10,
  kRecvFailPkg = 11,
  kRecvStatCount = 12,
};

// Data types of the per-member first-frame (enter) statistics.
enum AVEnterStat : uint32_t {
  kEnterIFrameFirstSequence = 0,
  kEnterIFrameElapseRecv = 1,
  kEnterIFrameElapseOutput = 2,
  kEnterIFrameDecodeFlag = 3,
  kEnterStatCount = 4,
};

enum AVEncodeStat : uint32_t {
  kEncodeCaptureFps = 0,
  kEncodeBitrate = 1,  // read against the time length
  kEncodeFps = 2,
  kEncodeResolution = 3,  // a histogram
  kEncodeTimeLength = 4,
  kEncodeStatCount = 5,
};

enum AVDecodeStat : uint32_t {
  kDecodeBitrate = 0,     // read against the time length
  kDecodeFps = 1,         // read against the time length
  kDecodeResolution = 2,  // a histogram
  kDecodeStuck = 3,
  kDecodeTimeLength = 4,
  kDecodeDelay = 5,
  kDecodeStatCount = 6,
};

inline constexpr uint32_t kChannelTypeCount = 4;
inline constexpr uint32_t kEncodeChannelCount = 3;
// Receive packet states of a channel; 5 answers an index out of range.
inline constexpr uint32_t kRecvPkgStatusDecoding = 2;
inline constexpr uint32_t kRecvPkgStatusDecoded = 3;
inline constexpr uint32_t kRecvPkgStatusStalled = 4;
inline constexpr uint32_t kRecvPkgStatusNoChannel = 5;
// How long a decoded frame keeps a channel's state fresh.
inline constexpr uint32_t kDecodeFreshSeconds = 2;

// Each sample of the session's audio bitrates stands for this many milliseconds.
inline constexpr uint64_t kAudioSampleMs = 2000;

// The audio/video sync counters: six buckets of the sync error (below 200, 400, 600, 800 and
// 1000 ms, and above), how often and how long the streams were out of sync.
struct AVSyncCounters {
  std::array<uint32_t, 6> buckets{};
  uint32_t not_sync_count = 0;
  uint32_t not_sync_duration = 0;
};

class AVQualityReport {
 public:
  // The process's accumulators, made on first use with the system clock and the library
  // logger, never freed.
  static AVQualityReport& GetInstance();

  AVQualityReport(const IClock& clock, LogWriter& log);
  ~AVQualityReport();
  AVQualityReport(const AVQualityReport&) = delete;
  AVQualityReport& operator=(const AVQualityReport&) = delete;

  // 1 empties the accumulators and the interval totals; 2 zeroes the scalar figures.
  void ResetByType(uint32_t type);

  // Transport send statistic `id` (0 to 8).
  void AddChannelSample(uint32_t id, uint32_t sample);
  void SetRecvReportValue(uint64_t member, uint32_t channel_type, uint32_t data_type,
                          uint32_t sample);
  void SetEnterReportValue(uint64_t member, uint32_t channel_type, uint32_t data_type,
                           uint32_t sample);
  // A stream packet was sent: closes the open interval of the dropped-video statistic.
  void CountSentStream();

  // The session's audio figures, every kAudioSampleMs: the bitrate samples (those above 0
  // count), the active milliseconds of each direction, and that stream data went each way.
  void AddAudioBitrates(uint32_t send_bitrate, uint32_t recv_bitrate);
  void AddTrafficBytes(uint64_t send_ms, uint64_t recv_ms);
  void SetSending();
  void SetReceiving();

  // The video side's figures. The voice library has no video pipeline; nothing but tests
  // writes them, and reports carry their zeros.
  void AddEncodeSample(uint32_t channel, AVEncodeStat stat, uint32_t sample);
  void AddDecodeSample(uint64_t member, uint32_t channel, AVDecodeStat stat, uint32_t sample);
  void AddIntervalTotal(uint8_t direction, uint64_t member, uint32_t channel, uint64_t ms);
  void SetSyncCounters(const AVSyncCounters& counters);
  void SetDecodeSuccessTime(bool sub_stream, uint32_t seconds_since_1970);
  void SetPkgSendState(uint32_t channel, uint32_t state);
  void SetMainVideoInterval(uint32_t interval);
  void SetAudioArq(const std::array<uint64_t, 8>& counters);

  // Fills the quality sections of a node report.
  void ConvertPBQuality(plinth::node::report::node_report* message);

  uint64_t CalcAVSyncTimeRate();
  uint32_t GetRecvPkgStatus(uint32_t index);
  void SetRecvPkgStatus(uint32_t index);

 private:
  using RecvBlock = std::array<std::array<std::optional<AVStatItem>, kRecvStatCount>, 4>;
  using EnterBlock = std::array<std::array<std::optional<AVStatItem>, kEnterStatCount>, 4>;
  using DecodeBlock = std::array<std::array<std::optional<AVStatItem>, kDecodeStatCount>, 4>;
  using EncodeBlock =
      std::array<std::array<std::optional<AVStatItem>, kEncodeStatCount>, kEncodeChannelCount>;
  // (direction: 0 decode, 1 encode; member; channel)
  using IntervalKey = std::tuple<uint8_t, uint64_t, uint32_t>;

  uint64_t NowMs() const { return clock_.NowMs(); }
  uint32_t NowSeconds() const;
  static uint64_t ValueOf(const std::optional<AVStatItem>& item, uint64_t now_ms,
                          uint64_t divisor = 0, uint64_t scale = 1);
  uint64_t IntervalTotal(uint8_t direction, uint64_t member, uint32_t channel);

  void ReportUDTSend(plinth::node::report::node_report& m);
  void ReportEncodeInfo(plinth::node::report::node_report& m);
  void ReportAudioInfo(plinth::node::report::node_report& m);
  void ReportRecvInfo(plinth::node::report::node_report& m);
  void ReportDecodeOnly(plinth::node::report::node_report& m);
  // The decode figures of one channel of a member; answers the decode bitrate.
  uint64_t FillDecodeInfo(uint64_t member, uint32_t channel,
                          plinth::node::report::recv_info_by_channel& entry);

  const IClock& clock_;
  LogWriter& log_;

  CKYBLock accumulator_lock_;
  std::array<std::optional<AVStatItem>, kSendStatCount> send_;
  EncodeBlock encode_;
  std::map<uint64_t, RecvBlock> recv_;
  std::map<uint64_t, EnterBlock> enter_;
  std::map<uint64_t, DecodeBlock> decode_;
  uint32_t main_decode_success_s_ = 0;
  uint32_t sub_decode_success_s_ = 0;
  std::array<uint32_t, kEncodeChannelCount> pkg_send_state_{};
  std::array<uint32_t, 3> recv_pkg_status_{};
  uint32_t main_video_interval_ = 0;
  std::array<uint64_t, 8> audio_arq_{};

  CKYBLock audio_lock_;
  uint64_t send_bitrate_sum_ = 0;
  uint64_t send_bitrate_count_ = 0;
  uint64_t recv_bitrate_sum_ = 0;
  uint64_t recv_bitrate_count_ = 0;
  uint64_t send_active_ms_ = 0;
  uint64_t recv_active_ms_ = 0;
  uint32_t sending_ = 0;
  uint32_t receiving_ = 0;
  AVSyncCounters sync_;
  uint64_t not_sync_time_rate_ = 0;

  CKYBLock interval_lock_;
  std::map<IntervalKey, uint64_t> interval_totals_;
};

}  // namespace nsvyra::av
