// Loss marking and resend requests: the holes in each channel's sequence numbers, which of the
// missing packets are still worth asking for, and the requests to the server.
#include <algorithm>

#include "net/udt/receive/resend_gate.h"
#include "net/udt/receive/udt_recv.h"
#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNUdtRecv";
constexpr char kUdtLogSource[] = "ZUNUDTRecv";

// Sequence differences are unsigned, so a packet behind its predecessor shows as a huge step;
// anything above this counts as out of order and gets no loss figure.
constexpr uint32_t kMaxSeqStep = 0x7FFF;
constexpr uint32_t kMaxFrameGap = 100;
constexpr size_t kScanVectorLimit = 30;
constexpr size_t kScanVectorWarn = 99;
constexpr size_t kGapRequestLimit = 100;
constexpr uint32_t kMaxPlausibleGap = 30;
constexpr uint32_t kFallbackGap = 10;
constexpr uint32_t kFirstScanBaseMs = 100;
constexpr uint32_t kSettledScanBaseMs = 200;
constexpr uint32_t kSettleMs = 2000;
constexpr uint32_t kDefaultScanPeriodMs = 50;
constexpr uint32_t kMaxSpacingMs = 400;
constexpr uint32_t kJitterStepMs = 50;
constexpr uint32_t kMaxJitterMs = 1200;
constexpr uint32_t kFailCheckMs = 4000;
constexpr uint32_t kMinFailAgeMs = 1000;

uint8_t Saturate8(uint64_t value) { return static_cast<uint8_t>(std::min<uint64_t>(value, 0xFF)); }
// Stops at the top instead of wrapping to 0, because a count of 0 reads as not yet requested.
uint16_t Increment16(uint16_t value) { return value == 0xFFFF ? value : value + 1; }
}  // namespace

// Recounts the gap in front of queued audio packets from neighbouring sequence numbers. The head
// has no queued predecessor, so its own gap can only be derived from the hole its successor
// recorded earlier.
void CZUNUdtRecv::CalcAudPreLost(std::map<uint32_t, stUdtRecvPkt>& pkts) {
  if (pkts.empty()) return;
  auto head = pkts.begin();
  auto next = std::next(head);
  if (next == pkts.end()) return;
  stUdtRecvPkt& h = head->second;
  const stUdtRecvPkt& n = next->second;
  const uint32_t between = n.seq - h.seq - 1;
  // Example: packet 20 had counted 5 missing (15 to 19) and 17 arrives late. Two numbers lie
  // between them, so 17 takes over 5 - 2 - 1 = 2 (15 and 16), and the loop below cuts 20 down to 2
  // (18 and 19).
  if (between < n.preLost && !h.lossMarked) {
    // The head arrived late into the hole its successor had counted.
    h.preLost = static_cast<uint8_t>(n.preLost - between - 1);
    h.frmLost = 0;
  }
  h.lossMarked = 1;
  for (auto q = head, p = next; p != pkts.end(); q = p, ++p) {
    stUdtRecvPkt& cur = p->second;
    const uint32_t step = cur.seq - q->second.seq;
    if (step == 0 || step > kMaxSeqStep) {
      UDT_LOG(1, "Err! pkg is out of order: subType %1d preSeq %5d nextSeq %5dUin %llu",
              cur.subType, q->second.seq, cur.seq, static_cast<unsigned long long>(cur.uin));
      continue;
    }
    // A gap of 256 or more stays visible as 255 rather than wrapping to nothing.
    if (!(cur.lossMarked && cur.preLost == 0)) cur.preLost = Saturate8(step - 1);
    cur.frmLost = 0;
    cur.lossMarked = 1;
  }
}

