/*
 * Carries packets from the network call to the receiver's channels and runs the receiver's life
 * cycle. UDTReceiveNetData queues a packet under the data lock; RunOnce takes the whole queue,
 * sorts it into channels, updates the delay trackers and then lets the timeline release output.
 * The channel and user maps are used without a lock, so they must stay with the receiver thread;
 * setters called from elsewhere leave values, marks or requests for it to pick up. Start must come
 * before packets are accepted, and Stop ends the run before it frees the counters.
 */
#include "net/udt/receive/udt_recv.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "net/udt/inside_param.h"
#include "net/udt/udt_log.h"
#include "platform/os/thread.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNUdtRecv";
constexpr char kUdtLogSource[] = "ZUNUDTRecv";

constexpr uint32_t kClearAllVideo = 255;
constexpr uint32_t kForceRoomStateMs = 1500;
constexpr uint32_t kLogPrintMs = 400;
constexpr uint32_t kAudioSilenceMs = 2000;
constexpr uint32_t kAudioSilencePlayDelay = 120;
constexpr uint32_t kSeenKeepMs = 6000;
constexpr uint32_t kLateBehindMs = 2000;
constexpr uint32_t kLateInARow = 5;
constexpr uint32_t kSlowDeliverMs = 100;

// The media-type value of audio in the stream header.
constexpr uint8_t kMediaAudio = 1;

// Expects a video sub type: any other value would also give 4, so the caller checks IsVideoSubType
// first.
constexpr uint32_t VideoBit(uint8_t sub_type) {
  return sub_type == kSubTypeMainVideo ? 1 : sub_type == kSubTypeSmallVideo ? 2 : 4;
}
}  // namespace

// After a tick of 65000, a tick of 200 adds 65536 to the base and gives 65736. A late 65100 then
// still gives 65100, and the next small tick does not add the wrap again because tsSwitch stays
// set until a tick falls between 10000 and 50000.
uint32_t TickExtendEntry::Extend(uint16_t tick) {
  constexpr uint16_t kHigh = 50000;
  constexpr uint16_t kLow = 10000;
  if (!tsSwitch && lastTick > kHigh && tick < kLow) {
    tsSwitch = 1;
    tsBase += 0x10000;
  } else if (tsSwitch && tick > kLow && tick < kHigh) {
    tsSwitch = 0;
  }
  lastTick = tick;
  uint32_t extended = tsBase + tick;
  if (tsSwitch && tick > kHigh) extended -= 0x10000;  // a late packet from before the wrap
  return extended;
}

CZUNUdtRecv::CZUNUdtRecv(IUDTRecvEventCallBack* sink, UdtClock clock, CUDTInsideParam* registry,
                         bool own_thread)
    : sink_(sink),
      clock_(clock),
      registry_(registry ? *registry : CUDTInsideParam::GetInstance()),
      own_thread_(own_thread) {
  registry_.RegisterReceiver(this);
}

CZUNUdtRecv::~CZUNUdtRecv() {
  registry_.UnregisterReceiver(this);
  Stop();
}

// Does nothing while already running. The counters exist before stopped_ is cleared with release
// order, so a receive call that sees the receiver running also sees them.
void CZUNUdtRecv::Start() {
  if (!stopped_.load(std::memory_order_acquire)) return;
  wake_.Reset();
  const uint32_t now = Now();
  m_dwRecvStartTime = now;
  last_loss_calc_tick_ = now;
  total_counter_ = std::make_unique<UDTRateCounter>(UDTRateCounter::kFullWeight, clock_);
  audio_counter_ = std::make_unique<UDTRateCounter>(UDTRateCounter::kFullWeight, clock_);
  video_counter_ = std::make_unique<UDTRateCounter>(UDTRateCounter::kFullWeight, clock_);
  registry_.RegisterCounter(UdtSpeed::kTotalRecv, total_counter_.get());
  registry_.RegisterCounter(UdtSpeed::kAudioRecv, audio_counter_.get());
  registry_.RegisterCounter(UdtSpeed::kVideoRecv, video_counter_.get());
  stopped_.store(false, std::memory_order_release);
  if (own_thread_) StartThread();
  UDT_LOG(1, "CZUNUdtRecv:: thread start... ver %d, platform %d", kVersion, kPlatform);
}

