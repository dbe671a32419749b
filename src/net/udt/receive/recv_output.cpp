// Paced output: each channel's packets leave in sequence order as the user's timeline reaches
// them, after a start rule, with a play delay and an audio/video sync offset; the first GOP of
// a low-delay stream gets a quick start, and direct-audio mode short-circuits audio.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "net/udt/receive/udt_recv.h"
#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNUdtRecv";
constexpr char kUdtLogSource[] = "ZUNUDTRecv";

constexpr uint32_t kStartWaitMs = 500;
constexpr uint32_t kPlayDelayStepMs = 10;
constexpr uint32_t kLowDelayLossUnit = 750;
constexpr uint32_t kAudioLossUnit = 2000;
constexpr uint32_t kSyncPauseMs = 30000;
constexpr int32_t kSyncDeadBand = 51;
constexpr uint32_t kSyncStepMs = 20;
constexpr uint32_t kSyncBufferMargin = 50;
constexpr uint32_t kSpeedSeqBack = 30;
constexpr uint32_t kMaxGopStep = 32768;

// The partner video channel of a user's audio: main video, else sub video.
stUinDataBuf* PartnerVideo(std::map<ChannelKey, stUinDataBuf>& channels, uint64_t uin) {
  auto it = channels.find({uin, kSubTypeMainVideo});
  if (it == channels.end()) it = channels.find({uin, kSubTypeSubVideo});
  return it == channels.end() ? nullptr : &it->second;
}

void StepToward(uint32_t& value, uint32_t target) {
  if (value < target) {
    ++value;
  } else if (value > target) {
    --value;
  }
}
}  // namespace

// Timelines are advanced for all users before any channel is served, so a user's audio and video
// are measured against a timeline updated in the same pass.
void CZUNUdtRecv::OutputByTimeline() {
  if (m_dwRoomState == kRoomEntered) {
    for (auto& [uin, info] : m_mapUinDataInfo) CalcTimelineOut(uin, info);
  }
  for (auto it = m_mapUinInPkt.begin(); it != m_mapUinInPkt.end(); ++it) {
    if (it->first.second == kSubTypeAudio) {
      OutPacketAudio(it->second, it->first.first);
    } else {
      OutPacketVideo(it->second, it->first.first, it->first.second);
    }
  }
}

// Start rule of a channel that has not begun output: true means keep waiting. The output methods
// ask only while outStarted is 0, so once that is set the rule is no longer applied.
bool CZUNUdtRecv::OutPutDelay(stUinDataBuf& c, uint64_t uin, uint8_t sub_type) {
  const uint32_t now = Now();
  uint32_t waited = now - c.startTick;
  // A start tick ahead of now would make the unsigned wait huge, so it is taken as 0. outStarted
  // is already set here, so even if this call answers true, the next output attempt skips the
  // rule.
  if (UdtTimeAfter(c.startTick, now)) {
    c.outStarted = 1;
    UDT_LOG(1, "OutPutDelay, tick overturn happened! tick %d dwRecvFirstPkgTime %d", now,
            c.startTick);
    waited = 0;
  }
  if (!c.pkts.empty()) {
    const stUdtRecvPkt& head = c.pkts.begin()->second;
    if (sub_type == kSubTypeAudio) {
      const stUinDataBuf* video = PartnerVideo(m_mapUinInPkt, uin);
      if (video && video->outStarted == 1) {
        c.outStartForced = 1;
        c.outStarted = 1;
      }
    } else if (head.frameType == 0) {
      c.outStartForced = 1;
      c.outStarted = 1;
      if (sub_type == kSubTypeMainVideo || sub_type == kSubTypeSubVideo) {
        if (stUinDataBuf* audio = FindChannel(uin, kSubTypeAudio)) {
          audio->outStartForced = 1;
          audio->outStarted = 1;
        }
      }
    }
  }
  // With OutDelay 200, a low-delay channel starts after more than 200 ms, any other after more
  // than 500 ms, unless something above forced it earlier.
  if (c.outStartForced != 1 && waited <= kStartWaitMs && !(LowDelay() && waited > OutDelay)) {
    return true;
  }
  c.outStarted = 1;
  c.outStartForced = 1;
  UDT_LOG(1, "Chn waiting for output is done, DelayTime %d GopCnt %d OutPutDelay", waited,
          c.GopCnt);
  return false;
}