int32_t CZUNUdtRecv::CalcVidLostInfo(stUinDataBuf& c) {
  if (c.pkts.empty()) return 0;
  auto head = c.pkts.begin();
  stUdtRecvPkt& h = head->second;
  // Packets of the frame still to come, FEC included: index 3 with 8 data and 2 FEC packets gives
  // 2 - 1 + 8 - 3 = 6.
  const int left = int{h.fecN} - 1 + h.totalPkgCnt - h.pkgIdx;
  if (left < 0) {
    UDT_LOG(1, "Pkg num error 1, seq %d p_pkg %d p_fec %d p_pkgidx %d ft %1d fidx %3d gidx %3d",
            h.seq, h.totalPkgCnt, h.fecN, h.pkgIdx, h.frameType, h.frmIdx, h.gopIdx);
    return -1;
  }
  h.pkgIdxLeft = static_cast<uint16_t>(left);
  auto second = std::next(head);
  // Without a hole recorded by the successor, the last number handed out is the sole reference for
  // the head's gap. Before any output the head stays unmarked here, so a later call can still
  // settle it.
  if (second == c.pkts.end() || second->second.preLost == 0) {
    if (c.lastOutSeq != kNothingOutput && c.lastOutSeq < h.seq && !h.lossMarked) {
      h.preLost = Saturate8(uint64_t{h.seq} - c.lastOutSeq - 1);
      h.frmLost = std::min(h.pkgIdx, h.preLost);
      h.lossMarked = 1;
      UDT_LOG(3,
              "queue first pkg lost %d, preSeq %d OutSeq %d, gidx %d fidx %d pidx %d "
              "PrePkgIdxLeft %d FrmLostNum %d pkglistsize %d",
              h.preLost, h.seq, c.lastOutSeq, h.gopIdx, h.frmIdx, h.pkgIdx, h.pkgIdxLeft, h.frmLost,
              static_cast<int>(c.pkts.size()));
    }
  } else {
    const stUdtRecvPkt& n = second->second;
    const uint32_t between = n.seq - h.seq - 1;
    if (between < n.preLost && !h.lossMarked) {
      h.preLost = static_cast<uint8_t>(n.preLost - between - 1);
      h.frmLost = std::min(h.pkgIdx, h.preLost);
    }
    h.lossMarked = 1;
  }

  uint32_t frame_lost = h.frmLost;
  std::vector<uint32_t> lost_seqs;
  LostMap lost;
  const stUdtRecvPkt* q = &h;
  int32_t count = 0;
  const stUdtRecvPkt* last = &h;
  auto flush = [&](const stUdtRecvPkt& p) {
    auto& entry = lost[{p.uin, p.subType}];
    entry.insert(entry.end(), lost_seqs.begin(), lost_seqs.end());
    if (EnableReGetPkg) SendResendRequest(lost);
    lost.clear();
    lost_seqs.clear();
  };
  for (auto it = second; it != c.pkts.end(); ++it) {
    stUdtRecvPkt& p = it->second;
    last = &p;
    const int remaining = int{p.totalPkgCnt} - p.pkgIdx - 1 + p.fecN;
    if (remaining < 0) {
      UDT_LOG(1, "Pkg num error 2, seq %d p_pkg %d p_fec %d p_pkgidx %d ft %1d fidx %3d gidx %3d",
              p.seq, p.totalPkgCnt, p.fecN, p.pkgIdx, p.frameType, p.frmIdx, p.gopIdx);
      continue;
    }
    p.pkgIdxLeft = static_cast<uint16_t>(remaining);
    const uint32_t step = p.seq - q->seq;
    if (step == 0 || step > kMaxSeqStep) {
      UDT_LOG(1,
              "Err! pkg is out of order: subType %1d preSeq %5d nextSeq %5d ft %1d gIdx %2d fIdx "
              "%2d pIdx %2d Uin %llu",
              p.subType, q->seq, p.seq, p.frameType, p.gopIdx, p.frmIdx, p.pkgIdx,
              static_cast<unsigned long long>(p.uin));
    } else {
      uint32_t gap = step - 1;
      const bool new_frame = p.frmIdx != q->frmIdx || p.gopIdx != q->gopIdx;
      if (!new_frame || gap < 1) {
        gap = std::min<uint32_t>(gap, 0xFF);
      } else if (c.GopCnt <= PushGopN && q->pkgIdxLeft == 0) {
        gap = p.pkgIdx;  // the previous frame was complete: only this frame's packets count
      } else if (gap > kMaxFrameGap) {
        UDT_LOG(3,
                "Lost %3d is bigger than 100, curSeq %5d preSeq %5d preGIdx %2d preFIdx %2d "
                "curGIdx %2d curFIdx %2d",
                gap, p.seq, q->seq, q->gopIdx, q->frmIdx, p.gopIdx, p.frmIdx);
        gap = kMaxFrameGap;
      }
      // Losses before the first I frame of a stream that began with other frames are ignored.
      const bool other_frame = p.frameType == 1 || p.frameType == 2;
      if (other_frame && c.firstFramesState == 0) c.firstFramesState = 1;
      if (c.firstFramesState == 1 && !other_frame) c.firstFramesState = 2;
      if (c.firstFramesState == 1) gap = 0;
      if (p.lossMarked && p.preLost == 0) gap = 0;
      // A new frame whose first arrival has index 3 lacks 0, 1 and 2, so its count begins at 3; a
      // later gap of 2 in the same frame makes it 5.
      frame_lost = new_frame ? p.pkgIdx : frame_lost + gap;
      p.preLost = static_cast<uint8_t>(gap);
      p.frmLost = Saturate8(frame_lost);
      p.lossMarked = 1;
      if (gap > 0 && p.reqCnt == 0 && !(Mode & kModeSpeed) && p.frameType == 0) {
        for (uint32_t i = 1; i <= gap; ++i) lost_seqs.push_back(p.seq - i);
        p.reqCnt = Increment16(p.reqCnt);
      }
    }
    if (!lost_seqs.empty() && p.frameType != 0) flush(p);
    ++count;
    q = &p;
  }
  if (!lost_seqs.empty() && last->uin != 0 && last->subType != 0) {
    UDT_LOG(4, "req_lost: gidx %d fidx %d ft %d size %d", last->gopIdx, last->frmIdx,
            last->frameType, static_cast<int>(lost_seqs.size()));
    flush(*last);
  }
  return count;
}