void CZUNUdtRecv::Stop() {
  // The exchange lets a single caller do the teardown, even when two stop at once.
  if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
  wake_.Signal();
  // With its own thread, Run calls FinishRun on its way out; without one it has to happen here.
  if (own_thread_) {
    kyb_sleep_ms(kStopPauseMs);
    StopThread();
  } else {
    FinishRun();
  }
  // The registry holds plain pointers to the counters, so they are taken out before being freed
  // below.
  registry_.UnregisterCounter(UdtSpeed::kTotalRecv, total_counter_.get());
  registry_.UnregisterCounter(UdtSpeed::kAudioRecv, audio_counter_.get());
  registry_.UnregisterCounter(UdtSpeed::kVideoRecv, video_counter_.get());
  {
    // The receive entry counts under the statistics lock; none is inside once they go.
    VLockGuard hold(stats_lock_);
    total_counter_.reset();
    audio_counter_.reset();
    video_counter_.reset();
  }
  last_channel_check_tick_ = 0;
  channel_check_started_ = false;
  interval_expected_ = 0;
  interval_received_ = 0;
  interval_loss_events_ = 0;
  EnableReGetPkg = true;
  UDT_LOG(1, "CZUNUdtRecv:: thread stop... ver %d, platform %d", kVersion, kPlatform);
}

void CZUNUdtRecv::Run() {
  SetUDTRecvThreadName();
  while (!stopped_.load(std::memory_order_acquire)) {
    wake_.WaitMs(kWakeMs);
    // The reset must come before the check. Stop sets stopped_ before it signals, so if this reset
    // swallows the signal, the check still sees the stop; a later signal stays set for the next
    // wait.
    wake_.Reset();
    if (stopped_.load(std::memory_order_acquire)) break;
    RunOnce();
  }
  FinishRun();
}

// Arrivals go first, so the output step already works with their delays, newest stamps and loss
// marks.
void CZUNUdtRecv::RunOnce() {
  ProcessIncoming();
  HandleSyncDiff();
  OutputByTimeline();
  CheckTimeOutNew();
  CheckLossRateAndChnClear();
  PeriodicCheck();
  PublishSnapshot();
}

void CZUNUdtRecv::FinishRun() {
  // Comes before the maps are cleared, while their contents can still be reported.
  PrintStatInfo();
  {
    VLockGuard hold(data_lock_);
    incoming_.clear();
    tick_extend_.clear();
  }
  m_mapUinInPkt.clear();
  m_mapUinDataInfo.clear();
  user_count_ = 0;
  PublishSnapshot();
  UDT_LOG(1, "CZUNUdtRecv:: Clear.");
  UDT_LOG(1, "CZUNUdtRecv:: run stop...");
}

void CZUNUdtRecv::UDTSetRecvRTT(uint32_t rtt) {
  m_dwRTT = rtt;
  // The interval rises at once with the round trip but has a floor when it falls: outside low
  // delay, a round trip of 300 lifts 200 to 350, and a later one of 100 brings it back to 200, not
  // 150.
  if (rtt + 50 > m_dwRequestInterval) {
    m_dwRequestInterval = rtt + 50;
  } else {
    m_dwRequestInterval = LowDelay() ? rtt + 25 : std::max(rtt + 50, 200u);
  }
  if (LowDelay()) {
    m_dwAddDelay = 0;
  } else {
    // Outside low delay this value does not shrink here: after a round trip of 400 a later 100
    // leaves it at 400, provided the delta maximum allows 400.
    m_dwAddDelay = std::max<uint32_t>(m_dwAddDelay, std::min<uint32_t>(rtt, m_dwTimelineDeltaMax));
  }
  UDT_LOG(3, "SetRecvRTT dwRTT:%u m_dwUdtlossDataRequestInterval:%u m_dwAddDelay %u", rtt,
          static_cast<uint32_t>(m_dwRequestInterval), static_cast<uint32_t>(m_dwAddDelay));
}

void CZUNUdtRecv::UDTEnableReGetPkg(bool enable) {
  if (EnableReGetPkg != enable) UDT_LOG(1, "UDTR EnableReGetPkg bEnable[%d]", enable ? 1 : 0);
  EnableReGetPkg = enable;
}

