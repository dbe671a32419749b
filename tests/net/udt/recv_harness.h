// Test support: a receiver without its own thread, driven pass by pass on a virtual clock, with
// a pretend room network as its sink. Packets carry the stream header that the room network
// reads (media time stamp little-endian, media type, frame type).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "net/udt/inside_param.h"
#include "net/udt/receive/packet_info.h"
#include "net/udt/receive/udt_recv.h"
#include "net/udt/udt_clock.h"
#include "platform/os/clock.h"
#include "sim_link.h"

namespace udtsim {

struct Delivered {
  uint64_t uin;
  uint8_t sub_type;
  uint32_t seq;
  uint32_t media_ts;
  uint64_t at_ms;  // virtual time of the hand-over
};

class RecordingSink final : public IUDTRecvEventCallBack {
 public:
  explicit RecordingSink(const ManualClock& clock) : clock_(clock) {}

  void OnUDTRecvData(IUDTRawData* packet, uint32_t* out) override {
    const UDTCodecBaseDecode_V2* frame = packet ? packet->DecodedFrame() : nullptr;
    UDTPkgInfo info;
    ReadStreamHeaderInfo(packet, &info);
    delivered.push_back({frame ? frame->uin : 0, frame ? frame->sub_type : uint8_t{0},
                         frame ? frame->received_counter : 0, info.media_ts, clock_.NowMs()});
    *out = 0;
  }
  uint32_t SendUDTResendRequest(int16_t kind, std::span<const ResendReqEntry> entries, uint64_t,
                                uint64_t) override {
    if (kind != 0) return 0;
    requests.emplace_back(entries.begin(), entries.end());
    return 1;
  }
  uint32_t GetUDTDataInfo(IUDTRawData* packet, UDTPkgInfo* info) override {
    const uint32_t found = ReadStreamHeaderInfo(packet, info);
    // Frame layouts that a test gives by sequence (the room network leaves them 0).
    const UDTCodecBaseDecode_V2* frame = packet ? packet->DecodedFrame() : nullptr;
    auto layout = frame ? layouts.find(frame->received_counter) : layouts.end();
    if (layout != layouts.end()) {
      info->pkg_idx = layout->second.pkg_idx;
      info->total_pkg_cnt = layout->second.total_pkg_cnt;
      info->fec_n = layout->second.fec_n;
      info->frm_idx = layout->second.frm_idx;
      info->gop_idx = layout->second.gop_idx;
    }
    return found;
  }
  uint32_t OnUDTRecvNoPacket(uint64_t uin, uint8_t sub_type) override {
    removed.push_back({uin, sub_type});
    return 0;
  }

  // All sequence numbers asked for, in order.
  std::vector<uint32_t> RequestedSeqs() const {
    std::vector<uint32_t> out;
    for (const auto& request : requests) {
      for (const ResendReqEntry& e : request) out.push_back(e.seq);
    }
    return out;
  }

  std::map<uint32_t, UDTPkgInfo> layouts;
  std::vector<Delivered> delivered;
  std::vector<std::vector<ResendReqEntry>> requests;
  std::vector<std::pair<uint64_t, uint8_t>> removed;

 private:
  const ManualClock& clock_;
};

struct MediaPacket {
  uint64_t uin = 7;
  uint8_t sub_type = 1;
  uint32_t seq = 0;        // the per-sub-type counter
  uint32_t frame_seq = 0;  // the UDT header's sequence
  uint32_t media_ts = 0;
  uint8_t media_type = 1;
  uint8_t frame_type = 0;
};

// A decoded frame as the room network hands it to the receiver.
inline AVScopePtr<UDTRecvRawData> RawFor(const MediaPacket& m, uint32_t payload = 40) {
  auto frame = MakeRef<UDTCodecBaseDecode_V2>();
  frame->sub_command = 0x1A4;
  frame->sequence = m.frame_seq;
  frame->uin = m.uin;
  frame->sub_type = m.sub_type;
  frame->received_counter = m.seq;
  Bytes body(kStreamHeaderBytes + payload, 0x33);
  for (int i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(m.media_ts >> (8 * i));
  body[4] = m.media_type;
  body[5] = m.frame_type;
  frame->body.Assign(body);
  return MakeRef<UDTRecvRawData>(std::move(frame));
}

// A receive parameter block that leaves every tunable at the mode's default.
inline UDTRecvParams DefaultParams(uint16_t mode = 0) {
  UDTRecvParams p;
  p.TimelineDeltaMax = 6000;
  p.TimelineDelta = 1000;
  p.Mode = mode;
  p.ResendCtrl = kUdtParamDefault16;
  p.BufExWaitFactor = kUdtParamDefault32;
  p.BufStepFactor = kUdtParamDefault16;
  return p;
}

struct RecvHarness {
  // `shift_ms` moves the transport's clock against the virtual one (to cross the wrap).
  explicit RecvHarness(uint64_t shift_ms = 0)
      : ticks(manual, shift_ms),
        sink(manual),
        recv(&sink, UdtClock(ticks), &registry, /*own_thread=*/false) {
    recv.Start();
  }

  void Receive(const MediaPacket& m) {
    auto raw = RawFor(m);
    recv.UDTReceiveNetData(m.seq, m.uin, m.frame_seq, static_cast<uint16_t>(m.media_ts), m.sub_type,
                           raw.get(), 43 + 46);
  }

  // Moves time on, running one receiver pass every 10 ms.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      manual.Advance(1);
      if (manual.NowMs() % CZUNUdtRecv::kWakeMs == 0) recv.RunOnce();
    }
  }

  std::vector<uint32_t> DeliveredSeqs() const {
    std::vector<uint32_t> out;
    for (const Delivered& d : sink.delivered) out.push_back(d.seq);
    return out;
  }

  ManualClock manual{1000000};
  ClockTickCount ticks;
  CUDTInsideParam registry;
  RecordingSink sink;
  CZUNUdtRecv recv;
};

}  // namespace udtsim
