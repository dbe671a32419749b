/*
 * Queues outgoing packets by sequence number and carries them through first send, resends and
 * removal, while a parallel map of send records feeds the loss rate. UDTSaveRawData fills both
 * maps; CheckSendData releases unsent packets as the controller allows, and both it and
 * OnCheckResend pass sent ones to CheckSentPacket for resend or expiry. UDTRecvACK removes a
 * packet, feeds its round trip to the estimator and recomputes the resend time that later passes
 * use. A record stays after its packet has gone, until InternalUDTCalcSendLoss counts it or Stop
 * clears it.
 */
#include "net/udt/send/udt_send.h"

#include <algorithm>
#include <vector>

#include "net/udt/inside_param.h"
#include "net/udt/out_value.h"
#include "net/udt/udt_log.h"
#include "platform/os/thread.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNUdtSend";
constexpr char kUdtLogSource[] = "ZUNUDTSend";

constexpr uint16_t kMinQueuePeriodMs = 2000;
constexpr uint16_t kMinResendMinMs = 50;
constexpr uint16_t kMinResendMaxMs = 2000;
constexpr uint16_t kDefaultMaxResendCnt = 5;
constexpr uint16_t kDefaultTimerResendCnt = 10;
constexpr uint16_t kDefaultCalcSendLossMs = 2000;
// The period test is "below 1001", so a packet exactly 1000 ms after the start still belongs to
// the open period.
constexpr uint32_t kWindowSecondMs = 1001;
constexpr uint32_t kLossScale = 10000;
constexpr uint32_t kLossFlag = 100;
constexpr uint32_t kLostRealResendCount = 7;
// Equals -1 cast to uint32_t, so CheckSendData answers the same value for an empty candidate list
// as for a refused pass or a spent video budget.
constexpr uint32_t kNoVerdict = 0xFFFFFFFF;

// Treats zero as "not supplied", so it does not suit a field in which 0 is a real setting.
uint16_t OrDefault(uint16_t value, uint16_t fallback) { return value != 0 ? value : fallback; }

bool IsAudio(const tagUDTSendPacket& p) { return p.sub_type == kUdtSubTypeAudio; }
}  // namespace

CZUNUdtSend::CZUNUdtSend(IUDTSendEventCallBack* events, UdtClock clock, CUDTInsideParam* registry)
    : events_(events),
      clock_(clock),
      registry_(registry ? *registry : CUDTInsideParam::GetInstance()) {
  set_timer_owner(events);
  // The controller gets raw pointers to this object and to rtt_. The class declares rtt_ before
  // congestion_, so the estimator is destroyed after the controller that uses it.
  congestion_ = std::make_unique<CZUNCongestion>(this, &rtt_, events, registry_, clock_);
}

CZUNUdtSend::~CZUNUdtSend() {
  KillTimer(kUdtAllTimers);
  FreeCounters();
  registry_.UnregisterRTT(&rtt_);
}

// A repeated call skips the timer and the controller but still runs CreateCounters, which builds
// only what is missing and registers everything again.
bool CZUNUdtSend::Start() {
  UDT_LOG(1, "CZUNUdtSend:Start() m_bStart: %d, ver %d, platform %d", started_ ? 1 : 0, kVersion,
          kPlatform);
  if (!started_) {
    KillTimer(kCheckPacketTimerId);
    SetTimer(kCheckPacketTimerMs, kCheckPacketTimerId);
    congestion_->Start();
    VLockGuard hold(send_lock_);
    // Starts the first loss period here; with the initial 0, the first CheckSendDataAndLoss could
    // find the period already over.
    last_loss_calc_ = clock_.Now();
  }
  CreateCounters();
  started_ = true;
  return true;
}

// Creation runs under the send lock because the sending paths test these pointers there.
// Registration comes after the lock is released, and existing counters keep their contents.
void CZUNUdtSend::CreateCounters() {
  {
    VLockGuard hold(send_lock_);
    for (auto* counter : {&total_counter_, &new_data_counter_, &audio_counter_, &video_counter_}) {
      if (!*counter) {
        *counter = std::make_unique<UDTRateCounter>(UDTRateCounter::kFullWeight, clock_);
      }
    }
  }
  registry_.RegisterCounter(UdtSpeed::kTotalSend, total_counter_.get());
  registry_.RegisterCounter(UdtSpeed::kTotalSendNewData, new_data_counter_.get());
  registry_.RegisterCounter(UdtSpeed::kAudioSend, audio_counter_.get());
  registry_.RegisterCounter(UdtSpeed::kVideoSend, video_counter_.get());
  registry_.RegisterRTT(&rtt_);
}