// Moves the channel's sync offset gradually towards its target. A step shifts one unit from
// tarSync to sync, so their sum stays the same; a tarSync of 60 takes ten steps and then rests at
// 50, inside the dead band.
void CZUNUdtRecv::SyncStep(stUinDataBuf& c, const stUinDataInfo& info) {
  const uint32_t now = Now();
  if (!info.syncPaused || UdtElapsed(now, info.syncPauseTick) >= kSyncPauseMs) {
    if (std::abs(c.tarSync) >= kSyncDeadBand && UdtElapsed(now, c.lastSyncStepTick) > kSyncStepMs) {
      c.lastSyncStepTick = now;
      if (c.tarSync < 0) {
        --c.sync;
        ++c.tarSync;
      } else {
        ++c.sync;
        --c.tarSync;
      }
    }
    return;
  }
  // While paused, the target is dropped and the offset returns to 0 by one unit per call, without
  // the 20 ms spacing.
  c.tarSync = 0;
  if (c.sync > 0) {
    --c.sync;
  } else if (c.sync < 0) {
    ++c.sync;
  }
}

// Passes one packet to Deliver, takes the play delay it reports as the channel's new target and
// adds up the losses. The caller must update lastOutSeq afterwards, because the gap test and the
// answer, whether anything was output before, rely on the old value.
bool CZUNUdtRecv::HandOver(stUinDataBuf& c, stUdtRecvPkt& p, const char* who) {
  uint32_t play_delay = 0;
  Deliver(p, &play_delay, who);
  c.targetPlayDelay = play_delay;
  const bool output_before = c.lastOutSeq != kNothingOutput;
  if (output_before && p.seq - c.lastOutSeq >= 2 && p.preLost == 0) {
    UDT_LOG(3, "PrePkgLost is Error! %u,%u", p.seq, c.lastOutSeq);
  }
  c.totalLost += p.preLost;
  c.TotalLoss += p.preLost;
  if (c.firstOutTS == 0 || !output_before) c.firstOutTS = p.meTS;
  return output_before;
}

