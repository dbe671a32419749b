// The sender over a seeded lossy link to a pretend server that acknowledges what it gets.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "net/udt/wire/udt_codecs.h"
#include "send_harness.h"

namespace {

using udtsim::Bytes;
using udtsim::Link;
using udtsim::LinkConfig;
using udtsim::SendHarness;

constexpr uint32_t kRunMs = 60000;
constexpr uint32_t kTailMs = 3000;  // packets saved this close to the end are not counted
// Audio falls on multiples of 20 and video on 5, 45, 85 and so on, so the two never share a
// millisecond. Without the tail that makes 57000 / 20 + 57000 / 40 = 2850 + 1425 = 4275 counted
// frames.
constexpr uint32_t kAudioEveryMs = 20;
constexpr uint32_t kVideoEveryMs = 40;
constexpr uint32_t kAckEveryMs = 20;

// Returns a copy, as the buffer ends with the call. A failed encode marks the test as failed but
// lets the run go on.
Bytes Encode(UDTCodecBase_V2& codec, UDTCodecBaseEncode_V2& record) {
  CBIBuffer out;
  EXPECT_TRUE(codec.Encode(&record, out));
  return {out.data(), out.data() + out.length()};
}

// The share is 0 when nothing was saved, which avoids a division by zero.
struct Outcome {
  uint32_t saved = 0;
  uint32_t arrived = 0;
  double Share() const { return saved ? static_cast<double>(arrived) / saved : 0; }
};

// Uplink and downlink each lose 20 %, duplicate 5 % and reorder (20 to 30 ms one way).
Outcome RunLink(bool resend, uint64_t shift_ms, uint32_t seed) {
  const LinkConfig lossy{0.2, 0.05, 20, 10};
  SendHarness h(shift_ms);
  Link up(lossy, seed);
  // The next seed gives the downlink its own run of losses instead of a copy of the uplink's.
  Link down(lossy, seed + 1);
  // The pretend room network: its channel is the uplink.
  struct Channel final : IUDTSendEventCallBack {
    Channel(SendHarness& h, Link& up) : h(h), up(up) {}
    void UDTSendData(std::span<const uint8_t> frame) override {
      up.Send(h.manual.NowMs(), Bytes(frame.begin(), frame.end()));
    }
    void UDTSetTimer(uint32_t period_ms, uint32_t id) override {
      h.room.UDTSetTimer(period_ms, id);
    }
    void UDTKillTimer(uint32_t id) override { h.room.UDTKillTimer(id); }
    SendHarness& h;
    Link& up;
  } channel(h, up);
  // The sender under test is this one; h lends it the clock, the registry and the timer table.
  // Being declared after the links and the channel, it is destroyed before them.
  CZUNUdtSend sender(&channel, UdtClock(h.ticks), &h.registry);
  sender.Start();
  if (!resend) {
    sender.UDTEnableResend(0);
    sender.UDTEnableCongestion(0);
  }

  UDTCodecBase_V2 media_codec;
  UDTDataOutCodec_V2 ack_reader;
  std::set<uint32_t> at_server;
  std::vector<uint32_t> to_ack;
  std::map<uint32_t, uint64_t> saved_at;
  uint32_t sequence = 1000;
  // Indexed by sub_type, 1 or 2, so each stream counts on its own.
  uint32_t counters[3] = {0, 0, 0};
  for (uint32_t ms = 1; ms <= kRunMs; ++ms) {
    h.manual.Advance(1);
    const uint64_t now = h.manual.NowMs();
    for (uint32_t id : h.room.timers.Due(now)) sender.OnUDTTimer(id);
    const bool audio = ms % kAudioEveryMs == 0;
    const bool video = ms % kVideoEveryMs == 5;
    if (audio || video) {
      UDTCodecBaseEncode_V2 frame;
      frame.sequence = ++sequence;
      frame.sub_command = kUdtMediaUp;
      frame.sub_type = audio ? 1 : 2;
      frame.counter = ++counters[frame.sub_type];
      frame.body.Assign(Bytes(60, 0x5A));
      const Bytes bytes = Encode(media_codec, frame);
      auto raw = MakeRef<UDTSendRawData>();
      raw->frame().Assign(bytes);
      saved_at[sequence] = now;
      if (sender.UDTSaveRawData(raw.get(), raw->GetLength(), sequence, frame.sub_type)) {
        up.Send(now, bytes);  // congestion control off: the room network sends it itself
      }
    }
    // The server: records every media frame and acknowledges it.
    for (const Bytes& f : up.Due(now)) {
      AVScopePtr<UDTCodecBaseDecode_V2> in;
      EXPECT_TRUE(media_codec.Decode(f, &in)) << "a frame the sender wrote must read back";
      // A set, so duplicates and resends count once. Every copy is still acknowledged, which makes
      // up for an acknowledgement lost earlier.
      at_server.insert(in->sequence);
      to_ack.push_back(in->sequence);
    }
    if (ms % kAckEveryMs == 0 && !to_ack.empty()) {
      UDTCodecBaseEncode_V2 ack;
      ack.sub_command = kUdtAck;
      CBIPack body;
      body.PutUInt16Raw(ToNetworkOrder16(1));
      body.PutUInt16Raw(ToNetworkOrder16(static_cast<uint16_t>(to_ack.size())));
      for (uint32_t s : to_ack) body.PutUInt32(s);
      CBIBuffer packed;
      body.TakePackedBuffer(packed);
      ack.body.Assign(packed.bytes());
      down.Send(now, Encode(media_codec, ack));
      // Cleared even when the link loses the frame: a sequence is acknowledged again only if
      // another copy of it arrives.
      to_ack.clear();
    }
    // The client's receive path for acknowledgements.
    for (const Bytes& f : down.Due(now)) {
      AVScopePtr<UDTCodecBaseDecode_V2> in;
      if (!ack_reader.Decode(f, &in)) continue;
      // The pretend server always sends flag 1, so passing it on in the run without resending
      // would switch resending back on.
      if (resend) sender.UDTEnableResend(ack_reader.resend_flag != 0);
      sender.UDTRecvACK(ack_reader.sequences.data(),
                        static_cast<uint32_t>(ack_reader.sequences.size()));
    }
  }
  sender.Stop();
  Outcome outcome;
  for (const auto& [s, when] : saved_at) {
    if (when > h.manual.NowMs() - kTailMs) continue;
    ++outcome.saved;
    outcome.arrived += at_server.count(s);
  }
  return outcome;
}

TEST(UdtSendLink, ResendingCarriesNinetyNinePercentOverALossyLink) {
  // The second run crosses the transport clock's 32-bit wrap half-way.
  const uint64_t shifts[] = {0, (uint64_t{1} << 32) - 1000000 - kRunMs / 2};
  // The virtual clock starts at 1000000, so with the second shift the transport's clock reads 2^32
  // after 30000 ms, half of the run.
  for (uint64_t shift : shifts) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "shift " << shift << " seed " << seed);
      const Outcome with = RunLink(true, shift, seed);
      EXPECT_GT(with.saved, 4000u);
      EXPECT_GE(with.Share(), 0.99);
      const Outcome without = RunLink(false, shift, seed);
      // A single try over a link that loses 20 % leaves a share near 0.8. Duplicates do not raise
      // it, because the link draws one only for a packet it has not lost.
      EXPECT_GT(without.Share(), 0.76);
      EXPECT_LT(without.Share(), 0.84);
    }
  }
}

}  // namespace