void CZUNUdtSend::FreeCounters() {
  // Withdrawn from the registry first, so no reader is inside one when it goes.
  registry_.UnregisterCounter(UdtSpeed::kTotalSend, total_counter_.get());
  registry_.UnregisterCounter(UdtSpeed::kTotalSendNewData, new_data_counter_.get());
  registry_.UnregisterCounter(UdtSpeed::kAudioSend, audio_counter_.get());
  registry_.UnregisterCounter(UdtSpeed::kVideoSend, video_counter_.get());
  registry_.UnregisterRTT(&rtt_);
  // The sending paths use the counters under this lock, so a pass in progress finishes with live
  // counters and a later one finds null and skips the counting.
  VLockGuard hold(send_lock_);
  total_counter_.reset();
  new_data_counter_.reset();
  audio_counter_.reset();
  video_counter_.reset();
}

// Works in two locked stages, with the timers killed and the counters withdrawn between them. Only
// the parameters copied from `start` go back to their initial values; others, such as wUdtMode and
// wCalcSendLossTime, stay as last set.
void CZUNUdtSend::Stop() {
  UDT_LOG(1, "ZUNUDTSend::Stop... ver %d, platform %d", kVersion, kPlatform);
  congestion_->Stop();
  {
    VLockGuard hold(send_lock_);
    const UDTSendParams start;
    params_.wQueuePeriod = start.wQueuePeriod;
    params_.wResendMin = start.wResendMin;
    params_.wResendMax = start.wResendMax;
    params_.wRTTDelta = start.wRTTDelta;
    params_.wMaxResendCnt = start.wMaxResendCnt;
    params_.wRTTFactor = start.wRTTFactor;
    params_.wQueueLimit = start.wQueueLimit;
    // A fresh sender begins with 1100 ms, while a stopped one holds 200 ms until the next RTT
    // sample recomputes it.
    resend_time_ = kStoppedResendTimeMs;
    queued_span_ = 0;
    has_data_ = false;
  }
  KillTimer(kCheckPacketTimerId);
  KillTimer(kUnusedTimerId);
  FreeCounters();
  VLockGuard hold(send_lock_);
  queue_.clear();
  records_.clear();
}

// A sequence number that is already present is overwritten in both maps, so its send times and
// resend counts start over.
bool CZUNUdtSend::UDTSaveRawData(IUDTRawData* frame, uint32_t length, uint32_t sequence,
                                 uint8_t sub_type) {
  if (!frame) return false;
  UDT_LOG(4, "UDTSaveRawData Seq:%u,SubType:%d,Size:%u,ThreadID:%u", sequence, sub_type, length,
          kybthread_id());
  // Read once, so that the frame handling and the return value agree even if the switch changes
  // during the call. Otherwise the packet could go out twice or not at all.
  const bool congestion_on = congestion_enabled_.load(std::memory_order_relaxed) != 0;
  VLockGuard hold(send_lock_);
  const uint32_t now = clock_.Now();
  auto packet = MakeRef<tagUDTSendPacket>();
  packet->sequence = sequence;
  packet->sub_type = sub_type;
  packet->enqueue_time = now;
  if (congestion_on) {
    packet->frame = AVScopePtr<IUDTRawData>::Retain(frame);
  } else {
    // The room network sends this frame itself.
    packet->sent = true;
    // Marked as sent, the packet can give an RTT sample and expire. It holds no frame, so the
    // resend branch of CheckSentPacket passes it over. Transmit is not involved either, so the
    // total is counted here.
    packet->first_send_time = now;
    packet->last_send_time = now;
    if (total_counter_) total_counter_->Add(length);
    CountKind(*packet, length);
  }
  SendRecord record;
  record.sent = packet->sent;
  record.send_time = packet->first_send_time;
  queue_[sequence] = std::move(packet);
  // The first packet opens the queue measurement in OnTimer, which returns early until then.
  if (!has_data_) {
    has_data_ = true;
    congestion_->set_has_data();
  }
  if (sub_type != kUdtSubTypeAudio) {
    CountVideoForWindowLimit(now);
    congestion_->CheckRunning();
  }
  records_[sequence] = record;
  return !congestion_on;
}