bool CZUNUdtRecv::IsResendActive() const {
  uint32_t receive_rate;
  {
    VLockGuard hold(snapshot_lock_);
    receive_rate = recv_loss_rate_;
  }
  return UdtResendGateOpen(MaxResendCnt, m_dwMinLossOfResend, m_dwDownLoss, receive_rate);
}

// Periodic scan for gaps worth asking for. It goes through the queued packets and the records of
// packets already handed out, gathers the missing numbers per channel and sends them in one call
// at the end.
void CZUNUdtRecv::CheckTimeOutNew() {
  const uint32_t now = Now();
  if (!first_scan_set_) {
    first_scan_set_ = true;
    first_scan_tick_ = now;
  }
  uint32_t base = kFirstScanBaseMs;
  if (past_first_two_seconds_ || UdtElapsed(now, first_scan_tick_) >= kSettleMs) {
    past_first_two_seconds_ = true;
    first_scan_tick_ = now;
    base = std::min<uint32_t>(m_dwRequestInterval, kSettledScanBaseMs);
  }
  // With a settled base of 200, an RTT of 60 and a ResendScanTime of 20, the scan runs every
  // max(min(200, 70), 20) = 70 ms.
  const uint32_t period =
      ResendScanTime == 0
          ? kDefaultScanPeriodMs
          : std::max<uint32_t>(std::min<uint32_t>(base, m_dwRTT + 10), ResendScanTime);
  if (!scan_started_) {
    scan_started_ = true;
    last_scan_tick_ = now;
    return;
  }
  if (UdtElapsed(now, last_scan_tick_) < period) return;
  last_scan_tick_ = now;

  const uint32_t interval = m_dwRequestInterval;
  const uint32_t rtt = m_dwRTT;
  // Minimum pause between repeated requests for one gap. With ResendTimeDelta 0 and an interval of
  // 600, an RTT of 100 gives 400, 500 gives 500 and 1000 gives 600.
  const uint32_t spacing =
      ResendTimeDelta == 0
          ? std::max(std::min<uint32_t>(interval, kMaxSpacingMs), std::min(rtt, interval))
          : std::max<uint32_t>(rtt + 10, ResendTimeDelta);
  LostMap lost;
  for (auto& [key, channel] : m_mapUinInPkt) {
    // A gate that closes, or a user without info below, ends the search but not the call: numbers
    // gathered so far are still sent.
    if (!IsResendActive()) break;
    if ((Mode & kModeDirectAudio) && key.second == kSubTypeAudio) continue;
    stUinDataInfo* info = FindInfo(key.first);
    if (!info) {
      UDT_LOG(1, "There should not reach unless before close!");
      break;
    }
    // Rounds the spread up to a multiple of 50 that lies above it: 0 gives 50, 50 gives 100, 120
    // gives 150.
    uint32_t jitter =
        ((info->DownMax - info->DownMin + kJitterStepMs) / kJitterStepMs) * kJitterStepMs;
    jitter = std::min<uint32_t>(
        jitter, LowDelay() ? static_cast<uint32_t>(m_dwFirstReGetTime) : kMaxJitterMs);
    const uint32_t smoothed = info->DownJitter / 2 + jitter / 2;
    UDT_LOG(4, "DownJitter is %u, DownMax:%u, DownMin:%u, NewDownJitter:%u ", info->DownJitter,
            info->DownMax, info->DownMin, smoothed);
    info->DownJitter = smoothed;

    std::vector<uint32_t> seqs;
    for (auto& [seq, pkt] : channel.pkts) {
      // Tested before each packet, so one long gap may still carry the list past 30. The history
      // loop below shares the same list and limit.
      if (seqs.size() > kScanVectorLimit) break;
      uint32_t not_resend = 0;
      if (SpeedMode() && IsNotNeedResend(pkt, &not_resend)) continue;
      CheckLostGap(pkt, *info, channel, spacing, not_resend, seqs);
      if (seqs.size() > kScanVectorWarn) {
        UDT_LOG(1, "lossSeqVector subtype %1d size %d is larger than 100", key.second,
                static_cast<int>(seqs.size()));
      }
    }
    // Audio can leave ahead of the timeline by its play delay, so a packet already handed out may
    // still lie ahead of it and have its gap requested. Records behind the timeline are erased.
    for (auto it = channel.history.begin(); it != channel.history.end();) {
      if (it->second.meTS < info->TimelineOut) {
        it = channel.history.erase(it);
        continue;
      }
      if (seqs.size() > kScanVectorLimit) break;
      CheckLostGap(it->second, *info, channel, spacing, 0, seqs);
      ++it;
    }
    if (!seqs.empty()) {
      auto& entry = lost[key];
      entry.insert(entry.end(), seqs.begin(), seqs.end());
    }
  }
  if (EnableReGetPkg) SendResendRequest(lost);
}