void CZUNUdtRecv::SetRoomState(uint32_t state) {
  m_dwRoomState = state;
  UDT_LOG(1, "UDTR SetRoomState %d", state);
}

// Only records the request, because the channels belong to the receiver thread; ProcessIncoming
// carries it out on its next pass. A kind of 0 counts as no request.
void CZUNUdtRecv::ClearRecvChn(uint64_t uin, uint32_t kind) {
  {
    VLockGuard hold(param_lock_);
    clear_request_ = kind;
    if (uin != 0) clear_uins_.push_back(uin);
  }
  UDT_LOG(1, "ClearRecvChn: uin %llu IsClearAll %d", static_cast<unsigned long long>(uin), kind);
}

void CZUNUdtRecv::SetSyncDiff(uint64_t uin, int32_t main, int32_t min, int32_t sub) {
  // Low delay ignores corrections that are small or have little room: a main difference of 150 is
  // dropped, while 250 passes if the delta maximum is above 1000. Past kMaxSyncDiffs entries the
  // oldest ones make way.
  if (LowDelay() && (m_dwTimelineDeltaMax <= 1000 || std::abs(main) < 200)) return;
  VLockGuard hold(sync_lock_);
  sync_diffs_.push_back({uin, main, min, sub, 0});
  while (sync_diffs_.size() > kMaxSyncDiffs) sync_diffs_.pop_front();
}

void CZUNUdtRecv::PauseSyncAdjust(uint64_t uin) {
  VLockGuard hold(sync_lock_);
  sync_pause_uin_ = uin;
  sync_pause_tick_ = Now();
}

// Called from the network side. It returns true even when the packet is dropped, so the result
// does not tell whether it was queued.
bool CZUNUdtRecv::UDTReceiveNetData(uint32_t seq, uint64_t uin, uint32_t frame_seq, uint16_t tick,
                                    uint8_t sub_type, IUDTRawData* raw, uint32_t length) {
  if (stopped_.load(std::memory_order_acquire)) return true;
  TickExtendEntry extend;
  uint32_t extended;
  {
    VLockGuard hold(data_lock_);
    TickExtendEntry& entry = tick_extend_[{uin, sub_type}];
    extended = entry.Extend(tick);
    // Copied under the lock because the log line below reads it after the lock is gone.
    extend = entry;
  }
  UDTPkgInfo info;
  if (sink_ && raw) sink_->GetUDTDataInfo(raw, &info);
  if (raw) {
    VLockGuard hold(stats_lock_);
    if (first_seq_less_one_ == 0) {
      // One less than the first number, so that highest minus this gives the count of numbers in
      // the span: first 101 and highest 110 give 10.
      first_seq_less_one_ = frame_seq - 1;
      highest_seq_ = frame_seq;
    } else if (frame_seq > highest_seq_) {
      highest_seq_ = frame_seq;
    }
    ++down_packets_;
    down_bytes_ += length;
    // Stop may have freed the counters since the check at the top; both sides hold this lock, so a
    // null test is enough.
    if (total_counter_) total_counter_->Add(length);
    UDTRateCounter* kind =
        info.media_type == kMediaAudio ? audio_counter_.get() : video_counter_.get();
    if (kind) kind->Add(length);
  }
  stUdtRecvPkt pkt;
  pkt.seq = seq;
  pkt.dataTS = info.media_ts;
  pkt.meTS = info.media_ts;
  pkt.uin = uin;
  pkt.frameSeq = frame_seq;
  pkt.raw = AVScopePtr<IUDTRawData>::Retain(raw);
  pkt.recvTick = Now();
  pkt.subType = sub_type;
  pkt.frameType = info.frame_type;
  pkt.pkgIdx = info.pkg_idx;
  pkt.totalPkgCnt = info.total_pkg_cnt;
  pkt.fecN = info.fec_n;
  pkt.frmIdx = info.frm_idx;
  pkt.gopIdx = info.gop_idx;
  UDT_LOG(4,
          "ReceiveNetData: SubType %1d %1d seq %5d %5d FT %1d PkgIdx %2d TotalPkgCnt %2d fecN %2d "
          "FrmIdx %2d GopIdx %2d dataTS %u %5u METS %5u tsBase %u tsSwitch %1d Uin %llu",
          sub_type, info.media_type, seq, frame_seq, info.frame_type, info.pkg_idx,
          info.total_pkg_cnt, info.fec_n, info.frm_idx, info.gop_idx, info.media_ts, extended,
          info.media_ts, extend.tsBase, extend.tsSwitch, static_cast<unsigned long long>(uin));
  VLockGuard hold(data_lock_);
  // A receive call that raced Stop leaves nothing behind the thread's last clearing.
  if (stopped_.load(std::memory_order_acquire)) return true;
  if (incoming_.size() >= kMaxIncomingPackets) {
    // The newest packet is the one dropped. The message appears once, until ProcessIncoming
    // empties the queue and clears the flag.
    if (!std::exchange(incoming_full_logged_, true)) UDT_LOG(1, "list<T> too long");
    return true;
  }
  incoming_.push_back(std::move(pkt));
  return true;
}

