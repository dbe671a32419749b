// What the receiver measures: the receive loss of the output sequence numbers, the downlink
// loss of the header sequence numbers, the aging of quiet channels, and the statistics that the
// room network reads and that the log gets when the receiver stops.
#include <algorithm>

#include "net/udt/out_value.h"
#include "net/udt/receive/udt_recv.h"
#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNUdtRecv";
constexpr char kUdtLogSource[] = "ZUNUDTRecv";

constexpr uint32_t kChannelCheckMs = 2000;
constexpr uint32_t kQuietChannelMs = 6000;
constexpr uint32_t kTimelineStillMs = 1000;
constexpr uint32_t kFlagResetMs = 4000;
// The counter is raised before it is compared, so checks 1 and 2 treat video specially and check 3
// is the first to use the window's own figures. It counts checks of the whole receiver, not of one
// channel.
constexpr uint32_t kFirstChecksOfVideo = 2;
// Loss rates are in hundredths of a percent: 10000 is total loss and 250 is 2.5%.
constexpr uint32_t kRateScale = 10000;
}  // namespace

// Runs its body at most once per kChannelCheckMs. For each channel it adds the window's figures to
// the interval_ counters, which InternalUDTCalcRecvLoss later turns into a rate and clears, then
// decides whether the channel has gone quiet and can be removed.
void CZUNUdtRecv::CheckLossRateAndChnClear() {
  const uint32_t now = Now();
  // The first call only starts the clock, so the first measured interval has its full length.
  if (!channel_check_started_) {
    channel_check_started_ = true;
    last_channel_check_tick_ = now;
    return;
  }
  if (UdtElapsed(now, last_channel_check_tick_) <= kChannelCheckMs) return;
  last_channel_check_tick_ = now;
  ++channel_checks_;
  for (auto it = m_mapUinInPkt.begin(); it != m_mapUinInPkt.end();) {
    stUinDataBuf& c = it->second;
    // The interval is closed before the previous_ figures are read; keep this order.
    c.window.CloseInterval();
    const uint32_t gaps = c.window.previous_gaps();
    const uint32_t reached = c.window.previous_highest();
    const uint32_t received = c.window.previous_received();
    if (it->first.second == kSubTypeAudio || channel_checks_ > kFirstChecksOfVideo) {
      interval_expected_ += reached;
      interval_received_ += received;
      interval_loss_events_ += gaps;
    } else {
      // A video window is not yet settled: count what was output and what was missing.
      interval_expected_ += c.totalLost + received;
      // With 97 received and a totalLost of 3, expected grows by 100 and received by 97. Clearing
      // totalLost afterwards keeps the same losses out of the next check.
      interval_received_ += received;
      interval_loss_events_ += gaps;
      c.totalLost = 0;
      c.window.Reset();
    }
    // A channel with packets still buffered is kept however long it has been silent.
    bool stays = UdtElapsed(now, c.lastRecvTick) <= kQuietChannelMs || !c.pkts.empty();
    if (!stays) {
      const stUinDataInfo* info = FindInfo(it->first.first);
      // A silent, empty channel goes only if its user's info exists and has a lastStepTick less
      // than kTimelineStillMs old.
      stays = !info || UdtElapsed(now, info->lastStepTick) >= kTimelineStillMs;
    }
    if (stays) {
      ++it;
      continue;
    }
    // The key is copied because the iterator is no longer usable once RemoveChannel has run. The
    // returned iterator continues the loop, hence no increment on this path.
    const uint64_t uin = it->first.first;
    const uint8_t sub_type = it->first.second;
    ++channel_clears_;
    it = RemoveChannel(it, /*drop_info=*/false);
    // The info is shared by all sub types of a user, so it is erased only with the last channel.
    // That is why RemoveChannel is told not to drop it.
    if (!HasChannelOf(uin)) {
      m_mapUinDataInfo.erase(uin);
      UDT_LOG(1, "m_mapUinDataInfo clean: UIN:%llu subType %2d",
              static_cast<unsigned long long>(uin), sub_type);
    } else {
      UDT_LOG(1,
              "m_mapUinDataInfo do not clean: DeleteUinNum %1d bDropFlag %1d subType %2d UinNum "
              "%1d UIN:%llu",
              0, 0, sub_type, user_count_, static_cast<unsigned long long>(uin));
    }
  }
  if (user_count_ == 0) log_print_ = 1;
}