// Decides whether one gap is due for a request, appends its numbers to lost and updates both the
// per-number records and the packet's own count. not_resend is how many numbers at the end of the
// gap are left to FEC.
void CZUNUdtRecv::CheckLostGap(stUdtRecvPkt& p, stUinDataInfo& info, stUinDataBuf& channel,
                               uint32_t spacing, uint32_t not_resend, std::vector<uint32_t>& lost) {
  if (p.preLost == 0) return;
  const uint32_t now = Now();
  // The first FirstReqLimit requests go out without delay; after that the packet must have been
  // here longer than the smoothed jitter, which gives reordered packets time to turn up.
  if (UdtElapsed(now, p.recvTick) <= info.DownJitter && p.reqCnt >= FirstReqLimit) return;
  if (p.reqCnt > CntOfCtrlReqTimeDelta && UdtElapsed(now, p.lastReqTick) < spacing) return;
  if (p.meTS <= info.TimelineOut) return;
  if (p.preLost > kMaxPlausibleGap) {
    UDT_LOG(2,
            "request, lost %d is too big, something is wrong, subtype %1d seq %5d cPkgIdx %d uin "
            "%llu",
            p.preLost, p.subType, p.seq, p.pkgIdx, static_cast<unsigned long long>(p.uin));
    // The corrected count is stored, so later scans use it too: 80 lost at index 12 becomes 12, at
    // index 3 it becomes 10. first is computed afterwards and so names the numbers nearest to the
    // packet.
    p.preLost = (p.pkgIdx >= 9 && p.pkgIdx <= kMaxPlausibleGap) ? p.pkgIdx : kFallbackGap;
  }
  const uint32_t first = p.seq - p.preLost;
  UDT_LOG(3,
          "request: subtype %1d preLost %2d notresend %1d LostStartSeq %5d curSeq %5d pkgN %2d "
          "fecN %2d ft %1d fidx %2d gidx %2d PkgIdxLeft %2d ReqCnt %2d MaxReqCnt %2d ReqTimeDelta "
          "%u",
          p.subType, p.preLost, not_resend, first, p.seq, p.totalPkgCnt, p.fecN, p.frameType,
          p.frmIdx, p.gopIdx, p.pkgIdxLeft, p.reqCnt, static_cast<uint32_t>(MaxResendCnt),
          now - (p.reqCnt == 0 ? p.recvTick : p.lastReqTick));
  if (p.preLost < not_resend) {
    UDT_LOG(1, "subtype %d preLost %d dwNotNeedResendNum %d error! uin %llu", p.subType, p.preLost,
            not_resend, static_cast<unsigned long long>(p.uin));
    not_resend = 0;
  }
  if (p.preLost != not_resend) {
    const uint32_t max_resend = MaxResendCnt;
    uint32_t visited = 0;
    uint32_t new_records = 0;
    bool all_given_up = true;
    // Numbers are taken from the low end. For seq 120 with 4 lost and not_resend 1, 116 to 118 are
    // considered and 119 is left to FEC.
    for (uint32_t i = 0; i < p.preLost - not_resend; ++i) {
      if (lost.size() >= kGapRequestLimit) break;
      const uint32_t s = first + i;
      ++visited;
      auto record = channel.requests.find(s);
      if (record == channel.requests.end()) {
        if (max_resend != 0) {
          channel.requests[s] = {now, 1, info.maxFrameSeq, false};
          ++new_records;
          lost.push_back(s);
        }
      } else if (record->second.reqCount < max_resend) {
        lost.push_back(s);
        ++record->second.reqCount;
        record->second.lastReqTick = now;
        // The request that uses up the last allowance leaves the flag true, so the gap can be
        // given up in the same pass.
        if (record->second.reqCount < max_resend) all_given_up = false;
      }
    }
    if (visited > 0 && new_records == 0 && all_given_up) {
      // Every packet of the gap was asked for as often as allowed: the gap is given up.
      p.reqCnt = static_cast<uint16_t>(std::min<uint32_t>(max_resend, 0xFFFF));
      p.lastReqTick = now;
      return;
    }
  }
  p.reqCnt = Increment16(p.reqCnt);
  p.lastReqTick = now;
}

