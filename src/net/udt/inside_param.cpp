#include "net/udt/inside_param.h"

#include <cstdlib>

#include "net/udt/out_value.h"
#include "net/udt/rate_counter.h"
#include "net/udt/receive/udt_recv_interface.h"
#include "net/udt/send/rtt_estimator.h"
#include "net/udt/udt_log.h"
#include "platform/log/log_writer.h"

namespace {
constexpr char kUdtLogTag[] = "UDTInsideParam";
constexpr char kUdtLogSource[] = "UDTInsideParam";

size_t Slot(UdtSpeed speed) { return static_cast<size_t>(speed); }

#define APP_LOG(...)                                                                              \
  LogWriter::GetInstance()->Log(kLogLevelDebug, kUdtLogTag, kUdtLogSource, __LINE__, __func__, 0, \
                                __VA_ARGS__)
}  // namespace

CUDTInsideParam& CUDTInsideParam::GetInstance() {
  static CUDTInsideParam instance;
  return instance;
}

CUDTInsideParam::CUDTInsideParam() { UDT_LOG(1, "CUDTInsideParam Constructor"); }

CUDTInsideParam::~CUDTInsideParam() { UDT_LOG(1, "CUDTInsideParam Destructor"); }

void CUDTInsideParam::SetSkipInfoTable(const UDTSkipEntry* entries, uint32_t count, uint8_t mic) {
  if (!entries || count == 0) return;
  {
    VLockGuard hold(lock_);
    std::vector<UDTSkipEntry>& table = mic ? skip_mic_ : skip_other_;
    table.assign(entries, entries + count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    UDT_LOG(3, "UDTSkipTable DataLen:%ums,LeftFrm:%u,TotalFrm:%u, bMic:%d", entries[i].data_len_ms,
            entries[i].frames_left, entries[i].total_frames, mic);
  }
}

bool CUDTInsideParam::FindSkipEntryBelow(bool mic, uint32_t span_ms, UDTSkipEntry* found) {
  VLockGuard hold(lock_);
  const std::vector<UDTSkipEntry>& table = mic ? skip_mic_ : skip_other_;
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (it->data_len_ms < span_ms) {
      if (found) *found = *it;
      return true;
    }
  }
  return false;
}

void CUDTInsideParam::ReadSpeed(UdtSpeed slot, uint32_t* kbps, uint32_t* pps, int log_level,
                                const char* what) {
  uint32_t bits = 0;
  uint32_t packets = 0;
  const void* address = nullptr;
  {
    VLockGuard hold(lock_);
    if (UDTRateCounter* counter = counters_[Slot(slot)]) {
      // The bit rate closes the window, so the packet rate is read first.
      packets = counter->GetPacketRate();
      bits = counter->GetBitRate();
      address = counter;
    }
  }
  UdtPut(kbps, bits);
  UdtPut(pps, packets);
  if (what) UDT_LOG(log_level, "%s:%u,Packet:%u,Speed:%p", what, bits, packets, address);
}

void CUDTInsideParam::GetTotalSendSpeed(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kTotalSend, kbps, pps, 1, "GetTotalSendSpeed");
}
void CUDTInsideParam::GetTotalSendSpeed2(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kTotalSendNewData, kbps, pps, 0, nullptr);
}
void CUDTInsideParam::GetTotalAudioSendSpeed(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kAudioSend, kbps, pps, 3, "GetTotalAudioSendSpeed");
}
void CUDTInsideParam::GetTotalAudioSendSpeed2(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kAudioSend2, kbps, pps, 0, nullptr);
}
void CUDTInsideParam::GetTotalVideoSendSpeed(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kVideoSend, kbps, pps, 3, "GetTotalVideoSendSpeed");
}
void CUDTInsideParam::GetTotalVideoSendSpeed2(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kVideoSend2, kbps, pps, 0, nullptr);
}
void CUDTInsideParam::GetTotalRecvSpeed(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kTotalRecv, kbps, pps, 1, "GetTotalRecvSpeed");
}
void CUDTInsideParam::GetTotalRecvSpeed2(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kTotalRecv2, kbps, pps, 0, nullptr);
}
void CUDTInsideParam::GetTotalAudioRecvSpeed(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kAudioRecv, kbps, pps, 3, "GetTotalAudioRecvSpeed");
}
void CUDTInsideParam::GetTotalAudioRecvSpeed2(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kAudioRecv2, kbps, pps, 0, nullptr);
}
void CUDTInsideParam::GetTotalVideoRecvSpeed(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kVideoRecv, kbps, pps, 3, "GetTotalVideoRecvSpeed");
}
void CUDTInsideParam::GetTotalVideoRecvSpeed2(uint32_t* kbps, uint32_t* pps) {
  ReadSpeed(UdtSpeed::kVideoRecv2, kbps, pps, 0, nullptr);
}