// Counts video packets over periods of about a second and reports each count to the controller.
// The packet that closes a period is counted in it: with packets at 0, 500 and 1001 ms, the third
// reports 3 and the count restarts at 0. Only a video packet can close a period, so a pause
// stretches it.
void CZUNUdtSend::CountVideoForWindowLimit(uint32_t now) {
  ++video_in_second_;
  if (second_open_ && UdtElapsed(now, second_start_) < kWindowSecondMs) return;
  if (second_open_) {
    congestion_->ChangeCwndLimit(video_in_second_);
    video_in_second_ = 0;
  }
  second_open_ = true;
  second_start_ = now;
}

// Every sub type other than audio counts as video.
void CZUNUdtSend::CountKind(const tagUDTSendPacket& packet, uint32_t bytes) {
  UDTRateCounter* counter = IsAudio(packet) ? audio_counter_.get() : video_counter_.get();
  if (counter) counter->Add(bytes);
}

// Clamps RTO plus delta to the configured bounds. With the initial parameters, an RTO of 300 gives
// 450 ms, and 1950 gives 2100, cut to 2000. The upper bound is applied last, so it wins if the two
// bounds cross.
void CZUNUdtSend::RecomputeResendTime() {
  const uint32_t rto = rtt_.RTO();
  resend_time_ = std::min<uint32_t>(std::max<uint32_t>(rto + params_.wRTTDelta, params_.wResendMin),
                                    params_.wResendMax);
}

bool CZUNUdtSend::UDTRecvACK(const uint32_t* sequences, uint32_t count) {
  if (!sequences || count == 0) return false;
  const uint32_t now = clock_.Now();
  uint32_t samples = 0;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t sequence = sequences[i];
    // Taken anew for each sequence number, so other threads can get in between the items of a long
    // acknowledgement.
    VLockGuard hold(send_lock_);
    auto it = queue_.find(sequence);
    if (it != queue_.end()) {
      const tagUDTSendPacket& p = *it->second;
      // An acknowledgement does not tell which copy of a resent packet it answers, so such a
      // packet is measured only when the last sample is more than 1000 ms old.
      const bool recent_sample = now - last_rtt_sample_ <= kResentSampleGapMs;
      if (p.sent && !(p.resent && recent_sample)) {
        ++samples;
        largest = std::max(largest, UdtElapsed(now, p.first_send_time));
      }
      congestion_->RecvAck_Congestion(sequence, p.sub_type, p.first_send_time);
      queue_.erase(it);
    }
    // The record may still exist after the packet has expired from the queue; a late
    // acknowledgement then still keeps it out of the losses.
    auto record = records_.find(sequence);
    if (record != records_.end()) record->second.acknowledged = true;
  }
  {
    VLockGuard hold(send_lock_);
    if (samples > 0) {
      // One acknowledgement gives at most one sample, the slowest of its packets, so the resend
      // time follows the worst case.
      rtt_.AddRTT(largest);
      last_rtt_sample_ = now;
      RecomputeResendTime();
      UDT_LOG(3, "uRTTCount %d, RTO [%u], ResendTime [%u], wRTTDelta[%u]", samples, rtt_.RTO(),
              resend_time_, params_.wRTTDelta);
    }
    // Cannot follow the branch above in the same call, as that one has just set last_rtt_sample_
    // to `now`. With an effective RTT of 300 ms, the sample added is 500.
    if (now - last_rtt_sample_ > kSyntheticSampleAfterMs) {
      // Acknowledgements keep coming but none measures the path: assume it got slower.
      rtt_.AddRTT(rtt_.EffectiveRTT() + kSyntheticSampleExtraMs);
      last_rtt_sample_ = now;
      RecomputeResendTime();
      UDT_LOG(3, "RTO [%u],ResendTime [%u],wRTTDelta[%u]", rtt_.RTO(), resend_time_,
              params_.wRTTDelta);
    }
  }
  congestion_->CheckLostRate_AfterACK();
  return true;
}

