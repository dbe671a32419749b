// The quality statistics of one room visit and their report. The collector holds one record of
// plain figures that the room signalling, the session and the application layer write while the
// visit runs (connection facts, per-hello samples, the histogram shares of the session's close);
// at a failed entry and after the room has been left the application layer calls Report, which
// adds the device facts, fills an `AllReportContent`, serialises it and hands it to the gateway
// as report type 1. The next entry starts a fresh record (Reset).
//
// The collector samples nothing itself and keeps no history beyond the current record.
// Thread-safe: the record is reached only through Record(), which holds the collector's lock,
// so a writer on the room network thread never meets a record that Reset is replacing on the
// task thread. Report and Reset run on the task thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "platform/log/log_writer.h"
#include "platform/object/object.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/os/system_probe.h"
#include "platform/sysinfo/cpu_usage.h"
#include "platform/sysinfo/terminal_info.h"
#include "platform/task/singleton_pool.h"
#include "services/reports/quality_histograms.h"
#include "services/reports/quality_report_messages.h"
#include "services/reports/report_sender.h"

namespace nsvyra::av {

// Values the record's writers store.
inline constexpr uint64_t kEnterStageCreated = 10001;
inline constexpr uint64_t kEnterStageRoomRequested = 10200;
inline constexpr uint32_t kExitMarkAsked = 121;
inline constexpr uint32_t kEndReasonExit = 1;
inline constexpr uint32_t kEndReasonFailure = 2;
inline constexpr uint32_t kTransportUdt = 3;
inline constexpr uint32_t kTransportChannel = 1;
inline constexpr uint32_t kContentKindReport = 2;
// Larger values of the two unassigned figures 40 and 41 go out as 0.
inline constexpr uint32_t kMaxPlausibleFigure = 100000;

// The figures of one visit. Field names and order follow the report's messages.
struct QualityStatRecord {
  QualityHistogram& histogram(QualityHistogramId id) { return histograms[static_cast<size_t>(id)]; }
  const QualityHistogram& histogram(QualityHistogramId id) const {
    return histograms[static_cast<size_t>(id)];
  }

  uint32_t contentKind = 0;
  // Device and identity facts.
  std::string devName;
  uint32_t termType = 0;
  uint32_t cpucnt = 0;
  uint32_t cpuNum = 0;
  std::string cpuFreq;  // "2904MHz"
  uint32_t cpuarch = 0;
  uint32_t cpufeatures = 0;
  std::string osType;
  std::string apn;
  uint32_t aptype = 0;
  std::string appIdText;
  std::string openId;
  uint64_t shortId = 0;
  uint32_t fixed14 = 0;
  uint32_t fixed15 = 0;
  uint32_t hostAppId = 0;
  uint32_t sdkVersion = 0;
  uint32_t enterReplyFlag = 0;
  std::set<uint32_t> replyValueList;
  // Connection and visit facts.
  uint64_t roomId = 0;
  uint32_t field2 = 0;
  std::string field3;
  uint32_t enterFlag = 0;
  uint32_t localIp = 0;  // network byte order
  uint32_t localPort = 0;
  uint32_t serverIp = 0;
  uint32_t serverPort = 0;
  uint32_t endReason = 0;
  uint32_t exitMark = 0;
  uint32_t enterTime = 0;  // seconds since 1970
  uint32_t endTime = 0;
  uint32_t sendEnabledMs = 0;
  uint32_t recvEnabledMs = 0;
  uint32_t field15 = 0;
  uint32_t field17 = 0;
  uint32_t field19 = 0;
  uint32_t field20 = 0;
  uint32_t transportKind = 0;
  uint32_t field22 = 0;
  uint32_t field23 = 0;
  uint32_t lastResultCode = 0;
  uint32_t field25 = 0;
  uint32_t field26 = 0;
  std::array<uint32_t, 7> field27to33{};
  uint32_t lossRateSum = 0;
  uint32_t serverDelaySum = 0;
  uint64_t enterStage = kEnterStageCreated;
  std::array<uint64_t, 3> field37to39{};
  uint32_t field40 = 0;
  uint32_t field41 = 0;
  // From the exit request (its wall-clock ms, 32 bits) to the exit completion.
  uint32_t exitCostMs = 0;
  bool exitRequested = false;
  uint32_t helloCount = 0;
  // Audio figures.
  std::array<uint32_t, 5> audioBasic{};
  // The room signalling's mean audio send loss, mean receive loss and mean hello round-trip
  // time, stored once at the session's close.
  std::array<uint32_t, 3> audioBasicSum{};
  int32_t audioSampleCount = 0;
  std::array<uint32_t, 7> audioQualityRate{};
  std::array<QualityHistogram, kQualityHistogramCount> histograms = FreshQualityHistograms();
};

// Where the collector finds the device facts and sends its report.
struct QualityStatisticsSources {
  IReportSender* sender;  // null: nothing is sent
  ISystemProbe& probe;
  CpuUsage& cpu;
  const IClock& clock;
  LogWriter& log;
};

class ZUNQualityStatistics final : public AVObject {
 public:
  // The process's collector (singleton slot 8). False once the pool is torn down.
  static bool GetInstance(AVScopePtr<ZUNQualityStatistics>* out,
                          SingletonPool& pool = GetSingletonPool());

