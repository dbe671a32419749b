// The retransmission receiver inside the FEC receive node: what it asks for, through the
// registered request function, and what it makes of packets sent again.
#include "audio/packet/arq/arq_notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "audio/packet/receive/fec_receive_node.h"
#include "node_harness.h"
#include "platform/pack/byte_order.h"

namespace {

Bytes Opus(uint16_t sequence) {
  keld_fmt_param param;
  param.flags = 0x3F;
  param.codec = kCodecOpus;
  param.mode = kMode16k;
  param.sequence = sequence;
  param.timestamp = sequence * 320u;
  Bytes out(64);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&param, out.data(), 64, &w);
  const uint8_t frame[5] = {static_cast<uint8_t>(sequence), 1, 2, 3, 4};
  keld_fmt_enc_frame_v3(&w, frame, 5);
  keld_fmt_enc_end_v3(&w, &length);
  out.resize(length);
  return out;
}

// A kind-13 or kind-14 packet around `frame`, as the network sink writes them.
Bytes ArqPacket(uint8_t kind, const Bytes& frame) {
  keld_fmt_param param;
  param.kind = kind;
  param.flags = 0x0E;
  Bytes out(frame.size() + 16);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&param, out.data(), static_cast<uint32_t>(out.size()), &w);
  keld_fmt_enc_frame_v3(&w, frame.data(), static_cast<uint32_t>(frame.size()));
  keld_fmt_enc_end_v3(&w, &length);
  out.resize(length);
  return out;
}

// The request item for `sequence` made at `requestTimeMs`, as the sender echoes it.
Bytes Item(uint32_t sequence, uint32_t requestTimeMs) {
  ArqItem item;
  item.sequence = sequence;
  item.requestTimeMs = requestTimeMs;
  item.count = 1;
  std::array<uint8_t, kArqItemBytes> bytes;
  WriteArqItem(item, bytes);
  return Bytes(bytes.begin(), bytes.end());
}

// The sender's answer: the echoed item followed by the packet sent again.
Bytes Resend(uint32_t sequence, uint32_t requestTimeMs) {
  Bytes frame = Item(sequence, requestTimeMs);
  const Bytes carried = Opus(static_cast<uint16_t>(sequence));
  frame.insert(frame.end(), carried.begin(), carried.end());
  return ArqPacket(kPacketKindArqResend, frame);
}

struct Requests {
  std::vector<std::vector<uint32_t>> calls;
  uint32_t low = 0, high = 0;
  static int32_t Fn(uint32_t* low, uint32_t* high, uint32_t* count, uint32_t* sequences, uint32_t,
                    void* user) {
    auto* self = static_cast<Requests*>(user);
    self->low = *low;
    self->high = *high;
    self->calls.emplace_back(sequences, sequences + *count);
    return 0;
  }
  std::vector<uint32_t> all() const {
    std::vector<uint32_t> out;
    for (const auto& c : calls) out.insert(out.end(), c.begin(), c.end());
    return out;
  }
};

struct Receiver {
  ManualClock clock;
  CFECDecParser node{clock};
  NodeHarness h{&node, MuxType().get(), 2};
  Requests requests;
  Receiver(bool on = true) {
    EXPECT_EQ(h.Start(), 0);
    node.EnableArq(on);
    node.RegisterArqFunc(&Requests::Fn, &requests);
  }
  void Audio(uint32_t sendSequence) {
    DatBufProps p;
    p.flags = DBF_USER_ID | DBF_RECEIVED;
    p.userId = 0x0000000A0000000Bull;
    p.senderSeq = sendSequence;
    p.arrivalTickMs = static_cast<uint32_t>(clock.NowMs());
    h.Push(Opus(static_cast<uint16_t>(sendSequence)), p);
    clock.Advance(20);
  }
  void Push(const Bytes& packet) {
    DatBufProps p;
    p.flags = DBF_USER_ID | DBF_RECEIVED;
    p.userId = 0x0000000A0000000Bull;
    h.Push(packet, p);
  }
};