// Corrects the received values, stores them and passes them on. The current resend_time_ is left
// alone; new bounds and delta apply from the next RTT sample.
void CZUNUdtSend::UDTSetSendParams(const UDTSendParams& p) {
  UDTSendParams stored;
  {
    VLockGuard hold(send_lock_);
    params_ = p;
    // In this mode any non-zero value is accepted, otherwise the minimum is enforced: a wResendMin
    // of 20 stays 20 here but becomes 50 in the other branch. A wMaxResendCnt of 0 stays 0 here,
    // which turns resending off, and becomes 5 there.
    if (p.wUdtMode & kUdtModeSpeed) {
      params_.wQueuePeriod = OrDefault(p.wQueuePeriod, kMinQueuePeriodMs);
      params_.wResendMin = OrDefault(p.wResendMin, kMinResendMinMs);
      params_.wResendMax = OrDefault(p.wResendMax, kMinResendMaxMs);
      params_.wMaxResendCnt = p.wMaxResendCnt;
    } else {
      params_.wQueuePeriod = std::max(p.wQueuePeriod, kMinQueuePeriodMs);
      params_.wResendMin = std::max(p.wResendMin, kMinResendMinMs);
      params_.wResendMax = std::max(p.wResendMax, kMinResendMaxMs);
      params_.wMaxResendCnt = OrDefault(p.wMaxResendCnt, kDefaultMaxResendCnt);
    }
    params_.wRTTDelta = p.wRTTDelta;
    // The received factor is ignored; the estimator gets 2 in both modes.
    params_.wRTTFactor = kForcedRttFactor;
    params_.wTimerResendCnt = OrDefault(p.wTimerResendCnt, kDefaultTimerResendCnt);
    params_.wCalcSendLossTime = OrDefault(p.wCalcSendLossTime, kDefaultCalcSendLossMs);
    // The copy lets the logging and the calls into other objects run without the send lock.
    stored = params_;
  }
  UDT_LOG(2,
          "UDT send, wQueuePeriod[%u] wResendMin[%u] wResendMax[%u] wRTTDelta[%u] "
          "wMaxResendCnt[%u] wTimerResendCnt[%u] wCalcSendLossTime[%u] UdtMode %d Congestion %d "
          "CwndLossRate %d CwndLossRateAfterUDT %d CWndDownFactor %d",
          stored.wQueuePeriod, stored.wResendMin, stored.wResendMax, stored.wRTTDelta,
          stored.wMaxResendCnt, stored.wTimerResendCnt, stored.wCalcSendLossTime, p.wUdtMode,
          p.bCongestion, p.wCwndLossRate, p.wCwndLossRateAfterUDT, p.wCWndDownFactor);
  rtt_.set_deviation_factor(stored.wRTTFactor);
  UDTEnableCongestion(stored.bCongestion);
  congestion_->SetParams(stored);
  registry_.SetUDTMode(stored.wUdtMode);
}

void CZUNUdtSend::SetHelloRTT(uint32_t ms) { rtt_.SetHelloRTT(ms); }

// Reports the last finished calculation; the single lock makes the four values belong together.
void CZUNUdtSend::GetSendLossInfo(uint32_t* loss_rate, uint32_t* counted, uint32_t* acknowledged,
                                  uint32_t* loss_flag) {
  VLockGuard hold(send_lock_);
  UdtPut(loss_rate, loss_rate_);
  UdtPut(counted, loss_counted_);
  UdtPut(acknowledged, loss_acknowledged_);
  UdtPut(loss_flag, loss_flag_);
}

void CZUNUdtSend::UDTEnableResend(uint8_t flag) {
  resend_enabled_.store(flag, std::memory_order_relaxed);
}

void CZUNUdtSend::UDTEnableCongestion(uint8_t flag) {
  if (congestion_enabled_.exchange(flag, std::memory_order_relaxed) != flag) {
    UDT_LOG(1, "UDTEnableCongestion %d", flag);
  }
}

// The loss calculation has no timer of its own: it runs on the first call after wCalcSendLossTime
// has passed.
bool CZUNUdtSend::CheckSendDataAndLoss(uint32_t budget) {
  CheckSendData(budget);
  VLockGuard hold(send_lock_);
  const uint32_t now = clock_.Now();
  if (UdtElapsed(now, last_loss_calc_) >= params_.wCalcSendLossTime) {
    InternalUDTCalcSendLoss(now);
    last_loss_calc_ = now;
  }
  return true;
}

// Compares a time span in ms, not a packet count, and uses the value last measured by
// OnTimer_CheckPacket.
bool CZUNUdtSend::IsSendQueueFull() {
  VLockGuard hold(send_lock_);
  return queued_span_ > params_.wQueueLimit;
}