void CZUNUdtRecv::PeriodicCheck() {
  const uint32_t now = Now();
  // The counters are filled by the channel check, so a CalcTimer shorter than that check's period
  // can publish zeros when nothing was added in between.
  if (UdtElapsed(now, last_loss_calc_tick_) > CalcTimer) {
    InternalUDTCalcRecvLoss();
    last_loss_calc_tick_ = now;
    for (auto& [key, c] : m_mapUinInPkt) {
      // One delay sample per calculation; the averages in PublishSnapshot and PrintStatInfo divide
      // this sum by this count.
      c.realDelaySum += c.realDelaySample;
      ++c.realDelayCount;
    }
  }
  if (!flag_reset_started_) {
    flag_reset_started_ = true;
    last_flag_reset_tick_ = now;
  } else if (UdtElapsed(now, last_flag_reset_tick_) > kFlagResetMs) {
    last_flag_reset_tick_ = now;
    for (auto& [key, c] : m_mapUinInPkt) c.flags = 0xFFFFFFFF;
    for (auto& [uin, info] : m_mapUinDataInfo) info.flags = 0xFFFFFFFF;
  }
  CheckPkgRequestFail();
}

// Turns the interval counters into published figures and restarts them. With 2000 expected, 1950
// received and 10 events, 50 are missing: the rate is 250 (2.5%) and the loss per event 500,
// meaning 5.00 packets.
void CZUNUdtRecv::InternalUDTCalcRecvLoss() {
  const uint32_t expected = interval_expected_;
  const uint32_t received = interval_received_;
  const uint32_t events = interval_loss_events_;
  // Received can exceed expected; the loss is then zero instead of a wrapped unsigned number.
  const uint32_t missing = expected > received ? expected - received : 0;
  // The product needs 64 bits: from 429497 missing packets on, it would overflow 32.
  const uint32_t rate =
      expected ? static_cast<uint32_t>(uint64_t{missing} * kRateScale / expected) : 0;
  const uint32_t per_event = events ? static_cast<uint32_t>(uint64_t{missing} * 100 / events) : 0;
  {
    // All four figures change under one lock, so GetRecvLossInfo returns a set from a single
    // calculation.
    VLockGuard hold(snapshot_lock_);
    recv_loss_rate_ = rate;
    recv_loss_total_ = expected;
    recv_loss_received_ = received;
    recv_loss_per_event_ = per_event;
  }
  interval_expected_ = 0;
  interval_received_ = 0;
  interval_loss_events_ = 0;
  if (expected != received) {
    UDT_LOG(1, "UDTR CalcRecvLoss Total:%u Real:%u LossRate:%u LossMode:%u LossTimes %d", expected,
            received, rate, per_event, events);
  }
}

void CZUNUdtRecv::GetRecvLossInfo(uint32_t* rate, uint32_t* total, uint32_t* received,
                                  uint32_t* per_event) {
  VLockGuard hold(snapshot_lock_);
  UdtPut(rate, recv_loss_rate_);
  UdtPut(total, recv_loss_total_);
  UdtPut(received, recv_loss_received_);
  UdtPut(per_event, recv_loss_per_event_);
}

// Reading ends the interval: the counters restart on every call, so two independent callers would
// split the packets between them.
void CZUNUdtRecv::GetDownPacketRecvInfo(uint32_t* total, uint32_t* received, uint32_t* bytes,
                                        uint32_t* first_iframe) {
  uint32_t expected;
  uint32_t packets;
  uint32_t rate = 0;
  {
    VLockGuard hold(stats_lock_);
    // With first_seq_less_one_ at 99 and highest_seq_ at 199, 100 packets are expected; 98
    // received give a rate of 200, or 2%.
    expected = highest_seq_ > first_seq_less_one_ ? highest_seq_ - first_seq_less_one_ : 0;
    // If more packets were counted than the sequence span holds, the count becomes the
    // expectation, so the subtraction below cannot wrap.
    expected = std::max(expected, down_packets_);
    packets = down_packets_;
    UdtPut(total, expected);
    UdtPut(received, packets);
    UdtPut(bytes, down_bytes_);
    UdtPut(first_iframe, first_iframe_record_);
    // An empty interval skips the division and leaves m_dwDownLoss at its earlier value, while
    // down_loss_last_ still becomes 0.
    if (expected > 0 && expected >= packets) {
      rate = static_cast<uint32_t>(uint64_t{expected - packets} * kRateScale / expected);
      m_dwDownLoss = rate;
      // Only intervals with loss enter these statistics, so the minimum and the logged average
      // describe lossy intervals, not the whole session.
      if (rate != 0) {
        down_loss_min_ = std::min(down_loss_min_, rate);
        down_loss_max_ = std::max(down_loss_max_, rate);
        down_loss_sum_ += rate;
        ++down_loss_count_;
      }
    }
    down_loss_last_ = rate;
    down_packets_ = 0;
    down_bytes_ = 0;
    first_seq_less_one_ = 0;
    highest_seq_ = 0;
  }
  if (expected != packets) {
    UDT_LOG(1, "UDTR CalcDownLoss Total:%6u Real:%6u LossRate:%5u m_dwMinLossOfResend:%4u",
            expected, packets, rate, static_cast<uint32_t>(m_dwMinLossOfResend));
  }
}