stUinDataBuf* CZUNUdtRecv::FindChannel(uint64_t uin, uint8_t sub_type) {
  auto it = m_mapUinInPkt.find({uin, sub_type});
  return it == m_mapUinInPkt.end() ? nullptr : &it->second;
}

stUinDataInfo* CZUNUdtRecv::FindInfo(uint64_t uin) {
  auto it = m_mapUinDataInfo.find(uin);
  return it == m_mapUinDataInfo.end() ? nullptr : &it->second;
}

// Creates the entry when the user has none, unlike FindInfo.
stUinDataInfo& CZUNUdtRecv::InfoFor(uint64_t uin) { return m_mapUinDataInfo[uin]; }

bool CZUNUdtRecv::HasChannelOf(uint64_t uin) const {
  // Keys sort by uin and then sub type, so the first key not below {uin, 0} belongs to this user
  // if the user has a channel at all.
  auto it = m_mapUinInPkt.lower_bound({uin, 0});
  return it != m_mapUinInPkt.end() && it->first.first == uin;
}

const stUinDataBuf* CZUNUdtRecv::FindChannelForTest(uint64_t uin, uint8_t sub_type) const {
  auto it = m_mapUinInPkt.find({uin, sub_type});
  return it == m_mapUinInPkt.end() ? nullptr : &it->second;
}

const stUinDataInfo* CZUNUdtRecv::FindInfoForTest(uint64_t uin) const {
  auto it = m_mapUinDataInfo.find(uin);
  return it == m_mapUinDataInfo.end() ? nullptr : &it->second;
}

void CZUNUdtRecv::LowerUserCount() {
  if (user_count_ > 0) --user_count_;
  // With no users left, the arrivals of whoever comes next are logged at the higher level again.
  if (user_count_ == 0) log_print_ = 1;
}

// Returns the iterator after the erased channel, so a loop can go on while removing. The user's
// timeline and place in the count last until the final channel goes, and the timeline goes only
// with drop_info.
CZUNUdtRecv::ChannelMap::iterator CZUNUdtRecv::RemoveChannel(ChannelMap::iterator it,
                                                             bool drop_info) {
  const uint64_t uin = it->first.first;
  const uint8_t sub_type = it->first.second;
  UDT_LOG(1, "OnUDTRecvNoPacket UIN:%llu subType %2d", static_cast<unsigned long long>(uin),
          sub_type);
  if (sink_) sink_->OnUDTRecvNoPacket(uin, sub_type);
  it = m_mapUinInPkt.erase(it);
  if (!HasChannelOf(uin)) {
    if (drop_info) m_mapUinDataInfo.erase(uin);
    LowerUserCount();
  }
  return it;
}

// Needs sink_ to be set. The callback runs inside the receiver's own work, so a slow one holds up
// everything after it; that is why its time is measured.
void CZUNUdtRecv::Deliver(stUdtRecvPkt& pkt, uint32_t* out, const char* who) {
  const uint32_t before = Now();
  sink_->OnUDTRecvData(pkt.raw.get(), out);
  const uint32_t took = Now() - before;
  if (took > kSlowDeliverMs) UDT_LOG(1, "%s CallBack Take %u, more than 100ms", who, took);
}