void CZUNUdtSend::OnUDTTimer(uint32_t timer_id) {
  OnTimer(timer_id);
  congestion_->OnTimer(timer_id);
}

void CZUNUdtSend::OnTimer(uint32_t timer_id) {
  if (timer_id != kCheckPacketTimerId) return;
  {
    VLockGuard hold(send_lock_);
    if (!has_data_) return;
  }
  OnTimer_CheckPacket();
}

void CZUNUdtSend::SetDoubleSendFlag(uint8_t flag) {
  UDT_LOG(2, "Reset DoubleSendFlag:%d To %d ", double_send_.load(std::memory_order_relaxed), flag);
  double_send_.store(flag, std::memory_order_relaxed);
}

// Shared by first sends, resends and double sends. It adds to the total itself, so callers add
// only the other counters. An empty frame is neither sent nor counted.
void CZUNUdtSend::Transmit(const tagUDTSendPacket& packet) {
  if (!packet.frame || packet.frame->GetLength() == 0) {
    UDT_LOG(1, "UDT ReSendRawData Empty buf");
    return;
  }
  if (!events_) return;
  const uint32_t length = packet.frame->GetLength();
  events_->UDTSendData({packet.frame->GetData(), length});
  if (total_counter_) total_counter_->Add(length);
}

// With congestion control off there is nothing to release, so the pass only checks for resends and
// expiry and answers 0.
uint32_t CZUNUdtSend::CheckSendData(uint32_t budget) {
  if (!congestion_enabled_.load(std::memory_order_relaxed)) {
    OnCheckResend();
    return 0;
  }
  const uint32_t now = clock_.Now();
  VLockGuard hold(send_lock_);
  if (has_checked_ && UdtElapsed(now, last_check_) < kMinCheckGapMs) {
    UDT_LOG(4, "CheckSendData:%u is called to much", now);
    return kNoVerdict;
  }
  has_checked_ = true;
  last_check_ = now;
  if (budget == 0) {
    const int32_t available = congestion_->available();
    // Half the free window, at least 1: 9 available gives (9 + 1) / 2 = 5, while 2 available, or a
    // negative number, gives 1.
    budget = available + 1 < 4 ? 1 : static_cast<uint32_t>(available + 1) / 2;
  }
  std::vector<tagUDTSendPacket*> collected;
  std::vector<UdtSendCandidate> candidates;
  uint32_t video = 0;
  uint32_t audio = 0;
  // Goes in sequence order, so older packets get the budget first. Resent video uses it up as
  // well; audio does not, but the eleventh new audio packet ends the collection.
  for (auto it = queue_.begin(); it != queue_.end() && video < budget;) {
    tagUDTSendPacket& p = *it->second;
    if (p.sent) {
      // On removal the iterator has already moved to the next packet, so advancing it again would
      // skip one.
      if (CheckSentPacket(it, now, /*from_send_check=*/true, &video) == Removal::kNone) ++it;
      continue;
    }
    collected.push_back(&p);
    candidates.push_back({p.sequence, p.sub_type});
    ++it;
    if (!IsAudio(p)) {
      ++video;
    } else if (++audio == kMaxAudioPerCheck) {
      break;
    }
  }
  uint32_t n = 0;
  const int32_t verdict = candidates.empty() ? -1 : congestion_->SendData_GetNext(candidates, &n);
  // The first n candidates are sent. The raw pointers in `collected` stay valid because the lock
  // is held throughout and this walk erases only packets already sent.
  for (uint32_t i = 0; i < n && i < collected.size(); ++i) {
    tagUDTSendPacket& p = *collected[i];
    Transmit(p);
    UDT_LOG(3, "UDT Send Data dwSeq:[%u] cSubType[%d]", p.sequence, p.sub_type);
    const uint32_t length = p.frame ? p.frame->GetLength() : 0;
    if (new_data_counter_) new_data_counter_->Add(length);
    CountKind(p, length);
    p.sent = true;
    p.first_send_time = now;
    p.last_send_time = now;
    SendRecord& record = records_[p.sequence];
    record.sent = true;
    // Starts the ageing of the record; until it is marked sent, only dropped_unsent lets the loss
    // calculation count it.
    record.send_time = now;
  }
  return video < budget ? static_cast<uint32_t>(verdict) : kNoVerdict;
}