  explicit ZUNQualityStatistics(const QualityStatisticsSources& sources);

  // The record under the collector's lock, for as long as the handle lives. Keep it short:
  // store the figures and let it go.
  class RecordHandle {
   public:
    QualityStatRecord* operator->() const { return record_; }
    QualityStatRecord& operator*() const { return *record_; }

   private:
    friend class ZUNQualityStatistics;
    RecordHandle(CKYBLock& lock, QualityStatRecord* record) : hold_(lock), record_(record) {}
    std::unique_lock<CKYBLock> hold_;
    QualityStatRecord* record_;
  };
  RecordHandle Record() { return RecordHandle(lock_, &record_); }

  // Builds and sends the report of the record as it stands. Nothing is cleared: a second
  // report of the same visit sends the record with what was added since.
  void Report(uint32_t app_id, std::string identifier);
  // A fresh record and running totals: a new visit begins.
  void Reset();
  // Running totals of the session's audio bitrates (values above 0 count); only logged.
  void AddAudioSample(int32_t send_value, int32_t recv_value);
  void AddVideoSample(int32_t send_value, int32_t recv_value, bool sub_stream);
  // Refreshes the device facts of the record.
  void SetDevInfo();

  // The visit's events whose figures follow rules of their own.
  // Entering starts: a fresh record with the identity of the visit.
  void RecordEnterStart(uint32_t app_id, const std::string& open_id);
  // Entering ended; a failure also ends the visit.
  void RecordEnterCompletion(bool entered);
  void RecordExitRequest();
  // The room has been left, with or without an error code.
  void RecordExitCompletion(bool with_error);

 private:
  ~ZUNQualityStatistics() override = default;

  void Fill(const QualityStatRecord& record, quality::report::AllReportContent& content) const;
  uint32_t NowSeconds() const;

  QualityStatisticsSources sources_;
  CKYBLock lock_;
  QualityStatRecord record_;
  TerminalInfo terminal_;  // only Report touches it
  uint64_t audio_send_total_ = 0;
  uint64_t audio_recv_total_ = 0;
  uint64_t audio_send_count_ = 0;
  uint64_t audio_recv_count_ = 0;
  uint64_t video_send_total_ = 0;
  uint64_t video_recv_total_ = 0;
  uint64_t video_count_ = 0;
  uint64_t sub_video_send_total_ = 0;
  uint64_t sub_video_recv_total_ = 0;
  uint64_t sub_video_count_ = 0;
};

}  // namespace nsvyra::av
