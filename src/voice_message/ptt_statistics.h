// The statistics of voice messages: one task record for each finished upload, download,
// speech to text and streaming recognition, sent in batches as a voice-message report through
// the IM channel. A batch leaves when 10 records are queued, every 5 minutes while at least one
// is, and when the voice messages stop.
//
// Report packet: '(' , the head's length and the report's length (u32 big-endian each), the
// serialised head (report type 4), the serialised report, ')'.
//
// Thread-safe: records arrive on worker threads, the host's thread and the task thread; one
// lock serialises them and covers the send (which returns at once).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/message/repeated_field.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/pack/byte_buffer.h"
#include "platform/task/task_manager.h"
#include "platform/task/timer.h"
#include "services/reports/report_message.h"

namespace nsvyra::av::quality::report {

struct Head final : ReportMessage<Head> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.Head";
  std::span<const FieldTableRow> GetFieldTable() const override;
  int32_t report_type = 0;
};

namespace vyraptt {

struct PttTask final : ReportMessage<PttTask> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.vyraptt.PttTask";
  std::span<const FieldTableRow> GetFieldTable() const override;
  uint32_t type = 0;
  uint32_t result = 0;
  uint32_t token_cost = 0;
  uint32_t time = 0;
  std::string file_id;
  uint32_t file_size = 0;
  uint32_t duration = 0;
  int32_t reserved8 = 0;
  std::string storage_cost;
  std::string reserved10;
  std::string reserved11;
};

struct VYRAPTTReport final : ReportMessage<VYRAPTTReport> {
  static constexpr std::string_view kTypeName = "nsvyra.av.quality.report.vyraptt.VYRAPTTReport";
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string app_id;
  std::string os_name;
  std::string device;
  std::string open_id;
  std::string sdk_version;
  std::string reserved6;
  int32_t reserved7 = 0;
  RepeatedPtrField<PttTask> tasks;
};

}  // namespace vyraptt
}  // namespace nsvyra::av::quality::report

inline constexpr int32_t kPttReportHeadType = 4;
inline constexpr size_t kPttReportBatch = 10;
inline constexpr uint32_t kPttReportTimerId = 1024;
inline constexpr uint32_t kPttReportPeriodMs = 300000;

// The kinds of task records.
inline constexpr uint32_t kPttTaskUpload = 1;
inline constexpr uint32_t kPttTaskDownload = 2;
inline constexpr uint32_t kPttTaskSpeechToText = 3;
inline constexpr uint32_t kPttTaskStreaming = 4;

struct PttTaskRecord {
  uint32_t type = 0;
  int32_t code = 0;
  uint32_t tokenCostMs = 0;
  std::string fileId;
  uint32_t fileSize = 0;
  uint32_t durationMs = 0;
  uint32_t storageCostMs = 0;
};

// Where a report packet goes: the IM channel's voice-message report by default.
class IPttReportChannel {
 public:
  // False when the channel cannot be had (the records then stay queued).
  virtual bool SendPttReport(uint32_t appId, const std::string& openId,
                             const CBIBuffer& packet) = 0;

 protected:
  ~IPttReportChannel() = default;
};

// The packet around a serialised head and report.
CBIBuffer BuildPttReportPacket(const std::string& head, const std::string& report);

namespace nsvyra::av {

class AVPTTDataProxy final : public CKYBTimer {
 public:
  // The process's statistics, over the IM channel and the task thread "sdk_task_default".
  static AVPTTDataProxy& GetInstance();
  // Statistics of their own (tests): no task thread means no timer; OnTimer is called directly.
  AVPTTDataProxy(IPttReportChannel* channel, IClock& clock, CKYBTaskBase* task);
  ~AVPTTDataProxy() override;

  // The identity of the reports, and the 5-minute timer armed.
  void AsyInit(const std::string& appId, const std::string& openId);
  // The timer killed and whatever is queued sent.
  void AsyUnInit();
  void AddTask(const PttTaskRecord& record);
  void OnTimer(uint32_t timerId) override;

  size_t QueuedForTest();

 private:
  void CheckUploadLocked(bool force);

  IPttReportChannel* channel_;
  IClock& clock_;
  std::unique_ptr<CKYBTaskShared> share_;
  CKYBTaskBase* task_;
  CKYBLock lock_;
  quality::report::vyraptt::VYRAPTTReport report_;  // under lock_
};

}  // namespace nsvyra::av