TEST(ArqNotifyTest, AsksForMissingSendSequencesWhole) {
  Receiver r;
  // Across the 16-bit wrap of the send sequence: 0x1FFFF and 0x20000 go missing.
  for (uint32_t s = 0x1FFF0; s < 0x1FFFF; ++s) r.Audio(s);
  for (uint32_t s = 0x20001; s < 0x20006; ++s) r.Audio(s);
  const std::vector<uint32_t> asked = r.requests.all();
  ASSERT_FALSE(asked.empty());
  for (uint32_t s : asked) EXPECT_TRUE(s == 0x1FFFF || s == 0x20000) << std::hex << s;
  EXPECT_NE(std::find(asked.begin(), asked.end(), 0x20000u), asked.end());
  EXPECT_EQ(r.requests.low, 0x0Bu);
  EXPECT_EQ(r.requests.high, 0x0Au);
}

TEST(ArqNotifyTest, OffOrUnregisteredAsksNothing) {
  Receiver off(false);
  for (uint32_t s = 1; s < 10; ++s) off.Audio(s == 5 ? 0 : s);
  for (uint32_t s = 11; s < 20; ++s) off.Audio(s);
  EXPECT_TRUE(off.requests.calls.empty());
  Receiver cleared;
  // Clearing the registration the way the session does it: with a null function.
  EXPECT_EQ(cleared.node.RegisterArqFunc(nullptr, nullptr), 0);
  for (uint32_t s = 1; s < 10; ++s) cleared.Audio(s);
  for (uint32_t s = 12; s < 20; ++s) cleared.Audio(s);
  EXPECT_TRUE(cleared.requests.calls.empty());
}

TEST(ArqNotifyTest, OneCallCarriesAtMost199Numbers) {
  Receiver r;
  // With no grace before a gap counts, a jump of 300 leaves a full list of 200 missing.
  KeldArqParam record = {0, 0, 0, 2000, 20, 15, 0, 20000, 20000};
  r.node.SetKeldArqParam(&record);
  r.Audio(1);
  r.Audio(2);
  r.Audio(303);
  ASSERT_FALSE(r.requests.calls.empty());
  EXPECT_EQ(r.requests.calls[0].size(), ARQNotify::kMaxRequestList);
  EXPECT_EQ(r.requests.calls[0].front(), 103u);
  for (const auto& call : r.requests.calls) EXPECT_LE(call.size(), ARQNotify::kMaxRequestList);
}

TEST(ArqNotifyTest, RetransmittedPacketGoesOnAsTheAudioItCarries) {
  Receiver r;
  for (uint32_t s : {7u, 9u, 10u, 11u}) r.Audio(s);
  ASSERT_EQ(r.requests.all(), std::vector<uint32_t>{8});
  r.Push(Resend(8, static_cast<uint32_t>(r.clock.NowMs()) - 50));
  const std::vector<Seen>& out = r.h.seen(0);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[4].bytes, Opus(8));
  EXPECT_EQ(out[4].props.senderSeq, 8u);
  EXPECT_EQ(out[4].fec.arqDelayMs, 50u);
  // A frame of the bare 36-byte item carries nothing.
  r.Push(ArqPacket(kPacketKindArqResend, Item(9, 0)));
  EXPECT_EQ(r.h.seen(0).size(), 5u);
}

// The statistics record goes up every 100 packets; a packet sent again is one of them, though
// it passes the node twice (as the retransmission and as the audio it carries).
TEST(ArqNotifyTest, RetransmittedPacketCountsOnceInTheStatistics) {
  Receiver r;
  static std::vector<uint32_t> events;
  events.clear();
  r.node.SetNotice(
      [](void*, uint32_t event, void*, void*) -> int32_t {
        events.push_back(event);
        return 0;
      },
      nullptr);
  for (uint32_t s = 1; s < 100; ++s) {
    if (s != 50) r.Audio(s);
  }
  ASSERT_NE(r.requests.all().size(), 0u);
  EXPECT_EQ(r.requests.all().front(), 50u);
  r.Push(Resend(50, static_cast<uint32_t>(r.clock.NowMs()) - 300));
  EXPECT_EQ(r.node.arq().retransmitted_received(), 1u);
  EXPECT_EQ(std::count(events.begin(), events.end(), kNoticeArqStatistics), 0);
  r.Audio(100);
  EXPECT_EQ(std::count(events.begin(), events.end(), kNoticeArqStatistics), 1);
}