// Releases the audio packets that are due and answers how many left. Nothing leaves before the
// room is entered and the start rule has passed, and the loop stops at the first packet not yet
// due, so order is kept.
uint32_t CZUNUdtRecv::OutPacketAudio(stUinDataBuf& c, uint64_t uin) {
  if (m_dwRoomState != kRoomEntered) {
    UDT_LOG(1, "OutPacketAudioNew RoomState:%u is Wrong!", static_cast<uint32_t>(m_dwRoomState));
    return 0;
  }
  if (c.outStarted == 0 && OutPutDelay(c, uin, kSubTypeAudio)) return 0;
  stUinDataInfo* info = FindInfo(uin);
  if (c.pkts.empty() || !info) return 0;
  const uint32_t now = Now();
  SyncStep(c, *info);
  // The play delay glides by one unit per step, so a rise of 40 takes more than 400 ms instead of
  // causing a jump.
  if (UdtElapsed(now, c.lastPlayDelayStepTick) > kPlayDelayStepMs) {
    c.lastPlayDelayStepTick = now;
    StepToward(c.curPlayDelay, c.targetPlayDelay);
  }
  // 0 means the user's timeline has not started. It is shared by audio and video, so whichever
  // channel gets here first sets it from its head packet.
  if (info->TimelineOut == 0) {
    info->TimelineOut = c.pkts.begin()->second.meTS;
    info->lastStepTick = now;
    UDT_LOG(1, "TimelineOut Init %u Uin:%llu OutPacketAudioNew", info->TimelineOut,
            static_cast<unsigned long long>(uin));
  }
  const int32_t offset = SpeedMode() ? 0 : c.sync;
  const bool low_delay = LowDelay();
  uint32_t released = 0;
  for (auto it = c.pkts.begin(); it != c.pkts.end();) {
    stUdtRecvPkt& p = it->second;
    // Until the first audio packet is out, audio stamped before the first video output is
    // discarded, so that sound does not lead the picture.
    if (c.lastOutSeq == kNothingOutput) {
      const stUinDataBuf* video = PartnerVideo(m_mapUinInPkt, uin);
      if (video && video->firstOutTS != 0 && p.meTS < video->firstOutTS) {
        UDT_LOG(1, "Skip audio packet at beginning seq %u StartStamp:%u PacketStamp:%u", p.seq,
                video->firstOutTS, p.meTS);
        it = c.pkts.erase(it);
        continue;
      }
    }
    // A positive offset delays; a negative one wraps in unsigned arithmetic and advances. With the
    // timeline at 5000, a play delay of 40 and an offset of 20, packets stamped up to 5020 leave.
    // Without a sink the queue is kept.
    if (!sink_ || p.meTS + static_cast<uint32_t>(offset) > c.curPlayDelay + info->TimelineOut) {
      break;
    }
    HandOver(c, p, "OutPacketAudioNew");
    c.window.Add(p.seq);
    c.lastOutSeq = p.seq;
    if (p.preLost > 0) {
      // A loss in front of a packet sets an extra wait. For a down loss of 4500 the low-delay
      // factor is 4500 / 750 = 6 and the other one 4500 / 2000 + 1 = 3; low delay also keeps a
      // larger earlier wait.
      const uint32_t down_loss = m_dwDownLoss;
      info->ExWaitTick =
          low_delay ? std::max(info->ExWaitTick, (down_loss / kLowDelayLossUnit) * ScaleFactor)
                    : (down_loss / kAudioLossUnit + 1) * ScaleFactor;
      info->FFactor = BufFastFactor;
      UDT_LOG(1,
              "OutPacketAudioNew lost %d Packets Before %u ExWaitTick %u m_dwDownLoss100 %d, "
              "curDiffAV %d pkgListSize %d",
              p.preLost, p.seq, info->ExWaitTick, down_loss, c.sync,
              static_cast<int>(c.pkts.size()));
    }
    const bool loud = log_print_ || (c.flags & kLogNextOutput);
    c.flags &= ~kLogNextOutput;
    UDT_LOG(loud ? 1 : 4,
            "OutPkt type:%d Seq:%u %u TLO:%u ME:%u DataLen:%u Jitter:%u Tickout:%u FT:%d GOP:%d "
            "FIdx:%d Data:%d Fec:%d AudDelay:%u RTS:%u Uin:%llu OutTick:%u Sync:%d %d TarSync:%d "
            "LMQO %d",
            p.subType, p.seq, p.frameSeq, info->TimelineOut, p.meTS, info->DataLen,
            TimelineJitter(*info), now - p.recvTick, p.frameType, p.gopIdx, p.frmIdx,
            p.raw ? static_cast<int>(p.raw->GetLength()) : 0, p.fecN, c.curPlayDelay,
            c.targetPlayDelay, static_cast<unsigned long long>(uin), now, c.sync, offset, c.tarSync,
            info->LinkMicQuickOut);
    // The record, without its payload, lets the resend scan go on asking for the gap before this
    // packet after it has left the queue.
    if (IsResendActive()) {
      stUdtRecvPkt copy = p;
      copy.raw.reset();
      c.history[p.seq] = std::move(copy);
    }
    it = c.pkts.erase(it);
    ++released;
  }
  return released;
}