void CZUNUdtRecv::ProcessIncoming() {
  std::list<stUdtRecvPkt> arrived;
  {
    VLockGuard hold(data_lock_);
    // Swapping keeps the lock short: the network side can queue again while this batch is handled.
    arrived.swap(incoming_);
    incoming_full_logged_ = false;
  }
  bool delta_changed = false;
  {
    VLockGuard hold(param_lock_);
    delta_changed = (change_marks_ & kTimelineDeltaMark) != 0;
    change_marks_ &= ~kTimelineDeltaMark;
  }
  if (delta_changed) {
    for (auto& [key, channel] : m_mapUinInPkt) channel.configuredMinDelay = TimelineDelta;
  }
  for (stUdtRecvPkt& pkt : arrived) OnDataHandle(std::move(pkt));
  // Done once after the whole batch, so packets that arrived out of order are in place before
  // losses are worked out.
  for (auto& [key, channel] : m_mapUinInPkt) {
    if (key.second == kSubTypeAudio) {
      CalcAudPreLost(channel.pkts);
      CalcAudPreLost(channel.history);
    } else if (IsVideoSubType(key.second)) {
      CalcVidLostInfo(channel);
    }
  }
  // Runs after the batch so that the newest stamps it measures from include these arrivals.
  UdtModeProcessNew();
  uint32_t kind;
  std::vector<uint64_t> uins;
  {
    VLockGuard hold(param_lock_);
    kind = clear_request_;
    if (kind != 0) {
      uins.swap(clear_uins_);
      clear_request_ = 0;
    }
  }
  // Carried out outside the parameter lock: it takes the data lock.
  if (kind != 0) CarryOutClear(kind, uins);
}