// In a big-jitter scene (here a round trip above 200 ms) a number asked for once is asked for
// again only after (hold factor / 10, in whole tenths) x round trip: 300 ms with the default 15.
TEST(ArqNotifyTest, BigJitterHoldsARepeatForWholeTenthsOfTheFactor) {
  Receiver r;
  r.node.arq().UpdateRtt(300);
  for (uint32_t s = 1; s <= 53; ++s) {
    if (s != 50) r.Audio(s);
  }
  ASSERT_EQ(r.requests.calls.size(), 1u);
  EXPECT_EQ(r.requests.calls[0], std::vector<uint32_t>{50});
  // The next request interval opens 9/8 x 300 + 5 = 342 ms after the first request; by then
  // the hold of 300 ms is over (a factor of 1.5 would hold until 450 ms).
  for (uint32_t s = 54; s <= 71; ++s) r.Audio(s);
  ASSERT_EQ(r.requests.calls.size(), 2u);
  EXPECT_EQ(r.requests.calls[1], std::vector<uint32_t>{50});
}

TEST(ArqNotifyTest, PeerRequestIsKeptOnlyWhole) {
  Receiver r;
  Bytes item(kArqItemBytes, 0x5A);
  r.h.Push(ArqPacket(kPacketKindArqRequest, Bytes(item.begin(), item.begin() + 20)));
  EXPECT_EQ(r.node.arq().peer_requests(), 0u);
  r.h.Push(ArqPacket(kPacketKindArqRequest, item));
  EXPECT_EQ(r.node.arq().peer_requests(), 1u);
  EXPECT_EQ(
      Bytes(r.node.arq().current_request_item().begin(), r.node.arq().current_request_item().end()),
      item);
}

TEST(ArqNotifyTest, ParametersInTwoGroupsAndTheRoundTrip) {
  ManualClock clock;
  ARQNotify arq(nullptr, clock);
  EXPECT_EQ(arq.SetKeldArqParam(nullptr), -1);
  KeldArqParam record = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  record.ulMaxArqDelayTh = 3000;
  record.ulMaxArqRequestCnTh = 500;
  EXPECT_EQ(arq.SetKeldArqParam(&record), 0);
  const KeldArqParam held = arq.params();
  EXPECT_EQ(held.ulCurJitterVarTh, 35000u);  // group one unchanged
  EXPECT_EQ(held.ulMaxArqDelayTh, 3000u);
  EXPECT_EQ(held.ulMaxArqRequestCnTh, 100u);  // capped
  arq.UpdateRtt(80);
  EXPECT_EQ(arq.rtt(), 80u);
}

// Arrivals on one thread, decode feedback and the engine's settings on others, as in a room.
TEST(ArqNotifyThreadedTest, ArrivalsFeedbackAndSettingsTogether) {
  Receiver r;
  std::atomic<bool> done{false};
  std::thread feedback([&] {
    uint32_t s = 1;
    for (; !done.load(); ++s) r.node.arq().UpdateLastDecodedPacket(s, s * 320, 0x0B);
  });
  std::thread engine([&] {
    KeldArqParam record;
    for (uint32_t i = 0; !done.load(); ++i) {
      r.node.SetRtt(40 + i % 80);
      r.node.SetKeldArqParam(&record);
      r.node.EnableArq(i % 50 != 0);
    }
  });
  for (uint32_t s = 1; s < 3000; ++s) {
    if (s % 7 != 0) r.Audio(s);
  }
  done = true;
  feedback.join();
  engine.join();
  EXPECT_GT(r.h.seen(0).size(), 2000u);
}

}  // namespace