// Video counterpart of OutPacketAudio: it applies no play delay, but handles the quick start of
// the first GOP and, in speed mode, numbers that run backwards.
uint32_t CZUNUdtRecv::OutPacketVideo(stUinDataBuf& c, uint64_t uin, uint8_t sub_type) {
  if (m_dwRoomState != kRoomEntered) {
    UDT_LOG(1, "OutPacketVideoNew RoomState:%u is Wrong!", static_cast<uint32_t>(m_dwRoomState));
    return 0;
  }
  if (c.outStarted == 0 && OutPutDelay(c, uin, sub_type)) return 0;
  stUinDataInfo* info = FindInfo(uin);
  if (c.pkts.empty() || !info) return 0;
  const uint32_t now = Now();
  SyncStep(c, *info);
  if (info->TimelineOut == 0) {
    const stUdtRecvPkt& head = c.pkts.begin()->second;
    info->TimelineOut = head.meTS;
    info->lastStepTick = now;
    info->lastGopIdx = head.gopIdx;
    UDT_LOG(1, "TimelineOut Init %u Uin:%llu OutPacketVideoNew", info->TimelineOut,
            static_cast<unsigned long long>(uin));
  }
  int32_t offset = SpeedMode() ? 0 : c.sync;
  const bool speed = SpeedMode();
  uint32_t released = 0;
  for (auto it = c.pkts.begin(); it != c.pkts.end();) {
    stUdtRecvPkt& p = it->second;
    if (info->LinkMicQuickOut == 1) {
      if (p.gopIdx == info->lastGopIdx) {
        UDT_LOG(2,
                "send pkg, old tl %d, new tl %d, type %d seq %u gidx %d fidx %d pidx %d mets %d "
                "pkgsize %d uin %llu",
                info->TimelineOut, p.meTS, p.subType, p.seq, p.gopIdx, p.frmIdx, p.pkgIdx, p.meTS,
                static_cast<int>(c.pkts.size()), static_cast<unsigned long long>(uin));
        // Moving the timeline to the packet's own stamp and clearing the offset makes it due at
        // once, so the first GOP leaves without pacing.
        info->TimelineOut = p.meTS;
        offset = 0;
      } else {
        UDT_LOG(2,
                "send second gop pkg, reset dwLinkMicQuickOut to 0, type %d seq %u gidx %d fidx %d "
                "pidx %d mets %d pkgsize %d uin %llu",
                p.subType, p.seq, p.gopIdx, p.frmIdx, p.pkgIdx, p.meTS,
                static_cast<int>(c.pkts.size()), static_cast<unsigned long long>(uin));
        ResetLinkMicQuickOut(c, uin, sub_type, *info);
      }
    }
    if (!sink_ || p.meTS + static_cast<uint32_t>(offset) > info->TimelineOut) {
      if (sub_type == kSubTypeV1 && sink_) {
        ++it;  // not due yet; a later one may be
        continue;
      }
      break;
    }
    const bool output_before = HandOver(c, p, "OutPacketVideoNew");
    info->lastGopIdx = p.gopIdx;
    // In speed mode a slightly late packet must not pull lastOutSeq back: after 500, packet 480 is
    // delivered but leaves 500 in place. A step back of 30 or more, such as 470, is taken as the
    // new position.
    if (!speed || !output_before || p.seq >= c.lastOutSeq ||
        c.lastOutSeq - p.seq >= kSpeedSeqBack) {
      c.window.Add(p.seq);
      c.lastOutSeq = p.seq;
    }
    OutVideoStatInfo(c, p);
    if (p.preLost > 0) {
      const uint32_t down_loss = m_dwDownLoss;
      info->ExWaitTick = (down_loss / LossFactor + 1) * ScaleFactor;
      info->FFactor = BufFastFactor;
      UDT_LOG(2,
              "OutPacketVideoNew lost %d Packets Before %u ExWaitTick %u m_dwDownLoss100 %d "
              "curDiffAV %d pkgListSize %d",
              p.preLost, p.seq, info->ExWaitTick, down_loss, c.sync,
              static_cast<int>(c.pkts.size()));
    }
    const bool loud = log_print_ || (c.flags & kLogNextOutput);
    c.flags &= ~kLogNextOutput;
    UDT_LOG(loud ? 2 : 4,
            "OutPkt type:%d Seq:%u %u TLO:%u ME:%u DataLen:%u Jitter:%u Tickout:%u FT:%d GOP:%d "
            "FIdx:%d PIdx:%d Data:%d Fec:%d Uin:%llu OutTick:%u Sync:%d %d TarSync:%d LMQO %d",
            p.subType, p.seq, p.frameSeq, info->TimelineOut, p.meTS, info->DataLen,
            TimelineJitter(*info), now - p.recvTick, p.frameType, p.gopIdx, p.frmIdx, p.pkgIdx,
            p.raw ? static_cast<int>(p.raw->GetLength()) : 0, p.fecN,
            static_cast<unsigned long long>(uin), now, c.sync, offset, c.tarSync,
            info->LinkMicQuickOut);
    it = c.pkts.erase(it);
    ++released;
  }
  return released;
}

