// The receiver's records: a received packet, a channel (one sender's stream of one sub type)
// and a user's timeline. All of them belong to the receiver thread.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "net/udt/receive/seq_window.h"
#include "net/udt/wire/raw_data.h"

// Stream sub types of the UDT header.
enum UdtRecvSubType : uint8_t {
  kSubTypeV1 = 0,  // header version 1 carries none
  kSubTypeAudio = 1,
  kSubTypeMainVideo = 2,
  kSubTypeSmallVideo = 3,
  kSubTypeSubVideo = 7,
};

constexpr bool IsVideoSubType(uint8_t sub_type) {
  return sub_type == kSubTypeMainVideo || sub_type == kSubTypeSmallVideo ||
         sub_type == kSubTypeSubVideo;
}

// Bits of the Mode receive parameter.
enum UdtRecvMode : uint32_t {
  kModeLowDelay = 1,
  kModeSpeed = 4,
  kModeDirectAudio = 8,
  kModeSpeedWholeJitter = 32,  // with kModeSpeed: the target takes the whole jitter
  kModeNoLinkMicQuickOut = 64,
};

inline constexpr uint32_t kNothingOutput = 0xFFFFFFFF;

struct stUdtRecvPkt {
  uint32_t seq = 0;     // the sender's per-sub-type counter
  uint32_t dataTS = 0;  // media time stamp as received
  uint64_t uin = 0;
  uint32_t frameSeq = 0;  // the UDT header's sequence
  AVScopePtr<IUDTRawData> raw;
  uint32_t recvTick = 0;
  uint8_t subType = 0;
  uint8_t preLost = 0;  // packets missing right before this one
  uint8_t lastOfFrame = 0;
  uint8_t gopIdx = 0;
  uint8_t frmIdx = 0;
  uint8_t pkgIdx = 0;
  uint8_t frameType = 0;  // 0 = I frame
  uint8_t totalPkgCnt = 0;
  uint8_t fecN = 0;
  uint8_t frmLost = 0;  // lost packets of this packet's frame up to it
  uint8_t lossMarked = 0;
  uint16_t pkgIdxLeft = 0;
  uint16_t reqCnt = 0;  // requests made for the gap before this packet
  uint32_t meTS = 0;    // media time stamp for ordering and release
  uint32_t lastReqTick = 0;
};

// One resend request for a missing sequence number.
struct ReqRecord {
  uint32_t lastReqTick = 0;
  uint32_t reqCount = 0;
  uint32_t frameSeqAtReq = 0;  // the user's highest header sequence when first asked
  bool received = false;
};

// Widens a 16-bit header tick to 32 bits across its wrap (for the receive log).
struct TickExtendEntry {
  uint32_t tsBase = 0;
  uint16_t lastTick = 0;
  uint8_t tsSwitch = 0;

  uint32_t Extend(uint16_t tick);
};

using ChannelKey = std::pair<uint64_t, uint8_t>;  // uin, sub type
using LostMap = std::map<ChannelKey, std::vector<uint32_t>>;

// One channel: the packets of one sender and sub type waiting for output.
struct stUinDataBuf {
  uint32_t lastRecvTick = 0;
  uint32_t startTick = 0;
  std::map<uint32_t, stUdtRecvPkt> pkts;     // waiting for output, by seq
  std::map<uint32_t, stUdtRecvPkt> history;  // output copies without payload, for gaps
  SeqWindow window;
  uint32_t lastOutSeq = kNothingOutput;
  uint32_t totalLost = 0;
  uint32_t firstOutTS = 0;
  uint32_t outStarted = 0;
  std::map<uint32_t, uint32_t> seen;  // seq -> receive tick, for duplicates
  std::map<uint32_t, ReqRecord> requests;
  uint32_t IFrameState = 0;  // 0, 1 I frame received, 2 its last packet output
  uint32_t lastGopSeq = kNothingOutput;
  uint32_t lastGopIdx = 0;
  uint32_t GopCnt = 0;
  uint32_t firstFramesState = 0;
  uint32_t targetPlayDelay = 0;  // "RTS"
  uint32_t curPlayDelay = 0;     // "AudDelay"
  uint32_t lastAudioRecvTick = 0;
  uint32_t lastPlayDelayStepTick = 0;
  // First-I-frame statistics.
  uint32_t firstIFrameRecvTime = 0;
  uint32_t firstIFrameFrameTime = 0;
  uint32_t firstIFrameDecodable = 0xFFFFFFFF;
  uint32_t timeUntilDecodable = 0;
  bool decodableSeen = false;
  // Delay statistics.
  uint32_t configuredMinDelay = 0;
  uint32_t configuredMaxDelay = 0;
  uint32_t realMinDelay = 0xFFFFFFFF;
  uint32_t realMaxDelay = 0;
  uint32_t realDelaySum = 0;
  uint32_t realDelayCount = 0;
  uint32_t realDelaySample = 0;
  // Totals.
  uint32_t SkipNum = 0;
  uint32_t StampErrCnt = 0;
  uint32_t TotalRecv = 0;
  uint32_t TotalLoss = 0;
  uint32_t TotalReqFail = 0;
  uint32_t lastFT = 0xFFFFFFFF;
  uint32_t IFrmCount = 0;
  uint32_t decodable = 0;
  uint32_t flags = 0;  // kLogNextReceived, kLogNextOutput
  uint32_t outStartForced = 0;
  uint8_t lateFlag = 0;
  int32_t tarSync = 0;
  int32_t sync = 0;
  uint32_t lastSyncStepTick = 0;
};

// Channel and info flags: log the next event of the kind at the higher level.
inline constexpr uint32_t kLogNextReceived = 1;
inline constexpr uint32_t kLogNextOutput = 2;
inline constexpr uint32_t kLogNextStep = 4;

// One sender's output clock and the delay trackers that steer it.
struct stUinDataInfo {
  uint32_t TimelineOut = 0;  // 0: not started
  uint32_t maxMeTS = 0;
  uint32_t TimelineMin = 0xFFFFFFFF;
  uint32_t TimelineMax = 0;
  uint32_t resetState = 0;  // timeline-maximum reset: 0 none, 1 requested, 2 done
  uint32_t lastStepTick = 0;
  uint32_t videoFlags = 0;  // 1, 2, 4: sub type 2, 3, 7 seen
  uint32_t FFactor = 12;
  uint32_t ExWaitTick = 0;
  uint32_t flags = 0;
  uint32_t zeroDataCount = 0;
  uint32_t syncPauseTick = 0;
  bool syncPaused = false;
  uint32_t maxFrameSeq = 0;
  uint32_t DownMin = 0xFFFFFFFF;
  uint32_t DownMax = 0;
  uint32_t DownJitter = 0;
  uint32_t jumpPending = 0;
  uint32_t maxCand = 0;
  uint32_t subMax = 0;
  uint32_t lastMaxUpdateTick = 0;
  uint32_t lastResetTick = 0;
  uint32_t Target = 0;
  uint32_t DataLen = 0;
  uint32_t LinkMicQuickOut = 0;  // 0 none, 1 active, 2 done
  uint32_t lastGopIdx = 0;
};

// The spread of a user's delay trackers; none while the minimum lies above the maximum.
inline uint32_t TimelineJitter(const stUinDataInfo& info) {
  return info.TimelineMax > info.TimelineMin ? info.TimelineMax - info.TimelineMin : 0;
}

// Audio/video sync differences of one user (sub types 2, 3, 7 and audio).
struct SyncDiffEntry {
  uint64_t uin = 0;
  int32_t main = 0;
  int32_t min = 0;
  int32_t sub = 0;
  int32_t audio = 0;
};