void CZUNUdtSend::OnCheckResend() {
  const uint32_t now = clock_.Now();
  const bool congestion_on = congestion_enabled_.load(std::memory_order_relaxed) != 0;
  VLockGuard hold(send_lock_);
  for (auto it = queue_.begin(); it != queue_.end();) {
    tagUDTSendPacket& p = *it->second;
    // Measured from queueing, not from sending, so it also ends packets that the window has held
    // back. With a wQueueLimit of 4000, a packet goes after more than 7000 ms.
    if (UdtElapsed(now, p.enqueue_time) > uint32_t{params_.wQueueLimit} + kHardExpiryExtraMs) {
      if (!p.sent) {
        // Such a record has no send time to age from, so the flag is what lets the loss
        // calculation count it.
        records_[p.sequence].dropped_unsent = true;
      } else if (!IsAudio(p) && congestion_on) {
        congestion_->SetLastRemoved(p.sequence);
        congestion_->RemoveDataAddAvail(p.sequence);
      }
      UDT_LOG(1, "RemoveData Seq[%u] Now[%u] UDTTime[%u] QueuePeriod[%d] ReSendCnt[%u]", p.sequence,
              now, p.enqueue_time, params_.wQueuePeriod, p.resend_count);
      it = queue_.erase(it);
      continue;
    }
    if (!p.sent) {
      ++it;
      continue;
    }
    if (CheckSentPacket(it, now, /*from_send_check=*/false, nullptr) == Removal::kNone) ++it;
  }
}

// Checks expiry before resending, so a packet past its time is not sent once more. After kRemoved,
// `it` points to the next packet and the old reference must not be used.
CZUNUdtSend::Removal CZUNUdtSend::CheckSentPacket(Queue::iterator& it, uint32_t now,
                                                  bool from_send_check, uint32_t* resent_video) {
  tagUDTSendPacket& p = *it->second;
  const bool congestion_on = congestion_enabled_.load(std::memory_order_relaxed) != 0;
  const bool resend_on = resend_enabled_.load(std::memory_order_relaxed) != 0;
  if (params_.wMaxResendCnt == 0 && params_.bCongestion) CheckDataRemoveWhenNoResend(p, now);
  const uint32_t since_first = UdtElapsed(now, p.first_send_time);
  const uint32_t since_last = UdtElapsed(now, p.last_send_time);
  // The last allowed copy still gets time for its acknowledgement: with a resend time of 400 ms,
  // the packet goes only when more than 600 ms have passed since that copy.
  if (since_first > params_.wQueuePeriod ||
      (params_.wMaxResendCnt > 0 && p.resend_count >= params_.wMaxResendCnt &&
       static_cast<double>(since_last) > 1.5 * resend_time_)) {
    RemoveSent(it, now, from_send_check);
    return Removal::kRemoved;
  }
  if (resend_on && since_last >= resend_time_ && p.resend_count < params_.wMaxResendCnt &&
      p.frame) {
    p.resent = true;
    UDT_LOG(3,
            "udt resend size[%u] seq:[%u] resendcnt:[%u] dwTimeNow[%u] LastTime[%u] "
            "ResendTime[%u]",
            p.frame->GetLength(), p.sequence, p.resend_count, now, p.last_send_time, resend_time_);
    if (congestion_on) {
      congestion_->RequestResend(p.sequence);
      // Tested before the increment, so a count of 7 means the eighth resend, which needs a
      // wMaxResendCnt of at least 8.
      if (p.resend_count == kLostRealResendCount) congestion_->set_lost_real();
    }
    p.last_send_time = now;
    ++p.resend_count;
    Transmit(p);
    CountKind(p, p.frame->GetLength());
    if (resent_video && !IsAudio(p)) ++*resent_video;
    ++resend_counter_;
    if (UdtElapsed(now, resend_period_start_) >= kResendReportMs) {
      UDT_LOG(1, "udt resend numbers:[%u]  ResendTime[%u] From:[%u] to [%u]", resend_counter_,
              resend_time_, resend_period_start_, now);
      resend_period_start_ = now;
      resend_counter_ = 0;
    }
  }
  // The extra copy needs the mic bit set and the speed bit clear. A packet resent just above has
  // last_send_time equal to `now`, so its extra copy has to wait for a later pass.
  if (double_send_.load(std::memory_order_relaxed) &&
      (params_.wUdtMode & (kUdtModeMic | kUdtModeSpeed)) == kUdtModeMic && IsAudio(p) &&
      resend_on) {
    CheckDoubleSendData(p, now);
  }
  return Removal::kNone;
}