// Ends the quick start of a low-delay stream's first GOP. The timeline goes back to the earliest
// head among the channel and its partner streams, so that audio queued behind a flushed GOP (or
// video behind audio) is paced from its own head instead of leaving in a burst. A stream that
// is neither audio nor video has no partner.
void CZUNUdtRecv::ResetLinkMicQuickOut(stUinDataBuf& c, uint64_t uin, uint8_t sub_type,
                                       stUinDataInfo& info) {
  info.LinkMicQuickOut = 2;
  UDT_LOG(2, "reset link mic quick out to 2");
  if (c.pkts.empty()) {
    UDT_LOG(2, "no packet in stUinDataBuf");
    UDT_LOG(2, "reset timelineout but dwOutTS is 0");
    return;
  }
  const stUdtRecvPkt& head = c.pkts.begin()->second;
  uint32_t t = head.meTS;
  UDT_LOG(2, "reset timelineout, dwTimelineOut %u dwOutTS %u, type %d seq %u uin %llu",
          info.TimelineOut, t, sub_type, head.seq, static_cast<unsigned long long>(uin));
  // 0 stands for no such stream or an empty queue, which is why the comparisons below skip it.
  auto head_of = [&](uint8_t partner) -> uint32_t {
    const stUinDataBuf* other = FindChannel(uin, partner);
    return other && !other->pkts.empty() ? other->pkts.begin()->second.meTS : 0;
  };
  // With the video head at 9000 and queued audio at 8200 the timeline goes to 8200; without older
  // audio it is set to 9000.
  if (IsVideoSubType(sub_type)) {
    const uint32_t audio = head_of(kSubTypeAudio);
    if (audio != 0 && audio < t) {
      t = audio;
      UDT_LOG(2, "find a aud min outTS %u", t);
    }
  } else if (sub_type == kSubTypeAudio) {
    struct Partner {
      uint8_t sub_type;
      const char* line;
    };
    static constexpr Partner kPartners[] = {{kSubTypeMainVideo, "find a max vid min outTS %u"},
                                            {kSubTypeSmallVideo, "find a min vid min outTS %u"},
                                            {kSubTypeSubVideo, "find a sub vid min outTS %u"}};
    for (const Partner& partner : kPartners) {
      const uint32_t video = head_of(partner.sub_type);
      if (video != 0 && video < t) {
        t = video;
        UDTLog(2, kUdtLogTag, kUdtLogSource, __LINE__, __func__, partner.line, t);
      }
    }
  }
  if (t != 0) {
    UDT_LOG(2, "reset timelineout from %u to dwOutTS %u, type %d seq %u uin %llu", info.TimelineOut,
            t, sub_type, head.seq, static_cast<unsigned long long>(uin));
    info.TimelineOut = t;
  } else {
    UDT_LOG(2, "reset timelineout but dwOutTS is 0");
  }
}