// Fills five slots: channels, highest, lowest and last downlink loss, and channel clears. The two
// locks are taken one after the other, never nested, so the slots may come from slightly different
// moments.
void CZUNUdtRecv::GetRecvSummary(uint32_t out[5]) {
  if (!out) return;
  {
    VLockGuard hold(snapshot_lock_);
    out[0] = snapshot_channels_;
    out[4] = snapshot_clears_;
  }
  VLockGuard hold(stats_lock_);
  out[1] = down_loss_max_;
  out[2] = down_loss_min_;
  out[3] = down_loss_last_;
}

// Returns how many entries were written: with 6 published and a max of 4, the first 4 are copied
// and the result is 4.
uint32_t CZUNUdtRecv::GetUinRecvStats(UinRecvStat* out, uint32_t max) {
  if (!out) return 0;
  VLockGuard hold(snapshot_lock_);
  const uint32_t n = std::min<uint32_t>(max, static_cast<uint32_t>(snapshot_stats_.size()));
  std::copy_n(snapshot_stats_.begin(), n, out);
  return n;
}

// Builds the list before taking the lock, which then covers only a swap and two assignments. The
// old list is freed after the lock is released, since stats was declared before the guard.
void CZUNUdtRecv::PublishSnapshot() {
  std::vector<UinRecvStat> stats;
  stats.reserve(m_mapUinInPkt.size());
  for (const auto& [key, c] : m_mapUinInPkt) {
    UinRecvStat s;
    s.uin = key.first;
    s.sub_type = key.second;
    s.first_iframe_recv_time = c.firstIFrameRecvTime;
    s.first_iframe_frame_time = c.firstIFrameFrameTime;
    s.first_iframe_decodable = c.firstIFrameDecodable;
    s.time_until_decodable = c.timeUntilDecodable;
    s.configured_min_delay = c.configuredMinDelay;
    s.configured_max_delay = c.configuredMaxDelay;
    s.real_min_delay = c.realMinDelay;
    s.real_max_delay = c.realMaxDelay;
    s.real_avg_delay = c.realDelayCount ? c.realDelaySum / c.realDelayCount : 0;
    s.skip_count = c.SkipNum;
    s.stamp_errors = c.StampErrCnt;
    s.total_recv = c.TotalRecv;
    s.total_lost = c.TotalLoss;
    s.total_req_fail = c.TotalReqFail;
    auto info = m_mapUinDataInfo.find(key.first);
    // Without info for the user, both fields keep what UinRecvStat starts with.
    if (info != m_mapUinDataInfo.end()) {
      s.timeline_target = info->second.Target;
      s.data_len = info->second.DataLen;
    }
    stats.push_back(s);
  }
  VLockGuard hold(snapshot_lock_);
  snapshot_stats_.swap(stats);
  snapshot_channels_ = static_cast<uint32_t>(m_mapUinInPkt.size());
  snapshot_clears_ = channel_clears_;
}

// Copies the downlink figures under the lock and logs afterwards. The channel map is walked
// without a lock, so nothing may change it meanwhile.
void CZUNUdtRecv::PrintStatInfo() {
  uint32_t low, high, sum, count;
  {
    VLockGuard hold(stats_lock_);
    low = down_loss_min_;
    high = down_loss_max_;
    sum = down_loss_sum_;
    count = down_loss_count_;
  }
  UDT_LOG(1, "--------- UdtRecvEndStatInfo ---------");
  UDT_LOG(1, "ChnInfo: ChnClearCnt %d", channel_clears_);
  UDT_LOG(1, "DownLoss: Min %d Max %d AccNum %d AccCnt %d Avg %d", low, high, sum, count,
          count ? sum / count : 0);
  for (const auto& [key, c] : m_mapUinInPkt) {
    UDT_LOG(1, "--- SubType %1d Uin %llu --- ", key.second,
            static_cast<unsigned long long>(key.first));
    UDT_LOG(1, "  StmInfo: SkipNum %d StampErrCnt %d", c.SkipNum, c.StampErrCnt);
    UDT_LOG(1, "  First I-Frm Info: RecvTimeElp %d FrmElp %d FirstCanDec %d CanDecodedTimeElp %d",
            c.firstIFrameRecvTime, c.firstIFrameFrameTime, c.firstIFrameDecodable,
            c.timeUntilDecodable);
    UDT_LOG(1,
            "  DelayInfo: CfgMin %d CfgMax %d RealMin %d RealMax %d RealAccNum %d RealAccCnt %d "
            "RealAvg %d",
            c.configuredMinDelay, c.configuredMaxDelay, c.realMinDelay, c.realMaxDelay,
            c.realDelaySum, c.realDelayCount,
            c.realDelayCount ? c.realDelaySum / c.realDelayCount : 0);
    UDT_LOG(1, "  PkgInfo: TotalRecv %d TotalLoss %d TotalReqFail %d", c.TotalRecv, c.TotalLoss,
            c.TotalReqFail);
  }
  UDT_LOG(1, "--------- end ---------");
}