void CZUNUdtSend::RemoveSent(Queue::iterator& it, uint32_t now, bool from_send_check) {
  const tagUDTSendPacket& p = *it->second;
  if (congestion_enabled_.load(std::memory_order_relaxed)) {
    congestion_->SetLastRemoved(p.sequence);
    // With no resending, CheckDataRemoveWhenNoResend reports the packet to the controller instead,
    // well before it expires here.
    if (params_.wMaxResendCnt != 0) congestion_->RemoveDataAddAvail(p.sequence);
  }
  if (from_send_check) {
    UDT_LOG(1,
            "RemoveDataAddAvail Seq[%u] Now[%u] FirstTime[%u] QueuePeriod[%d] ReSendCnt[%u] "
            "maxResendCnt[%u] LastTime[%u] ResendTime[%u]",
            p.sequence, now, p.first_send_time, params_.wQueuePeriod, p.resend_count,
            params_.wMaxResendCnt, p.last_send_time, resend_time_);
  } else {
    UDT_LOG(3, "RemoveData Seq[%u] Now[%u] FirstTime[%u] QueuePeriod[%d] ReSendCnt[%u]", p.sequence,
            now, p.first_send_time, params_.wQueuePeriod, p.resend_count);
  }
  // Erased after logging, because `p` refers to the packet in the queue. The returned iterator
  // keeps the caller's loop valid.
  it = queue_.erase(it);
}

// Tells the controller to stop waiting for a packet that will not be resent. The packet itself
// stays queued, so a late acknowledgement can still find it, and the call repeats on later passes
// until it is gone.
void CZUNUdtSend::CheckDataRemoveWhenNoResend(const tagUDTSendPacket& p, uint32_t now) {
  // A resend time of 400 gives 480 ms and one of 30 gives 36 + 50 = 86. A wQueuePeriod of 2000
  // caps the wait at 1000.
  uint32_t wait = resend_time_ * 12 / 10;
  wait = wait < 50 ? wait + 50 : std::min<uint32_t>(wait, params_.wQueuePeriod / 2);
  if (UdtElapsed(now, p.first_send_time) <= wait) return;
  congestion_->RemoveDataAddAvail(p.sequence);
  UDT_LOG(3,
          "CheckDataRemoveWhenNoResend Seq[%u] Now[%u] FirstTime[%u] QueuePeriod[%d] "
          "ReSendCnt[%u] maxResendCnt[%u] LastTime[%u] ResendTime[%u] dwWaitTime %d",
          p.sequence, now, p.first_send_time, params_.wQueuePeriod, p.resend_count,
          params_.wMaxResendCnt, p.last_send_time, resend_time_, wait);
}

void CZUNUdtSend::CheckDoubleSendData(tagUDTSendPacket& p, uint32_t now) {
  // Another pass may have stamped the packet with a later time than this one's `now`. The unsigned
  // difference below would then wrap to a huge value and pass the spacing test.
  if (UdtTimeAfter(p.last_send_time, now)) {
    UDT_LOG(4,
            "udt doublesend  cancel seq:[%u] type:%u resendcnt:[%u] doubleSndcnt:[%u] "
            "dwTimeNow[%u] LastTime[%u]  doubleSndDeltaTime[%u] MaxSndCnt[%u]",
            p.sequence, p.sub_type, p.resend_count, p.double_send_count, now, p.last_send_time,
            double_send_spacing_, double_send_limit_);
    return;
  }
  // Only a packet that has been resent before qualifies. The count is not reset by further
  // resends, so two is the limit for its whole time in the queue.
  if (!p.resent || p.double_send_count >= double_send_limit_ ||
      now - p.last_send_time < double_send_spacing_) {
    return;
  }
  ++p.double_send_count;
  const uint32_t tick = clock_.Now();
  UDT_LOG(3,
          "udt doublesend size[%u] seq:[%u] type:%u resendcnt:[%u] doubleSndcnt:[%u] "
          "dwTimeNow[%u] LastTime[%u] dwTickNow[%u] delta[%u] doubleSndDeltaTime[%u] "
          "MaxSndCnt[%u]",
          p.frame ? p.frame->GetLength() : 0, p.sequence, p.sub_type, p.resend_count,
          p.double_send_count, now, p.last_send_time, tick, now - p.last_send_time,
          double_send_spacing_, double_send_limit_);
  // Also postpones the next regular resend, which is timed from last_send_time; resend_count does
  // not change.
  p.last_send_time = tick;
  Transmit(p);
  CountKind(p, p.frame ? p.frame->GetLength() : 0);
}