// Turns the sync differences reported since the last call into a target offset per channel, which
// SyncStep then approaches. The list and the pause request are taken out under the lock and worked
// on after it is released.
void CZUNUdtRecv::HandleSyncDiff() {
  std::list<SyncDiffEntry> diffs;
  uint32_t pause_tick;
  uint64_t pause_uin;
  {
    VLockGuard hold(sync_lock_);
    diffs.swap(sync_diffs_);
    pause_tick = sync_pause_tick_;
    pause_uin = sync_pause_uin_;
    sync_pause_tick_ = 0;
    sync_pause_uin_ = 0;
  }
  for (const SyncDiffEntry& e : diffs) {
    stUinDataInfo* info = FindInfo(e.uin);
    if (!info) continue;
    struct Stream {
      uint8_t sub_type;
      int32_t diff;
    };
    const Stream streams[] = {{kSubTypeMainVideo, e.main},
                              {kSubTypeSmallVideo, e.min},
                              {kSubTypeSubVideo, e.sub},
                              {kSubTypeAudio, e.audio}};
    int32_t most = -INT32_MAX;
    for (const Stream& s : streams) {
      const stUinDataBuf* c = FindChannel(e.uin, s.sub_type);
      const int32_t current = s.diff - (c ? c->sync : 0);
      UDT_LOG(4, "CurDiff:%d,Index:%d", current, s.sub_type);
      most = std::max(most, current);
    }
    const stUinDataBuf* audio = FindChannel(e.uin, kSubTypeAudio);
    const uint32_t play_delay = audio ? audio->curPlayDelay : 0;
    const int32_t audio_sync = audio ? audio->sync : 0;
    const uint32_t jitter = TimelineJitter(*info);
    const uint32_t room = static_cast<uint32_t>(most) + kSyncBufferMargin + play_delay + jitter;
    // Chooses which stream moves. Main 100, the others 0 and no offsets, play delay or jitter give
    // most = 100: with DataLen 120, within 100 + 50, audio is to be delayed by 100 and main stays;
    // with DataLen 400 the target is 0 and main is to be advanced by 100.
    const int32_t target = info->DataLen <= room ? most : -audio_sync;
    int32_t targets[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
      if (stUinDataBuf* c = FindChannel(e.uin, streams[i].sub_type)) {
        c->tarSync = target - streams[i].diff;
        targets[i] = c->tarSync;
      }
    }
    UDT_LOG(4, "SetTargetDiff Main:%d, Sub:%d, Audio:%d, MainTar:%d, SubTar:%d, AudioTar:%d",
            e.main, e.sub, e.audio, targets[0], targets[2], targets[3]);
  }
  // Recorded after the targets, so for the same user the pause wins: SyncStep clears tarSync while
  // it lasts.
  if (pause_uin != 0 && pause_tick != 0) {
    if (stUinDataInfo* info = FindInfo(pause_uin)) {
      info->syncPauseTick = pause_tick;
      info->syncPaused = true;
    }
  }
}

void CZUNUdtRecv::CalcVidGopInfo(stUinDataBuf& c, stUdtRecvPkt& p) {
  const uint32_t now = Now();
  if (c.lastGopSeq == kNothingOutput) {
    c.lastGopSeq = p.seq;
    c.lastGopIdx = p.gopIdx;
    if (p.frameType != 0) {
      UDT_LOG(1, "First pkg isn't I frame, ft %1d gIdx %2d fIdx %2d pIdx %2d seq %5d", p.frameType,
              p.gopIdx, p.frmIdx, p.pkgIdx, p.seq);
    } else {
      c.GopCnt = 1;
      c.firstIFrameRecvTime = now - c.startTick;
      UDT_LOG(2, "FirstIFrmRecv: time %d cur %d chn_start %d", c.firstIFrameRecvTime, now,
              m_dwRecvStartTime);
    }
  } else {
    // Older and repeated packets give a huge step or 0, so they cannot count a GOP twice or move
    // the reference back.
    const uint32_t d = p.seq - c.lastGopSeq;
    if (d > 0 && d < kMaxGopStep) {
      if (p.gopIdx != c.lastGopIdx) {
        ++c.GopCnt;
        stUinDataInfo* info = FindInfo(p.uin);
        if (c.GopCnt == PushGopN + 1 && info) {
          UDT_LOG(2, "TimelineMinReset: old-dwVidResetTimelineMin %1d, GopCnt %1d",
                  info->resetState, c.GopCnt);
          if (info->resetState == 0) info->resetState = 1;
        }
      }
      c.lastGopSeq = p.seq;
      c.lastGopIdx = p.gopIdx;
    } else if (p.frameType == 0 && c.GopCnt == 0) {
      c.GopCnt = 1;
      c.firstIFrameRecvTime = now - c.startTick;
      UDT_LOG(1, "FirstIFrmRecv: out of order, time %d cur %d chn_start %d", c.firstIFrameRecvTime,
              now, m_dwRecvStartTime);
    }
  }
  // totalPkgCnt leaves out the FEC packets, so this marks the last data packet; it does not prove
  // that the frame is complete.
  p.lastOfFrame = p.pkgIdx + 1 == p.totalPkgCnt ? 1 : 0;
  if (p.lastOfFrame && p.frameType == 0 && c.IFrameState == 0) {
    c.IFrameState = 1;
    UDT_LOG(3, "Recv I Frame!");
  }
}