uint32_t CUDTInsideParam::GetRTT() {
  VLockGuard hold(lock_);
  return rtt_ ? rtt_->EffectiveRTT() : 0;
}

bool CUDTInsideParam::GetUDTModeFlag() {
  VLockGuard hold(lock_);
  return (udt_mode_ & kUdtModeSpeed) != 0 || ((udt_mode_ & kUdtModeMic) != 0 && !loss_seen_);
}

void CUDTInsideParam::ClearUDTMode() {
  VLockGuard hold(lock_);
  udt_mode_ = 0;
  loss_seen_ = false;
}

void CUDTInsideParam::SetUDTMode(uint32_t mode) {
  {
    VLockGuard hold(lock_);
    udt_mode_ = mode;
  }
  UDT_LOG(3, "SetUDTMode UDTMode:%lu", static_cast<unsigned long>(mode));
}

uint32_t CUDTInsideParam::udt_mode() {
  VLockGuard hold(lock_);
  return udt_mode_;
}

void CUDTInsideParam::SetLossSeen() {
  VLockGuard hold(lock_);
  loss_seen_ = true;
}

void CUDTInsideParam::SetSyncDiff(uint64_t short_id, int32_t main, int32_t min, int32_t sub) {
  VLockGuard hold(lock_);
  if (!receiver_) return;
  receiver_->SetSyncDiff(short_id, main, min, sub);
  if (main != 0 || min != 0 || sub != 0) {
    UDT_LOG(2, "SetSyncDiff ShortId:%llu MainDiff:%d MinDiff:%d SubDiff:%d",
            static_cast<unsigned long long>(short_id), main, min, sub);
  }
}

void CUDTInsideParam::PauseSyncAdjust(uint64_t short_id) {
  VLockGuard hold(lock_);
  if (receiver_) receiver_->PauseSyncAdjust(short_id);
}

void CUDTInsideParam::RegisterCounter(UdtSpeed slot, UDTRateCounter* counter) {
  VLockGuard hold(lock_);
  counters_[Slot(slot)] = counter;
}

void CUDTInsideParam::UnregisterCounter(UdtSpeed slot, const UDTRateCounter* counter) {
  VLockGuard hold(lock_);
  if (counters_[Slot(slot)] == counter) counters_[Slot(slot)] = nullptr;
}

void CUDTInsideParam::RegisterRTT(CZUNRTT* rtt) {
  VLockGuard hold(lock_);
  rtt_ = rtt;
}

void CUDTInsideParam::UnregisterRTT(const CZUNRTT* rtt) {
  VLockGuard hold(lock_);
  if (rtt_ == rtt) rtt_ = nullptr;
}

void CUDTInsideParam::RegisterReceiver(IUDTRecv* receiver) {
  VLockGuard hold(lock_);
  receiver_ = receiver;
}

void CUDTInsideParam::UnregisterReceiver(const IUDTRecv* receiver) {
  VLockGuard hold(lock_);
  if (receiver_ == receiver) receiver_ = nullptr;
}

IUDTParamCallback* CUDTInsideParam::callback() {
  VLockGuard hold(lock_);
  return callback_;
}

void CUDTInsideParam::LinkCallback(IUDTParamCallback* callback) {
  VLockGuard hold(lock_);
  callback_ = callback;
}

