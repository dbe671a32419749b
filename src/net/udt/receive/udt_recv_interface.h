// The face of the reliable UDP receiver to the room network, and what it needs of the room
// network in return. The room network hands in every downlink UDT media frame; the receiver
// orders them per sender and stream, asks for missing ones, and gives each back (on its own
// thread "UDTRecv") when the sender's timeline reaches it.
#pragma once

#include <cstdint>
#include <span>

#include "net/udt/wire/raw_data.h"

// The receive parameters that the server sends (through the room logic). Zero or the marker
// values named below select the defaults; see CZUNUdtRecv::UDTSetRecvParams.
struct UDTRecvParams {
  uint16_t TimelineDeltaMax = 0;
  uint16_t FirstReGetTime = 0;
  uint16_t RequestInterval = 0;
  uint16_t GetTimeout = 0;  // not read by the receiver
  uint16_t CalcTimer = 0;
  uint16_t TimelineDelta = 0;
  uint16_t OutDelay = 0;
  uint16_t MinDelay = 0;
  uint16_t Mode = 0;
  uint16_t PushGopN = 0;
  uint16_t MaxResendCnt = 0;
  uint16_t ResendScanTime = 0;
  uint16_t ResendTimeDelta = 0;
  uint16_t MinLossOfResend = 0;  // percent
  uint16_t ResendCtrl = 0;       // high byte FirstReqLimit, low byte CntOfCtrlReqTimeDelta
  uint16_t CalcTimelineChangeRange = 0;
  uint16_t CalcTimelineChangValue = 0;
  uint16_t BufExtBigDelta = 0;
  uint16_t BufExtSmallDelta = 0;
  uint16_t BufJitterFactor = 0;
  uint32_t BufExWaitFactor = 0;  // high half LossFactor, low half ScaleFactor
  uint16_t BufStepFactor = 0;    // high byte BufFastFactor, low byte BufSlowFactor
  uint16_t ResetTimelineValue = 0;
  uint16_t NormalDelay = 0;
  uint16_t Reserved = 0;
  bool operator==(const UDTRecvParams&) const = default;
};

// Marker values of the parameter block.
inline constexpr uint16_t kUdtParamDefault16 = 0xFFFF;
inline constexpr uint32_t kUdtParamDefault32 = 0xFFFFFFFF;

// What the room network reads from an arriving packet's stream header.
struct UDTPkgInfo {
  uint8_t kind = 0;        // 12
  uint8_t media_type = 0;  // 1 = audio
  uint8_t frame_type = 0;  // 0 = I frame
  uint8_t pkg_idx = 0;
  uint8_t total_pkg_cnt = 0;
  uint8_t fec_n = 0;
  uint8_t frm_idx = 0;
  uint8_t gop_idx = 0;
  uint32_t media_ts = 0;
};

// One missing packet that the receiver asks for.
struct ResendReqEntry {
  uint64_t uin = 0;
  uint8_t sub_type = 0;
  uint32_t seq = 0;
  uint8_t flag = 0;  // always 0
};

// Statistics of one channel (one sender's stream).
struct UinRecvStat {
  uint64_t uin = 0;
  uint32_t sub_type = 0;
  uint32_t first_iframe_recv_time = 0;
  uint32_t first_iframe_frame_time = 0;
  uint32_t first_iframe_decodable = 0;
  uint32_t time_until_decodable = 0;
  uint32_t configured_min_delay = 0;
  uint32_t configured_max_delay = 0;
  uint32_t real_min_delay = 0;
  uint32_t real_max_delay = 0;
  uint32_t real_avg_delay = 0;
  uint32_t timeline_target = 0;
  uint32_t skip_count = 0;
  uint32_t stamp_errors = 0;
  uint32_t total_recv = 0;
  uint32_t total_lost = 0;
  uint32_t total_req_fail = 0;
  uint32_t data_len = 0;
  uint32_t reserved = 0;
};

// Implemented by the room network. OnUDTRecvData runs on the receiver thread in output order;
// GetUDTDataInfo runs on the thread that hands the packet in.
class IUDTRecvEventCallBack {
 public:
  // The packet is released. *out becomes the channel's target play delay.
  virtual void OnUDTRecvData(IUDTRawData* packet, uint32_t* out) = 0;
  // Asks the server for missing packets; kind 0, layout 1 (entries carry a u64 uin and a u8
  // sub type). Answers 1 when sent, 0 for another kind.
  virtual uint32_t SendUDTResendRequest(int16_t kind, std::span<const ResendReqEntry> entries,
                                        uint64_t reserved, uint64_t layout) = 0;
  // Fills the info of an arriving packet: 1, or 0xFFFFFFFF when the packet has no header.
  virtual uint32_t GetUDTDataInfo(IUDTRawData* packet, UDTPkgInfo* info) = 0;
  // A channel was removed.
  virtual uint32_t OnUDTRecvNoPacket(uint64_t uin, uint8_t sub_type) = 0;

 protected:
  ~IUDTRecvEventCallBack() = default;
};

// The room network is the only caller, and serialises its calls with its receiver lock.
class IUDTRecv {
 public:
  virtual void Stop() = 0;
  virtual void Start() = 0;
  virtual void UDTSetRecvRTT(uint32_t rtt_ms) = 0;
  virtual void UDTSetRecvParams(const UDTRecvParams* params) = 0;
  virtual void GetRecvLossInfo(uint32_t* rate, uint32_t* total, uint32_t* received,
                               uint32_t* per_event) = 0;
  virtual void GetDownPacketRecvInfo(uint32_t* total, uint32_t* received, uint32_t* bytes,
                                     uint32_t* first_iframe) = 0;
  virtual void UDTEnableReGetPkg(bool enable) = 0;
  virtual void SetRoomState(uint32_t state) = 0;
  virtual bool UDTReceiveNetData(uint32_t seq, uint64_t uin, uint32_t frame_seq, uint16_t tick,
                                 uint8_t sub_type, IUDTRawData* raw, uint32_t length) = 0;
  virtual void ClearRecvChn(uint64_t uin, uint32_t kind) = 0;
  // Channels, downlink loss maximum, minimum and last value, channel clears.
  virtual void GetRecvSummary(uint32_t out[5]) = 0;
  virtual uint32_t GetUinRecvStats(UinRecvStat* out, uint32_t max) = 0;
  virtual void SetSyncDiff(uint64_t uin, int32_t main, int32_t min, int32_t sub) = 0;
  virtual void PauseSyncAdjust(uint64_t uin) = 0;

 protected:
  ~IUDTRecv() = default;
};