void CZUNUdtRecv::OutVideoStatInfo(stUinDataBuf& c, const stUdtRecvPkt& p) {
  const uint32_t now = Now();
  bool frame_ended = false;
  if (p.frameType == 0 && (p.lastOfFrame || p.pkgIdx >= p.totalPkgCnt)) {
    if (c.IFrameState != 2) {
      // Packs three figures into one number: 300 ms, 2 FEC packets and 1 loss give 300 * 65536 +
      // 512 + 1 = 19661313.
      first_iframe_record_ = (now - c.startTick) * 65536 + uint32_t{p.fecN} * 256 + p.frmLost;
      UDT_LOG(1,
              "I-frame last pkg is out, tickTime %5d fecN %1d Lost %1d gIdx %2d gCnt %2d fIdx %2d "
              "pIdx %2d Account %llu",
              now - c.startTick, p.fecN, p.frmLost, p.gopIdx, c.GopCnt, p.frmIdx, p.pkgIdx,
              static_cast<unsigned long long>(p.uin));
    }
    c.IFrameState = 2;
    frame_ended = true;
  }
  if (c.lastFT == 0xFFFFFFFF) c.lastFT = p.frameType;
  if (p.frameType == 0) c.decodable = p.fecN >= p.frmLost ? 1 : 0;
  if (!(frame_ended && c.decodable)) {
    if (c.lastFT == p.frameType) return;
    if (c.lastFT != 0) {
      c.decodable = 0;
      c.lastFT = p.frameType;
      return;
    }
  }
  ++c.IFrmCount;
  if (c.IFrmCount == 1) {
    c.firstIFrameDecodable = c.decodable;
    UDT_LOG(1, "first I-frm IsDecoded %1d, cur-gIdx %2d gCnt %2d cur-fIdx %2d Uin %llu",
            c.decodable, p.gopIdx, c.GopCnt, p.frmIdx, static_cast<unsigned long long>(p.uin));
  }
  if (frame_ended && c.decodable && !c.decodableSeen) {
    c.decodableSeen = true;
    c.timeUntilDecodable = now - c.startTick;
    UDT_LOG(1,
            "first I-frm can be decoded, Elp time %d RecvStartTime %d cur-gIdx %2d gCnt %2d "
            "cur-fIdx %2d Uin %llu.",
            c.timeUntilDecodable, m_dwRecvStartTime, p.gopIdx, c.GopCnt, p.frmIdx,
            static_cast<unsigned long long>(p.uin));
  }
  c.decodable = 0;
  c.lastFT = p.frameType;
}

// Hands audio straight to the sink, with no queue, timeline or play delay. An audio queue left
// from before is thrown away with its packets. pkt must not live in that queue, since it is read
// again after the erase.
void CZUNUdtRecv::SendAudioPkgDirectly(stUdtRecvPkt& pkt) {
  if (sink_) {
    uint32_t ignored = 0;
    sink_->OnUDTRecvData(pkt.raw.get(), &ignored);
  }
  auto it = m_mapUinInPkt.find({pkt.uin, kSubTypeAudio});
  if (it != m_mapUinInPkt.end()) {
    UDT_LOG(1, "SendAudioPkgDirectly clear audio m_mapUinInPkt, UIN:%llu",
            static_cast<unsigned long long>(pkt.uin));
    m_mapUinInPkt.erase(it);
    if (!HasChannelOf(pkt.uin)) LowerUserCount();
  }
  UDT_LOG(4,
          "UDTR audio pkt send out directly, SubType:%u dwSenerSeq:%u dwSeq:%u dwTimeStamp:%u mode "
          "%d llAccount:%llu",
          pkt.subType, pkt.seq, pkt.frameSeq, pkt.meTS, static_cast<uint32_t>(Mode),
          static_cast<unsigned long long>(pkt.uin));
}