// Answers true when the gap needs no request: FEC can rebuild it, or its requests are used up.
// not_resend is written only when FEC can help, so the caller must initialise it.
bool CZUNUdtRecv::IsNotNeedResend(const stUdtRecvPkt& p, uint32_t* not_resend) const {
  const uint32_t lost = p.preLost;
  const uint32_t fec = p.fecN;
  const uint32_t frame_lost = p.frmLost;
  bool fec_recovers = false;
  if (lost != 0 && fec != 0 && frame_lost < fec) {
    uint32_t v;
    if (frame_lost < lost) {
      *not_resend = frame_lost;
      UDT_LOG(3,
              "resend: subtype %1d pkg lost %d frmlost %d need resend - %d, seq %d gidx %d fidx %d "
              "pidx %d ft %d PkgN %d fecN %d reqCnt %d",
              p.subType, lost, frame_lost, lost - frame_lost, p.seq, p.gopIdx, p.frmIdx, p.pkgIdx,
              p.frameType, p.totalPkgCnt, p.fecN, p.reqCnt);
      v = frame_lost;
    } else {
      UDT_LOG(4,
              "not resend fec: subtype %1d pkg lost %d frmlost %d don't need resend, seq %d gidx "
              "%d fidx %d pidx %d ft %d PkgN %d fecN %d reqCnt %d",
              p.subType, lost, frame_lost, p.seq, p.gopIdx, p.frmIdx, p.pkgIdx, p.frameType,
              p.totalPkgCnt, p.fecN, p.reqCnt);
      v = lost;
    }
    // Holds for a gap of one packet that lies in this frame; longer gaps get at least a partial
    // request.
    fec_recovers = v < 2 && lost <= frame_lost;
    // With 4 FEC packets, 5 lost and 3 of them in this frame, v is 3 and not_resend becomes 2, so
    // the 3 lowest numbers are requested. A v of 0 or 1 keeps the value as it stands.
    if (v == 2 || v == 4) {
      *not_resend = 1;
    } else if (v == 3) {
      *not_resend = 2;
    } else if (v >= 5) {
      *not_resend = 0;
    }
  }
  if (p.reqCnt < MaxResendCnt && !fec_recovers) return false;
  UDT_LOG(3,
          "not resend: subtype %1d preLost %2d curSeq %5d ft %1d fidx %2d gidx %2d pidx %d "
          "PkgIdxLeft %2d FrmLoss %2d FecNum %1d ReqCnt %2d MaxReqCnt %2d CanFecRecov %1d",
          p.subType, p.preLost, p.seq, p.frameType, p.frmIdx, p.gopIdx, p.pkgIdx, p.pkgIdxLeft,
          p.frmLost, p.fecN, p.reqCnt, static_cast<uint32_t>(MaxResendCnt), fec_recovers ? 1 : 0);
  return true;
}

