#include "voice_message/ptt_statistics.h"

#include <cstdlib>

#include "platform/log/log_writer.h"
#include "platform/message/field_table.h"
#include "platform/pack/byte_order.h"
#include "platform/sysinfo/terminal_info.h"
#include "platform/sysinfo/version.h"
#include "services/gateway/im_channel.h"

namespace nsvyra::av::quality::report {
namespace {

constexpr auto kHeadFields = FieldTable({Field<&Head::report_type>(1, kEnum)});

}  // namespace

std::span<const FieldTableRow> Head::GetFieldTable() const { return kHeadFields; }

namespace vyraptt {
namespace {

constexpr auto kTaskFields = FieldTable({
    Field<&PttTask::type>(1, kUInt32),
    Field<&PttTask::result>(2, kUInt32),
    Field<&PttTask::token_cost>(3, kUInt32),
    Field<&PttTask::time>(4, kUInt32),
    Field<&PttTask::file_id>(5, kBytes),
    Field<&PttTask::file_size>(6, kUInt32),
    Field<&PttTask::duration>(7, kUInt32),
    Field<&PttTask::reserved8>(8, kInt32),
    Field<&PttTask::storage_cost>(9, kBytes),
    Field<&PttTask::reserved10>(10, kBytes),
    Field<&PttTask::reserved11>(11, kBytes),
});

constexpr auto kReportFields = FieldTable({
    Field<&VYRAPTTReport::app_id>(1, kBytes),
    Field<&VYRAPTTReport::os_name>(2, kBytes),
    Field<&VYRAPTTReport::device>(3, kBytes),
    Field<&VYRAPTTReport::open_id>(4, kBytes),
    Field<&VYRAPTTReport::sdk_version>(5, kBytes),
    Field<&VYRAPTTReport::reserved6>(6, kBytes),
    Field<&VYRAPTTReport::reserved7>(7, kInt32),
    Repeated<&VYRAPTTReport::tasks>(8, kMessage),
});

}  // namespace

std::span<const FieldTableRow> PttTask::GetFieldTable() const { return kTaskFields; }
std::span<const FieldTableRow> VYRAPTTReport::GetFieldTable() const { return kReportFields; }

}  // namespace vyraptt
}  // namespace nsvyra::av::quality::report

namespace {

constexpr const char* kLogTag = "PTT";
constexpr uint8_t kPacketOpen = 0x28;
constexpr uint8_t kPacketClose = 0x29;

#define STATS_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

class ImChannelReports final : public IPttReportChannel {
 public:
  bool SendPttReport(uint32_t appId, const std::string& openId, const CBIBuffer& packet) override {
    AVScopePtr<nsvyra::av::IMChannel> channel;
    if (!nsvyra::av::IMChannel::GetInstance(&channel) || !channel) return false;
    STATS_LOG(2, "ptt report upload loading");
    channel->SendPttReport(appId, openId, &packet, nullptr);
    return true;
  }
};

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Marks every field present, as every report carries them all.
template <class Message>
void MarkAll(Message& message) {
  for (const FieldTableRow& row : message.GetFieldTable()) {
    if (!(row.type & kRepeatedFlag)) message.SetHasBit(row.number);
  }
}

}  // namespace

CBIBuffer BuildPttReportPacket(const std::string& head, const std::string& report) {
  CBIBuffer packet;
  uint8_t* at = packet.Resize(static_cast<uint32_t>(head.size() + report.size() + 10));
  if (!at) return packet;
  at[0] = kPacketOpen;
  PutU32(at + 1, static_cast<uint32_t>(head.size()));
  PutU32(at + 5, static_cast<uint32_t>(report.size()));
  std::copy(head.begin(), head.end(), at + 9);
  std::copy(report.begin(), report.end(), at + 9 + head.size());
  at[9 + head.size() + report.size()] = kPacketClose;
  return packet;
}

namespace nsvyra::av {

AVPTTDataProxy& AVPTTDataProxy::GetInstance() {
  static ImChannelReports* channel = new ImChannelReports;
  // Never freed: results arrive on worker threads while the process ends.
  static AVPTTDataProxy* proxy = new AVPTTDataProxy(channel, SystemClock(), nullptr);
  return *proxy;
}

AVPTTDataProxy::AVPTTDataProxy(IPttReportChannel* channel, IClock& clock, CKYBTaskBase* task)
    : CKYBTimer(/*locked=*/true), channel_(channel), clock_(clock), task_(task) {
  if (!task_) {
    share_ = std::make_unique<CKYBTaskShared>();
    task_ = share_->get();
  }
  if (task_) SetTask(task_);
  TerminalInfo terminal;
  terminal.Fill();
  report_.os_name = terminal.os_product_name;
  report_.device = kTerminalDeviceName;
  report_.sdk_version = GetSDKVersionString();
  MarkAll(report_);
}

AVPTTDataProxy::~AVPTTDataProxy() { KillTimer(kAllTimers); }

void AVPTTDataProxy::AsyInit(const std::string& appId, const std::string& openId) {
  ScopedLock hold(lock_);
  report_.app_id = appId;
  report_.open_id = openId;
  STATS_LOG(2, "AVPTTDataProxy Init");
  SetTimer(kPttReportPeriodMs, kPttReportTimerId, false);
}

void AVPTTDataProxy::AsyUnInit() {
  ScopedLock hold(lock_);
  STATS_LOG(2, "AVPTTDataProxy UnInit");
  KillTimer(kPttReportTimerId);
  CheckUploadLocked(true);
}

void AVPTTDataProxy::AddTask(const PttTaskRecord& record) {
  ScopedLock hold(lock_);
  quality::report::vyraptt::PttTask* task = report_.tasks.Add();
  task->type = record.type;
  task->result = static_cast<uint32_t>(record.code);
  task->token_cost = record.tokenCostMs;
  task->time = static_cast<uint32_t>(clock_.WallMs() / 1000);
  task->file_id = record.fileId;
  task->file_size = record.fileSize;
  task->duration = record.durationMs;
  task->storage_cost = std::to_string(record.storageCostMs);
  MarkAll(*task);
  CheckUploadLocked(false);
}

void AVPTTDataProxy::OnTimer(uint32_t timerId) {
  STATS_LOG(3, "ptt OnTimer %u", timerId);
  ScopedLock hold(lock_);
  CheckUploadLocked(true);
}

size_t AVPTTDataProxy::QueuedForTest() {
  ScopedLock hold(lock_);
  return static_cast<size_t>(report_.tasks.size());
}

void AVPTTDataProxy::CheckUploadLocked(bool force) {
  const size_t queued = static_cast<size_t>(report_.tasks.size());
  if (!force && queued < kPttReportBatch) return;
  if (queued == 0) {
    STATS_LOG(3, "no msg_ptttasks need report");
    return;
  }
  STATS_LOG(3, "ptt report upload prepare");
  quality::report::Head head;
  head.report_type = kPttReportHeadType;
  MarkAll(head);
  std::string headBytes;
  std::string reportBytes;
  STATS_LOG(3, "ptt report upload start");
  if (!head.SerializeToString(&headBytes) || !report_.SerializeToString(&reportBytes)) return;
  STATS_LOG(3, "ptt report upload check");
  const uint32_t appId = static_cast<uint32_t>(std::strtoul(report_.app_id.c_str(), nullptr, 10));
  if (!channel_ || !channel_->SendPttReport(appId, report_.open_id,
                                            BuildPttReportPacket(headBytes, reportBytes))) {
    return;
  }
  report_.tasks.Clear();
}

}  // namespace nsvyra::av