CZUNInsideParam& CZUNInsideParam::GetInstance() {
  static CZUNInsideParam instance(CUDTInsideParam::GetInstance(), SystemClock());
  return instance;
}

CZUNInsideParam::CZUNInsideParam(CUDTInsideParam& registry, const IClock& clock)
    : registry_(registry), clock_(clock) {
  registry_.LinkCallback(this);
}

CZUNInsideParam::~CZUNInsideParam() {
  if (registry_.callback() == this) registry_.LinkCallback(nullptr);
}

void CZUNInsideParam::AddDataLen(uint32_t ms) {
  VLockGuard hold(lock_);
  data_len_sum_ += ms;
  ++data_len_count_;
}

void CZUNInsideParam::TakeDataLen(uint32_t* sum, uint32_t* count) {
  VLockGuard hold(lock_);
  UdtPut(sum, data_len_sum_);
  UdtPut(count, data_len_count_);
  data_len_sum_ = 0;
  data_len_count_ = 0;
}

void CZUNInsideParam::OnSetLostRateBeforeArq(uint32_t loss, uint32_t total, uint32_t real,
                                             uint32_t resend) {
  LossFigures sums;
  uint32_t count;
  {
    VLockGuard hold(lock_);
    accumulated_.loss += loss;
    accumulated_.total += total;
    accumulated_.real += real;
    accumulated_.resend += resend;
    ++sample_count_;
    sums = accumulated_;
    count = sample_count_;
  }
  APP_LOG(
      "acc_cnt %2d, acc_loss %d acc_t %d acc_r %d acc_resend %d, cur_loss %d cur_t %d cur_r %d "
      "cur_resend %d",
      count, sums.loss, sums.total, sums.real, sums.resend, loss, total, real, resend);
}

void CZUNInsideParam::SetCwnd(uint32_t cwnd) {
  VLockGuard hold(lock_);
  cwnd_ = cwnd;
}

uint32_t CZUNInsideParam::cwnd() {
  VLockGuard hold(lock_);
  return cwnd_;
}

bool CZUNInsideParam::GetUDTModeFlag() { return registry_.GetUDTModeFlag(); }

void CZUNInsideParam::SetSyncDiff(uint64_t short_id, int32_t main, int32_t min, int32_t sub) {
  registry_.SetSyncDiff(short_id, main, min, sub);
}

void CZUNInsideParam::PauseSyncAdjust(uint64_t short_id) { registry_.PauseSyncAdjust(short_id); }

uint32_t CZUNInsideParam::GetLostRateBeforeArq(uint32_t* total, uint32_t* real, uint32_t* resend) {
  const uint64_t now = clock_.NowMs();
  LossFigures result;
  {
    VLockGuard hold(lock_);
    const uint64_t since = now - last_average_ms_;
    if (sample_count_ != 0 && now > last_average_ms_ && since >= kAveragingPeriodMs) {
      averages_.loss = accumulated_.loss / sample_count_;
      averages_.total = accumulated_.total / sample_count_;
      averages_.real = accumulated_.real / sample_count_;
      averages_.resend = accumulated_.resend / sample_count_;
      APP_LOG(
          "time_diff %llu, cnt %2d, avg loss %d total %d real %d resend %d, acc loss %d total %d "
          "real %d resend %d",
          static_cast<unsigned long long>(since), sample_count_, averages_.loss, averages_.total,
          averages_.real, averages_.resend, accumulated_.loss, accumulated_.total,
          accumulated_.real, accumulated_.resend);
      accumulated_ = {};
      sample_count_ = 0;
      last_average_ms_ = now;
    } else {
      APP_LOG("time is short, cnt %2d, time_diff %llu, now %llu last %llu", sample_count_,
              static_cast<unsigned long long>(since), static_cast<unsigned long long>(now),
              static_cast<unsigned long long>(last_average_ms_));
    }
    result = averages_;
  }
  UdtPut(total, result.total);
  UdtPut(real, result.real);
  UdtPut(resend, result.resend);
  APP_LOG("return loss %d total %d real %d resend %d", result.loss, result.total, result.real,
          result.resend);
  return result.loss;
}