// Retires old request records, which keeps the map from growing, and adds those not marked
// received to the channel's failure total. The first call only starts the timer.
void CZUNUdtRecv::CheckPkgRequestFail() {
  const uint32_t now = Now();
  if (!fail_check_started_) {
    fail_check_started_ = true;
    last_fail_check_tick_ = now;
    return;
  }
  if (UdtElapsed(now, last_fail_check_tick_) <= kFailCheckMs) return;
  last_fail_check_tick_ = now;
  // An RTT of 300 and a largest timeline delta of 1500 give 1520 ms; small values are raised to
  // 1000.
  const uint32_t max_age =
      std::max<uint32_t>(std::max<uint32_t>(m_dwTimelineDeltaMax, m_dwRTT) + 20, kMinFailAgeMs);
  for (auto& [key, channel] : m_mapUinInPkt) {
    uint32_t failed = 0;
    for (auto it = channel.requests.begin(); it != channel.requests.end();) {
      if (UdtElapsed(now, it->second.lastReqTick) > max_age) {
        if (!it->second.received) ++failed;
        it = channel.requests.erase(it);
      } else {
        ++it;
      }
    }
    if (failed > 0) {
      channel.TotalReqFail += failed;
      UDT_LOG(2, "CheckPkgRequestFail: subtype %1d curNum %3d totalNum %5d Uin %llu", key.second,
              failed, channel.TotalReqFail, static_cast<unsigned long long>(key.first));
    }
  }
}

// Flattens the per-channel lists into one request for the sink; with nothing to ask or no sink
// attached, nothing is sent.
void CZUNUdtRecv::SendResendRequest(const LostMap& lost) {
  std::vector<ResendReqEntry> entries;
  for (const auto& [key, seqs] : lost) {
    for (uint32_t s : seqs) entries.push_back({key.first, key.second, s, 0});
  }
  if (entries.empty() || !sink_) return;
  sink_->SendUDTResendRequest(0, entries, 1, 1);
}