void CZUNUdtRecv::OnDataHandle(stUdtRecvPkt pkt) {
  // Direct audio skips everything below: it makes no channel, feeds no delay tracker and does not
  // count as a user.
  if ((Mode & kModeDirectAudio) && pkt.subType == kSubTypeAudio) {
    SendAudioPkgDirectly(pkt);
    return;
  }
  const uint32_t now = Now();
  const ChannelKey key{pkt.uin, pkt.subType};
  auto found = m_mapUinInPkt.find(key);
  if (found == m_mapUinInPkt.end()) {
    // Asked before the channel is added, so only a user's first channel raises the count;
    // RemoveChannel lowers it with the last one.
    if (!HasChannelOf(pkt.uin)) ++user_count_;
    stUinDataBuf fresh;
    fresh.lastRecvTick = now;
    fresh.startTick = now;
    fresh.configuredMinDelay = TimelineDelta;
    fresh.configuredMaxDelay = m_dwTimelineDeltaMax;
    found = m_mapUinInPkt.emplace(key, std::move(fresh)).first;
  }
  stUinDataBuf& channel = found->second;
  stUinDataInfo& info = InfoFor(pkt.uin);

  if (IsVideoSubType(pkt.subType)) {
    info.videoFlags |= VideoBit(pkt.subType);
    // Starts only from state 0, so a quick output that has finished does not start again. GopCnt
    // is read before CalcVidGopInfo takes in this packet.
    if (info.LinkMicQuickOut == 0 && (Mode & kModeLowDelay) &&
        !(Mode & (kModeSpeed | kModeNoLinkMicQuickOut)) && channel.GopCnt <= 2) {
      info.LinkMicQuickOut = 1;
      UDT_LOG(2, "set link mic quick out to 1, GopCnt %d", channel.GopCnt);
    }
    CalcVidGopInfo(channel, pkt);
  }
  const bool loud = log_print_ || (channel.flags & kLogNextReceived);
  channel.flags &= ~kLogNextReceived;
  UDT_LOG(loud ? 2 : 4,
          "OnDataHandle: Type %1d seq %5d %5d FT %1d PIdx %2d TPkgCnt %2d fecN %2d FIdx %2d GIdx "
          "%2d dTS %u AudDelay %u RTS %u Uin %llu",
          pkt.subType, pkt.seq, pkt.frameSeq, pkt.frameType, pkt.pkgIdx, pkt.totalPkgCnt, pkt.fecN,
          pkt.frmIdx, pkt.gopIdx, pkt.dataTS, channel.curPlayDelay, channel.targetPlayDelay,
          static_cast<unsigned long long>(pkt.uin));

  // Runs once per channel start, guarded by lateFlag; HandleLatePacket clears that flag and
  // restarts the 1500 ms.
  if (UdtElapsed(now, channel.startTick) > kForceRoomStateMs && !channel.lateFlag) {
    if (m_dwRoomState == 0) {
      m_dwRoomState = kRoomEntered;
      UDT_LOG(1, "m_dwRoomLogicState didn't set to be true for a long time(%d)! force to be true.",
              kForceRoomStateMs);
    }
    if (info.resetState == 0 && info.videoFlags != 0) {
      // If this packet was not seen before, CalcTimelineMaxMin below acts on the request in this
      // same call.
      info.resetState = 1;
      UDT_LOG(1, "TimelineMinReset: old-dwVidResetTimelineMin %1d", 1);
    }
    if (info.LinkMicQuickOut == 1) {
      UDT_LOG(1,
              "dwLinkMicQuickOut have been not reset to 0 more than %d, reset it, type %d seq %d "
              "gidx %d fidx %d uin %llu",
              kForceRoomStateMs, pkt.subType, pkt.seq, pkt.gopIdx, pkt.frmIdx,
              static_cast<unsigned long long>(pkt.uin));
      ResetLinkMicQuickOut(channel, pkt.uin, pkt.subType, info);
    }
    log_print_ = 0;
    channel.lateFlag = 1;
  }
  if (log_print_ && UdtElapsed(now, channel.startTick) > kLogPrintMs) {
    log_print_ = 0;
    UDT_LOG(1, "m_LogPrintFlag set to 0");
  }
  info.maxFrameSeq = std::max(info.maxFrameSeq, pkt.frameSeq);

  // Compared before the tick is refreshed below. Only audio packets set it, so this concerns audio
  // channels; the order test keeps the unsigned difference from wrapping when the stored tick is
  // not in the past.
  if (channel.lastAudioRecvTick != 0 && UdtTimeAfter(now, channel.lastAudioRecvTick) &&
      now - channel.lastAudioRecvTick >= kAudioSilenceMs) {
    UDT_LOG(1,
            "UDTR OnDataHandle Reset dwCurPlayDelay=%u To %u due to long time no audiodata coming "
            "CurRecvTime:%u LastRecvTime:%u Delta:%u RTS:%u",
            channel.curPlayDelay, kAudioSilencePlayDelay, now, channel.lastAudioRecvTick,
            now - channel.lastAudioRecvTick, channel.targetPlayDelay);
    channel.curPlayDelay = kAudioSilencePlayDelay;
  }
  if (pkt.subType == kSubTypeAudio) channel.lastAudioRecvTick = now;
  channel.lastRecvTick = now;
  ++channel.TotalRecv;

  const bool seen = IsDuplicate(pkt, channel);
  if (!seen) {
    bool resent = false;
    auto request = channel.requests.find(pkt.seq);
    if (request != channel.requests.end()) {
      request->second.received = true;
      // Tells a resend from a late original by the header sequence: if the highest was 500 when
      // the packet was asked for, an arrival with 498 was already on its way, while 510 was sent
      // afterwards.
      resent = pkt.frameSeq > request->second.frameSeqAtReq;
      UDT_LOG(3, "recv_request_pkg: subtype %1d seq %5d %5d Uin %llu", pkt.subType, pkt.seq,
              pkt.frameSeq, static_cast<unsigned long long>(pkt.uin));
    }
    CalcTimelineMaxMin(pkt, resent);
  }
  // The seen list also catches packets that have already been output; the second test catches one
  // that still waits after its seen entry has expired.
  if (seen || channel.pkts.count(pkt.seq) != 0) {
    UDT_LOG(3,
            "Pkg is duplicated: SubType %1u SendSeq %5u %5u Duplicate %1d TimeStamp %u TLMin %u gI "
            "%2d fI %2d pI %2d ft %1d GopC %2d Uin %llu",
            pkt.subType, pkt.seq, pkt.frameSeq, seen ? 1 : 0, pkt.meTS, info.TimelineMin,
            pkt.gopIdx, pkt.frmIdx, pkt.pkgIdx, pkt.frameType, channel.GopCnt,
            static_cast<unsigned long long>(pkt.uin));
    return;
  }
  // Copied first, because the packet is moved away in the next statement.
  const uint32_t seq = pkt.seq;
  auto inserted = channel.pkts.emplace(seq, std::move(pkt)).first;
  channel.seen[seq] = channel.lastRecvTick;
  HandleLatePacket(inserted->second, channel, info);
}