// Counts records that are old enough and erases them, so each enters one calculation only and a
// later acknowledgement no longer changes the result.
void CZUNUdtSend::InternalUDTCalcSendLoss(uint32_t now) {
  uint32_t counted = 0;
  uint32_t losses = 0;
  for (auto it = records_.begin(); it != records_.end();) {
    const SendRecord& r = it->second;
    const bool aged = r.sent && UdtElapsed(now, r.send_time) >= params_.wQueuePeriod;
    // Stops at the first record still open, in sequence order. Those behind it wait for a later
    // calculation, even if they are old enough.
    if (!aged && !r.dropped_unsent) break;
    ++counted;
    if (!r.acknowledged) ++losses;
    it = records_.erase(it);
  }
  // With 40 counted and 3 unacknowledged, 3 * 10000 / 40 = 750, or 7.5 percent. The 64-bit product
  // cannot overflow, and an empty count gives 0 instead of a division by zero.
  loss_rate_ = counted ? static_cast<uint32_t>(uint64_t{losses} * kLossScale / counted) : 0;
  loss_counted_ = counted;
  loss_acknowledged_ = counted - losses;
  loss_flag_ = loss_rate_ != 0 ? kLossFlag : 0;
  congestion_->set_send_loss_rate(loss_rate_);
  if (loss_rate_ != 0) {
    UDT_LOG(1, "UDTS CalcSendLoss dwNoAckNum[%u] dwSendTotalNum[%u] dwSendLossRate[%u]", losses,
            counted, loss_rate_);
  }
}

// Measures how much time the waiting packets cover, from the oldest unsent one to the newest.
void CZUNUdtSend::OnTimer_CheckPacket() {
  VLockGuard hold(send_lock_);
  uint32_t before_unsent = 0;
  const tagUDTSendPacket* oldest_unsent = nullptr;
  for (const auto& [sequence, packet] : queue_) {
    if (!packet->sent) {
      oldest_unsent = packet.get();
      break;
    }
    ++before_unsent;
  }
  const tagUDTSendPacket* newest = queue_.empty() ? nullptr : queue_.rbegin()->second.get();
  if (oldest_unsent && newest && !newest->sent) {
    // The map is ordered by sequence, not by time, so the difference can be negative and then
    // counts as 0. Queue times of 1000 and 1600 give 600 ms.
    const int32_t span = static_cast<int32_t>(newest->enqueue_time - oldest_unsent->enqueue_time);
    queued_span_ = span > 0 ? static_cast<uint32_t>(span) : 0;
    if (IUDTParamCallback* callback = registry_.callback()) {
      callback->AddDataLen(queued_span_);
      UDTSkipEntry skip;
      // The entry found is only logged; nothing is taken from the queue here.
      if (registry_.FindSkipEntryBelow((params_.wUdtMode & kUdtModeMic) != 0, queued_span_,
                                       &skip)) {
        UDT_LOG(3, "Skip Here! DataLen:%u, BufLenInTick:%u", queued_span_, skip.data_len_ms);
      }
    } else {
      UDT_LOG(1, "CZUNInsideParam have no instance");
    }
  }
  UDT_LOG(4, "OnTimer_CheckPacket uCount:%u, uTotal:%u,", before_unsent,
          static_cast<uint32_t>(queue_.size()));
}

uint32_t CZUNUdtSend::resend_time() {
  VLockGuard hold(send_lock_);
  return resend_time_;
}

// Returns a copy, so the caller can read it without the lock and does not see later changes.
UDTSendParams CZUNUdtSend::params() {
  VLockGuard hold(send_lock_);
  return params_;
}

size_t CZUNUdtSend::queue_size() {
  VLockGuard hold(send_lock_);
  return queue_.size();
}

uint32_t CZUNUdtSend::queued_span() {
  VLockGuard hold(send_lock_);
  return queued_span_;
}
