// The receiver behind a seeded lossy link from a pretend server that resends what it is asked
// for: packets come out once, in order and paced.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "net/udt/wire/udt_codecs.h"
#include "recv_harness.h"

namespace {

using udtsim::Bytes;
using udtsim::Link;
using udtsim::LinkConfig;
using udtsim::MediaPacket;
using udtsim::RecvHarness;

constexpr uint32_t kRunMs = 60000;
constexpr uint32_t kTailMs = 3000;
constexpr uint32_t kAudioEveryMs = 20;
constexpr uint64_t kSender = 0x1122334455667788ull;
constexpr uint32_t kFirstMediaTs = 7000000;
constexpr uint32_t kHelloEveryMs = 2000;  // the room network reads the downlink loss this often
constexpr uint32_t kSteadyAfterMs = 15000;
constexpr size_t kPaceWindow = 50;  // one second of audio

struct Outcome {
  uint32_t sent = 0;
  uint32_t good = 0;        // delivered once and in order
  uint32_t duplicates = 0;  // delivered more than once
  // Hand-over time over media time across one second of packets, slowest and fastest.
  double slowest = 0;
  double fastest = 0;
  double Share() const { return sent ? static_cast<double>(good) / sent : 0; }
};

Bytes MediaFrame(UDTCodecBase_V2& codec, uint16_t sub_command, const MediaPacket& m) {
  auto raw = udtsim::RawFor(m);
  UDTCodecBaseEncode_V2 frame;
  frame.sub_command = sub_command;
  frame.sequence = m.frame_seq;
  frame.uin = m.uin;
  frame.sub_type = m.sub_type;
  frame.counter = m.seq;
  frame.short_tick = static_cast<uint16_t>(m.media_ts);
  frame.body = raw->DecodedFrame()->body;
  CBIBuffer out;
  EXPECT_TRUE(codec.Encode(&frame, out));
  return {out.data(), out.data() + out.length()};
}

// Downlink and request uplink each lose 20 %, duplicate 5 % and reorder (20 to 30 ms one way).
Outcome RunLink(bool resend, uint64_t shift_ms, uint32_t seed) {
  const LinkConfig lossy{0.2, 0.05, 20, 10};
  RecvHarness h(shift_ms);
  Link down(lossy, seed);
  Link up(lossy, seed + 7);
  h.recv.SetRoomState(3);
  h.recv.UDTSetRecvRTT(50);
  if (!resend) h.recv.UDTEnableReGetPkg(false);

  UDTCodecBase_V2 codec;
  UDTDataInCodec_V2 reader;
  std::map<uint32_t, MediaPacket> server_store;
  uint32_t frame_seq = 500;
  uint32_t counter = 90000;
  size_t requests_seen = 0;
  for (uint32_t ms = 1; ms <= kRunMs; ++ms) {
    h.manual.Advance(1);
    const uint64_t now = h.manual.NowMs();
    if (ms % kAudioEveryMs == 0) {
      MediaPacket m;
      m.uin = kSender;
      m.seq = ++counter;
      m.frame_seq = ++frame_seq;
      m.media_ts = kFirstMediaTs + ms;
      server_store[m.seq] = m;
      down.Send(now, MediaFrame(codec, kUdtMediaDown, m));
    }
    // The room network's receive path.
    for (const Bytes& f : down.Due(now)) {
      AVScopePtr<UDTCodecBaseDecode_V2> in;
      if (!reader.Decode(f, &in)) continue;
      auto raw = MakeRef<UDTRecvRawData>(in);
      h.recv.UDTReceiveNetData(in->received_counter, in->uin, in->sequence, in->short_tick,
                               in->sub_type, raw.get(), static_cast<uint32_t>(f.size()));
    }
    if (now % CZUNUdtRecv::kWakeMs == 0) h.recv.RunOnce();
    if (ms % kHelloEveryMs == 0) h.recv.GetDownPacketRecvInfo(nullptr, nullptr, nullptr, nullptr);
    // Resend requests go up; the server answers each entry it still has.
    for (; requests_seen < h.sink.requests.size(); ++requests_seen) {
      Bytes ids;
      for (const ResendReqEntry& e : h.sink.requests[requests_seen]) {
        for (int i = 0; i < 4; ++i) ids.push_back(static_cast<uint8_t>(e.seq >> (8 * i)));
      }
      up.Send(now, ids);
    }
    for (const Bytes& ids : up.Due(now)) {
      for (size_t i = 0; i + 4 <= ids.size(); i += 4) {
        const uint32_t seq =
            ids[i] | ids[i + 1] << 8 | ids[i + 2] << 16 | uint32_t{ids[i + 3]} << 24;
        auto it = server_store.find(seq);
        if (it == server_store.end()) continue;
        MediaPacket again = it->second;
        again.frame_seq = ++frame_seq;  // a resend is a new frame
        down.Send(now, MediaFrame(codec, kUdtMediaResent, again));
      }
    }
  }
  Outcome outcome;
  std::map<uint32_t, uint32_t> times;
  uint32_t highest = 0;
  std::set<uint32_t> in_order;
  std::vector<udtsim::Delivered> steady;
  for (const udtsim::Delivered& d : h.sink.delivered) {
    if (++times[d.seq] == 1 && d.seq > highest) {
      in_order.insert(d.seq);
      if (d.media_ts >= kFirstMediaTs + kSteadyAfterMs &&
          d.media_ts < kFirstMediaTs + kRunMs - kTailMs) {
        steady.push_back(d);
      }
    }
    highest = std::max(highest, d.seq);
  }
  for (const auto& [seq, m] : server_store) {
    if (m.media_ts > kFirstMediaTs + kRunMs - kTailMs) continue;
    ++outcome.sent;
    if (in_order.count(seq) && times[seq] == 1) ++outcome.good;
    if (times[seq] > 1) ++outcome.duplicates;
  }
  outcome.slowest = 0;
  outcome.fastest = 1e9;
  for (size_t i = 0; i + kPaceWindow < steady.size(); ++i) {
    const udtsim::Delivered& a = steady[i];
    const udtsim::Delivered& b = steady[i + kPaceWindow];
    const double ratio =
        static_cast<double>(b.at_ms - a.at_ms) / static_cast<double>(b.media_ts - a.media_ts);
    outcome.slowest = std::max(outcome.slowest, ratio);
    outcome.fastest = std::min(outcome.fastest, ratio);
  }
  return outcome;
}

TEST(UdtRecvLink, PacketsComeOutOnceInOrderAndPaced) {
  const uint64_t shifts[] = {0, (uint64_t{1} << 32) - 1000000 - kRunMs / 2};
  for (uint64_t shift : shifts) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "shift " << shift << " seed " << seed);
      const Outcome with = RunLink(true, shift, seed);
      EXPECT_GT(with.sent, 2800u);
      EXPECT_GE(with.Share(), 0.99);
      EXPECT_EQ(with.duplicates, 0u);
      // Paced: at most 1/12 faster or 1/8 slower than real time, give or take one pass.
      EXPECT_GT(with.fastest, 0.9);
      EXPECT_LT(with.slowest, 1.16);
      const Outcome without = RunLink(false, shift, seed);
      EXPECT_GT(without.Share(), 0.76);
      EXPECT_LT(without.Share(), 0.84);
    }
  }
}

}  // namespace