bool CZUNUdtRecv::IsDuplicate(stUdtRecvPkt& pkt, stUinDataBuf& channel) {
  const bool duplicate = channel.seen.count(pkt.seq) != 0;
  const uint32_t keep = std::max<uint32_t>(kSeenKeepMs, m_dwTimelineDeltaMax);
  const uint32_t now = Now();
  for (auto it = channel.seen.begin(); it != channel.seen.end();) {
    // Entries are ordered by sequence number, not by age, so the walk stops at the first recent
    // one and may leave older ones for a later call. The lookup came first, so an expired entry
    // still counts this once.
    if (UdtElapsed(now, it->second) < keep) break;
    it = channel.seen.erase(it);
  }
  return duplicate;
}

void CZUNUdtRecv::HandleLatePacket(stUdtRecvPkt& pkt, stUinDataBuf& channel, stUinDataInfo& info) {
  // With the clock at 10000 a stamp of 8000 is late and 8001 is not. One packet in time ends the
  // run, so five late ones must follow each other within the channel.
  const bool late = pkt.meTS + kLateBehindMs <= info.TimelineOut && pkt.subType != kSubTypeV1 &&
                    pkt.subType != kSubTypeSubVideo;
  if (!late) {
    channel.SkipNum = 0;
    return;
  }
  ++channel.SkipNum;
  if (channel.SkipNum == kLateInARow) {
    // The server pushed a run of old packets: the timeline follows them back.
    const uint32_t back_to = channel.pkts.begin()->second.meTS;
    UDT_LOG(1,
            "Server Push Early Packet Make TimelineOut From %u Back to %u diff %d pkgListSize %d "
            "Seq %d",
            info.TimelineOut, back_to, static_cast<int>(info.TimelineOut - back_to),
            static_cast<int>(channel.pkts.size()), pkt.seq);
    info.TimelineOut = back_to;
    // Puts the user back in the start-up state: with video, the clock is not steered until the
    // maximum has been reset again, 1500 ms from now.
    info.resetState = 0;
    channel.startTick = Now();
    channel.lateFlag = 0;
    // The old newest stamp lies far ahead of the moved clock and would make the buffer look very
    // long, causing a speed-up or a jump forward again.
    info.maxMeTS = pkt.meTS;
    channel.SkipNum = 0;
  }
  UDT_LOG(3,
          "skippkg, subtype %d seq %d skipNum %d METimeStamp %u timelineOut %u datalen %d "
          "pkgListSize %d",
          pkt.subType, pkt.seq, channel.SkipNum, pkt.meTS, info.TimelineOut,
          pkt.raw ? static_cast<int>(pkt.raw->GetLength()) : 0,
          static_cast<int>(channel.pkts.size()));
}

void CZUNUdtRecv::CarryOutClear(uint32_t kind, const std::vector<uint64_t>& uins) {
  if (kind == kClearAllVideo) {
    {
      VLockGuard hold(data_lock_);
      // The queue is cleared along with the channels; packets left in it would create the channels
      // anew on the next pass.
      incoming_.remove_if([](const stUdtRecvPkt& p) { return p.subType != kSubTypeAudio; });
    }
    for (auto it = m_mapUinInPkt.begin(); it != m_mapUinInPkt.end();) {
      it = it->first.second != kSubTypeAudio ? RemoveChannel(it, /*drop_info=*/true) : ++it;
    }
    return;
  }
  for (uint64_t uin : uins) {
    {
      VLockGuard hold(data_lock_);
      incoming_.remove_if(
          [uin](const stUdtRecvPkt& p) { return p.uin == uin && p.subType == kSubTypeMainVideo; });
    }
    // Any kind other than 255 is used as the sub type of the channel to remove; a user without
    // such a channel is passed over.
    auto it = m_mapUinInPkt.find({uin, static_cast<uint8_t>(kind)});
    if (it != m_mapUinInPkt.end()) RemoveChannel(it, /*drop_info=*/true);
  }
}
