// The receive road's first nodes: network source, demultiplexer, FEC receive node and packet
// decoder, each in a small graph; and the repair of every erasure pattern through the FEC send
// and receive nodes together.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "audio/monitor/engine_stat.h"
#include "audio/packet/fec/reed_solomon.h"
#include "audio/packet/receive/demux.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "audio/packet/receive/net_source.h"
#include "audio/packet/receive/packet_decoder.h"
#include "audio/packet/send/fec_send_node.h"
#include "node_harness.h"
#include "packet_dump_files.h"
#include "support/wait_for.h"

namespace {

// A version-3 Opus packet as the packetiser writes it, frames of the given sizes.
Bytes Audio(uint16_t sequence, std::vector<size_t> frameSizes, uint8_t mode = kMode48k,
            uint8_t codec = kCodecOpus, std::vector<uint64_t> ids = {}) {
  keld_fmt_param param;
  param.flags = ids.empty() ? 0x3F : 0xBF;
  param.idCount = static_cast<uint8_t>(ids.size());
  std::copy(ids.begin(), ids.end(), param.ids);
  param.codec = codec;
  param.mode = mode;
  param.sequence = sequence;
  param.timestamp = sequence * 960u * static_cast<uint32_t>(frameSizes.size());
  param.frameCount = static_cast<uint8_t>(frameSizes.size());
  param.id = 77;
  Bytes out(4096);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&param, out.data(), static_cast<uint32_t>(out.size()), &w);
  uint8_t f = 0;
  for (size_t n : frameSizes) {
    Bytes frame(n);
    for (size_t i = 0; i < n; ++i) frame[i] = static_cast<uint8_t>(sequence * 7 + i * 13 + f);
    keld_fmt_enc_frame_v3(&w, frame.data(), static_cast<uint32_t>(n));
    ++f;
  }
  keld_fmt_enc_end_v3(&w, &length);
  out.resize(length);
  return out;
}

DatBufProps FromUser(uint64_t user, uint32_t sendSequence = 0) {
  DatBufProps p;
  p.flags = DBF_USER_ID | DBF_RECEIVED | DBF_ARRIVAL_TIME;
  p.userId = user;
  p.senderSeq = sendSequence;
  return p;
}

// ---- network source

TEST(NetSrcThreadedTest, StampsQueuesAndPushes) {
  ManualClock clock(90000);
  CNetSrc src(clock);
  ScriptNode collector("collect", nullptr, 1, 0, kParserRenderer);
  std::mutex lock;
  std::vector<Seen> seen;
  collector.onInput = [&](uint32_t, CDatBuf* b) {
    std::lock_guard<std::mutex> hold(lock);
    Seen s;
    if (b) {
      s.bytes.assign(b->data(), b->data() + b->length());
      s.props = *b;
    }
    seen.push_back(std::move(s));
    return 0;
  };
  CTopo topo;
  topo.Init();
  topo.context().SetTickClock(&clock);
  CTopoNode* s = topo.AddNode(&src);
  CTopoNode* c = topo.AddNode(&collector);
  ASSERT_EQ(topo.LinkDefault(s, c, MuxType().get(), PAR_STRM_MODE_PUSH), 0);
  const Bytes packet = Audio(5, {20});
  EXPECT_EQ(src.ReceiveFromUser(packet.data(), packet.size(), 0x11, 0x22, 0, 333, 4444), 0);
  ASSERT_EQ(topo.Start(), 0);
  EXPECT_EQ(src.ReceiveFromUser(packet.data(), packet.size(), 0x11, 0x22, 0, 333, 4444), 0);
  EXPECT_EQ(src.ReceiveUserEOS(0x11, 0x22), 0);
  const Bytes tooLong(7000, 1);
  EXPECT_EQ(src.ReceiveFromUser(tooLong.data(), tooLong.size(), 0x11, 0x22, 0, 0, 0), -1);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size() == 2;
  }));
  topo.Stop();
  topo.Uninit();
  EXPECT_EQ(seen[0].bytes, packet);  // the one before the start was dropped
  EXPECT_EQ(seen[0].props.flags, 0x2308u);
  EXPECT_EQ(seen[0].props.userId, 0x0000002200000011ull);
  EXPECT_EQ(seen[0].props.captureTimeMs, 333u);
  EXPECT_EQ(seen[0].props.senderSeq, 4444u);
  EXPECT_EQ(seen[0].props.arrivalTime, 900000000ull);
  EXPECT_EQ(seen[0].props.timeStamp, seen[0].props.arrivalTime);
  EXPECT_EQ(seen[0].props.arrivalTickMs, 90000u);
  EXPECT_EQ(seen[1].bytes, Bytes({0x10, 0x03, 0x40, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(seen[1].props.flags, 0x308u);
  EXPECT_EQ(seen[1].props.recvIndex, seen[0].props.recvIndex + 1);
  EXPECT_TRUE(src.error_flags() & CNetSrc::kErrorTooLong);
}

TEST(NetSrcThreadedTest, DumpsEveryQueuedPacketWhileItsMarkerIsPresent) {
  DumpDesktop desktop("keld_net_src.config");
  ManualClock clock(90000);
  const Bytes packet = Audio(5, {20});
  {
    CNetSrc src(clock);
    ScriptNode collector("collect", nullptr, 1, 0, kParserRenderer);
    CTopo topo;
    topo.Init();
    ASSERT_EQ(topo.LinkDefault(topo.AddNode(&src), topo.AddNode(&collector), MuxType().get(),
                               PAR_STRM_MODE_PUSH),
              0);
    ASSERT_EQ(topo.Start(), 0);
    EXPECT_EQ(src.ReceiveFromUser(packet.data(), packet.size(), 0x11, 0x22, 0, 0, 0), 0);
    const Bytes junk = {1, 2};  // not a voice packet: queued, never dumped
    EXPECT_EQ(src.ReceiveFromUser(junk.data(), junk.size(), 0x11, 0x22, 0, 0, 0), 0);
    EXPECT_EQ(src.ReceiveUserEOS(0x11, 0x22), 0);
    ASSERT_TRUE(WaitFor([&] { return src.delivered() == 3; }));
    topo.Stop();
    topo.Uninit();
  }
  const std::vector<std::string> files = desktop.Files("NetSrcDump--");
  ASSERT_EQ(files.size(), 1u);
  const Bytes eos = {0x10, 0x03, 0x40, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(testsupport::ReadWholeFile(files[0]), kDumpFileHeader +
                                                      DumpRecord(900000000ull, 0x11, 0x22, packet) +
                                                      DumpRecord(900000000ull, 0x11, 0x22, eos));
}

TEST(NetSrcThreadedTest, IdleWaitEndsInATick) {
  ManualClock clock;
  CNetSrc src(clock, 20);
  ScriptNode collector("collect", nullptr, 1, 0, kParserRenderer);
  std::atomic<int> ticks{0};
  collector.onInput = [&](uint32_t, CDatBuf* b) {
    if (!b) ticks.fetch_add(1);
    return 0;
  };
  CTopo topo;
  topo.Init();
  CTopoNode* s = topo.AddNode(&src);
  CTopoNode* c = topo.AddNode(&collector);
  ASSERT_EQ(topo.LinkDefault(s, c, MuxType().get(), PAR_STRM_MODE_PUSH), 0);
  ASSERT_EQ(topo.Start(), 0);
  EXPECT_TRUE(WaitFor([&] { return ticks.load() >= 2; }));
  topo.Stop();
  topo.Uninit();
  EXPECT_GE(src.timeouts(), 2u);
  EXPECT_EQ(src.delivered(), 0u);
}

// ---- demultiplexer

struct Demux {
  CDmx dmx{6};
  ManualClock clock;
  NodeHarness h;
  Demux() : h(&dmx, MuxType().get(), 6) {
    h.context().SetTickClock(&clock);
    EXPECT_TRUE(h.linked());
    EXPECT_EQ(h.Start(), 0);
  }
  void Send(uint64_t user, uint64_t at100ns, const Bytes& packet) {
    DatBufProps p = FromUser(user);
    p.timeStamp = at100ns;
    h.Push(packet, p);
  }
  // Packets (not markers) seen on a pin.
  int Packets(uint32_t pin) {
    int n = 0;
    for (const Seen& s : h.seen(pin)) n += s.bytes.empty() ? 0 : 1;
    return n;
  }
};

TEST(DemuxTest, SeventhSenderTakesOverTheChannelHeardLeastRecently) {
  Demux d;
  const Bytes packet = Audio(1, {10});
  for (uint64_t user = 1; user <= 6; ++user) d.Send(user, 1000000 * user, packet);
  for (uint32_t pin = 0; pin < 6; ++pin) {
    ASSERT_EQ(d.h.seen(pin).size(), 2u);
    EXPECT_TRUE(d.h.seen(pin)[0].props.flags & DBF_EOS);  // the start marker
    EXPECT_TRUE(d.h.seen(pin)[0].bytes.empty());
  }
  // All six spoke within the last second: the seventh is dropped.
  d.Send(7, 6500000, packet);
  EXPECT_EQ(d.dmx.last_result(), -1);
  for (uint64_t user = 2; user <= 6; ++user) d.Send(user, 12000000, packet);
  d.Send(7, 12000000, packet);  // user 1 is quiet for 1.1 s
  EXPECT_EQ(d.dmx.last_result(), 0);
  EXPECT_EQ(d.dmx.channel(0).userId, 7u);
  const std::vector<Seen>& pin0 = d.h.seen(0);
  ASSERT_EQ(pin0.size(), 4u);
  EXPECT_TRUE(pin0[2].props.flags & DBF_EOS);  // the chain restarts for the new sender
  EXPECT_TRUE(pin0[2].bytes.empty());
  EXPECT_EQ(pin0[3].props.userId, 7u);
}

TEST(DemuxTest, SilenceClosesChannelsSoonerAfterEndOfStream) {
  ManualClock statClock;
  CKELDEngineStat::CreateInstance(statClock);
  Demux d;
  const Bytes packet = Audio(1, {10});
  keld_fmt_param eos;
  eos.flags = 0x43;
  Bytes end(20);
  uint32_t length = 0;
  keld_fmt_enc_eos_v3(&eos, end.data(), 20, &length);
  end.resize(length);
  d.Send(1, 10000000, packet);
  d.Send(2, 10000000, packet);
  d.Send(1, 10000000, packet);  // talking once the channel is entered
  EXPECT_TRUE(CKELDEngineStat::GetInstance()->Channel(0).talking);
  d.Send(1, 10000000, end);  // no target delay known: closes 200 ms after the last packet
  EXPECT_FALSE(CKELDEngineStat::GetInstance()->Channel(0).talking);
  d.Send(3, 12000000, packet);
  EXPECT_EQ(d.dmx.channel(0).state, CDmxCh::kInUse);
  d.Send(3, 12000001, packet);
  EXPECT_EQ(d.dmx.channel(0).state, CDmxCh::kEnded);
  EXPECT_EQ(d.dmx.channel(1).state, CDmxCh::kInUse);
  d.Send(3, 60000001, packet);  // sender 2 silent for 5 s
  EXPECT_EQ(d.dmx.channel(1).state, CDmxCh::kEnded);
  // A sender that comes back gets its ended channel again.
  d.Send(1, 60000002, packet);
  EXPECT_EQ(d.dmx.last_result(), 0);
  // An idle tick purges too.
  d.clock.Set(60000002 / 10000 + 6000);
  d.h.PushNull();
  EXPECT_EQ(d.dmx.channel(0).state, CDmxCh::kEnded);
  CKELDEngineStat::DestroyEngineStatInstance();
}

// ---- FEC receive node

struct FecReceiver {
  ManualClock clock;
  CFECDecParser node{clock};
  NodeHarness h{&node, MuxType().get(), 2};
  FecReceiver() {
    EXPECT_TRUE(h.linked());
    EXPECT_EQ(h.Start(), 0);
  }
  // The audio packets that came out, by header sequence number.
  std::map<uint16_t, std::vector<Bytes>> Out() {
    std::map<uint16_t, std::vector<Bytes>> out;
    for (const Seen& s : h.seen(0)) {
      if (s.bytes.empty()) continue;
      const keld_fmt_info info = Header(s.bytes);
      if (info.kind == kPacketKindAudio) out[info.sequence] = Frames(s.bytes);
    }
    return out;
  }
};

TEST(FecReceiveNodeTest, DuplicatesRepeatedEndsAndTheRestartMarker) {
  FecReceiver r;
  const Bytes a = Audio(10, {30});
  r.h.Push(a, FromUser(9));
  r.h.Push(a, FromUser(9));
  EXPECT_EQ(r.h.seen(0).size(), 1u);
  // A packet without a sequence field is never taken for a repeat.
  keld_fmt_param param;
  param.flags = 0x32;
  param.codec = kCodecOpus;
  param.mode = kMode48k;
  Bytes plain(40);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&param, plain.data(), 40, &w);
  const uint8_t frame[3] = {1, 2, 3};
  keld_fmt_enc_frame_v3(&w, frame, 3);
  keld_fmt_enc_end_v3(&w, &length);
  plain.resize(length);
  r.h.Push(plain, FromUser(9));
  r.h.Push(plain, FromUser(9));
  EXPECT_EQ(r.h.seen(0).size(), 3u);
  // The second end of stream with time stamp 0 is a repeat.
  keld_fmt_param eos;
  eos.flags = 0x43;
  Bytes end(20);
  keld_fmt_enc_eos_v3(&eos, end.data(), 20, &length);
  end.resize(length);
  r.h.Push(end, FromUser(9));
  r.h.Push(end, FromUser(9));
  EXPECT_EQ(r.h.seen(0).size(), 4u);
  EXPECT_TRUE(r.h.seen(0)[3].props.flags & DBF_EOS);
  // A new sender on the channel: the restart marker goes on, and the new sender's numbers are
  // not the old one's.
  r.h.Push(a, FromUser(9));
  EXPECT_EQ(r.h.seen(0).size(), 5u);
  DatBufProps marker;
  marker.flags = DBF_EOS;
  r.h.Push(Bytes{}, marker);
  ASSERT_EQ(r.h.seen(0).size(), 6u);
  EXPECT_TRUE(r.h.seen(0)[5].bytes.empty());
  r.h.Push(a, FromUser(10));
  EXPECT_EQ(r.h.seen(0).size(), 7u);
  // Pin 1 gave the empty receiver report once.
  ASSERT_EQ(r.h.seen(1).size(), 1u);
  EXPECT_EQ(r.h.seen(1)[0].bytes, Bytes(8, 0));
}

TEST(FecReceiveNodeTest, MergedPacketOfSeveralFramesSplitsWhole) {
  FecReceiver r;
  Bytes merged = Audio(3, {40, 38, 41});
  merged[0] = 0x50;
  // A row of the group of packets 50 and 51, which have not come yet.
  const Bytes parityPayload = {kRsPayloadType, 'R', 'S', 0, 1, 2, 2, 1, 0, 50, 0xEE, 'C', 'D'};
  Bytes parity(64);
  parity.resize(WriteParityPacket(parityPayload, 1, 5, parity));
  merged.insert(merged.end(), parity.begin(), parity.end());
  DatBufProps props = FromUser(9);
  props.arrivalTime = 123456;
  r.h.Push(merged, props);
  const auto out = r.Out();
  ASSERT_EQ(out.count(3), 1u);
  EXPECT_EQ(out.at(3), Frames(Audio(3, {40, 38, 41})));
  // The parity packet went to the group store, not out.
  EXPECT_EQ(r.h.seen(0).size(), 1u);
  EXPECT_EQ(r.node.decoder().store().stored_parity(), 1);
}

// Sends `count` packets from `first` through a FEC send node, erases some, receives the rest
// and checks that every source packet came out with its frames byte for byte.
struct ErasureRun {
  int n, m;
  bool merge;
  uint16_t first;
  int count;
  // The packets as they leave the sender, each with the source sequence it carries (or -1).
  std::vector<Bytes> sent;
  std::vector<int> carriesSource;

  void Send() {
    ManualClock clock;
    CFECEncParser enc(clock);
    NodeHarness h(&enc, MuxType().get());
    enc.SetRSPacketRedundance(n, m);
    enc.SetMergeMode(merge);
    ASSERT_EQ(h.Start(), 0);
    for (int i = 0; i < count; ++i) {
      const uint16_t q = static_cast<uint16_t>(first + i);
      DatBufProps p;
      p.timeStamp = q;
      p.flags = DBF_PACKET;
      // Unequal lengths: each group's rows are padded to its longest packet.
      h.Push(Audio(q, {static_cast<size_t>(20 + (q * 37) % 60)}), p);
    }
    for (const Seen& s : h.seen()) {
      sent.push_back(s.bytes);
      const keld_fmt_info info = Header(s.bytes);
      carriesSource.push_back(info.kind == kPacketKindParity ? -1 : info.sequence);
    }
  }
};

TEST(FecReceiveNodeTest, EveryErasurePatternWithinTheParityCountIsRepaired) {
  for (bool merge : {false, true}) {
    for (uint16_t first : {uint16_t{100}, uint16_t{65530}}) {
      SCOPED_TRACE(testing::Message() << "merge " << merge << " first " << first);
      ErasureRun run{4, 2, merge, first, 16};
      run.Send();
      // The packets of the third group (sources first+8 .. first+11, with whatever rides on
      // them or follows them as parity).
      std::vector<size_t> group;
      for (size_t i = 0; i < run.sent.size(); ++i) {
        const int s = run.carriesSource[i];
        const bool source = s >= 0 && static_cast<uint16_t>(s - first) >= 8 &&
                            static_cast<uint16_t>(s - first) < 12;
        const bool parity = s < 0 && i > 0 && run.carriesSource[i - 1] >= 0 &&
                            static_cast<uint16_t>(run.carriesSource[i - 1] - first) == 11;
        const bool parity2 = s < 0 && i > 1 && run.carriesSource[i - 2] >= 0 &&
                             static_cast<uint16_t>(run.carriesSource[i - 2] - first) == 11;
        if (source || parity || parity2) group.push_back(i);
      }
      ASSERT_EQ(group.size(), merge ? 4u : 6u);
      int patterns = 0;
      for (size_t a = 0; a <= group.size(); ++a) {
        for (size_t b = a; b <= group.size(); ++b) {
          if (b == a && a != group.size()) continue;  // each pair once; (size, size) is none
          FecReceiver r;
          for (size_t i = 0; i < run.sent.size(); ++i) {
            if ((a < group.size() && i == group[a]) || (b < group.size() && i == group[b])) {
              continue;
            }
            r.h.Push(run.sent[i], FromUser(5));
          }
          const auto out = r.Out();
          for (int k = 0; k < 16; ++k) {
            const uint16_t q = static_cast<uint16_t>(first + k);
            // In merge mode the last group's parity rides on packets that were never sent.
            if (merge && k >= 12) continue;
            ASSERT_EQ(out.count(q), 1u) << "source " << q << " erased " << a << "," << b;
            EXPECT_EQ(out.at(q), Frames(Audio(q, {static_cast<size_t>(20 + (q * 37) % 60)})));
          }
          ++patterns;
        }
      }
      EXPECT_EQ(patterns, merge ? 11 : 22);  // none, every single and every pair
    }
  }
}

TEST(FecReceiveNodeTest, RebuiltPacketsCarryTheSenderAndTheParityArrival) {
  ErasureRun run{3, 2, false, 40, 3};
  run.Send();
  FecReceiver r;
  for (size_t i = 0; i < run.sent.size(); ++i) {
    if (i == 1) continue;
    DatBufProps p = FromUser(0x0000000500000006ull);
    p.arrivalTime = 1000 + i;
    r.h.Push(run.sent[i], p);
  }
  const std::vector<Seen>& seen = r.h.seen(0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Header(seen[2].bytes).sequence, 41);
  EXPECT_EQ(seen[2].props.flags, 0x300u);
  EXPECT_EQ(seen[2].props.userId, 0x0000000500000006ull);
  EXPECT_EQ(seen[2].props.arrivalTime, 1003u);  // the first parity packet's
  EXPECT_EQ(seen[2].fec.groupSize, 3u);
  EXPECT_EQ(seen[2].fec.parityCount, 2u);
}

struct Notices {
  std::vector<uint32_t> events;
  std::vector<uint32_t> flags;
  std::vector<uint32_t> lossRates;
  static int32_t Fn(void* context, uint32_t event, void* a, void* b) {
    auto* self = static_cast<Notices*>(context);
    self->events.push_back(event);
    if (event == kNoticeInfoOrReport) {
      const InfoNoticeRecord* record = *static_cast<const InfoNoticeRecord* const*>(a);
      self->flags.push_back(record->flag);
      if (record->flag == 0) {
        const auto* report = static_cast<const ReceiverReport*>(record->item);
        self->lossRates.push_back(report->words[ReceiverReport::kLossRate]);
      }
    }
    return 0;
  }
};

TEST(FecReceiveNodeTest, ReportsAndInformationReachTheNoticeFunction) {
  Notices notices;  // outlives the node, which reports at its stop too
  FecReceiver r;
  r.node.SetNotice(&Notices::Fn, &notices);
  // Every second packet of 200 lost: the windows report half of them lost.
  for (uint16_t q = 1; q <= 400; q += 2) {
    DatBufProps p = FromUser(9);
    p.arrivalTime = static_cast<uint64_t>(q) * 200000;
    r.h.Push(Audio(q, {20}), p);
  }
  ASSERT_FALSE(notices.lossRates.empty());
  EXPECT_NEAR(notices.lossRates.back(), 5000.0, 100.0);  // 37 or 38 of a window of 75
  // An information packet goes up as it is.
  keld_fmt_param info;
  info.kind = kPacketKindInfo;
  info.flags = 0x0E;
  Bytes packet(32);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&info, packet.data(), 32, &w);
  const uint8_t body[4] = {1, 2, 3, 4};
  keld_fmt_enc_frame_v3(&w, body, 4);
  keld_fmt_enc_end_v3(&w, &length);
  packet.resize(length);
  r.h.Push(packet, FromUser(9));
  EXPECT_EQ(notices.flags.back(), 1u);
  // Switching retransmission off reports its state.
  r.node.EnableArq(true);
  r.node.EnableArq(false);
  EXPECT_EQ(notices.events.back(), kNoticeArqStatistics);
}

TEST(FecReceiveNodeTest, BitRateRisesAtFirstThenFollowsTwoPeriods) {
  FecReceiver r;
  EXPECT_EQ(r.node.reported_bit_rate(), 0u);
  // 50 packets a second, each 100 bytes of frame past the header: 40 kbit/s and more.
  uint32_t atTwoSeconds = 0;
  for (int i = 0; i < 300; ++i) {
    r.h.Push(Audio(static_cast<uint16_t>(i + 1), {100}), FromUser(9));
    r.clock.Advance(20);
    if (i == 99) atTwoSeconds = r.node.reported_bit_rate();
    if (i > 100 && i < 199) {
      EXPECT_EQ(r.node.reported_bit_rate(), atTwoSeconds);
    }
  }
  EXPECT_GT(atTwoSeconds, 40000u);
  EXPECT_LT(atTwoSeconds, 50000u);
  EXPECT_GT(r.node.reported_bit_rate(), 40000u);
}

// ---- packet decoder

struct Decoder {
  CMOXDec node;
  NodeHarness h{&node, MuxType().get(), 1, CodecType(kStrmTypeOpus, 48000, 1).get()};
  Decoder() {
    EXPECT_TRUE(h.linked());
    EXPECT_EQ(h.Start(), 0);
  }
};

TEST(PacketDecoderTest, FramesOfOnePacketEachGetTheirOwnTime) {
  Decoder d;
  const Bytes packet = Audio(2, {40, 38, 41});
  DatBufProps p = FromUser(0x0000000100000002ull, 900);
  DatBufFecWords fec;
  fec.groupSize = 4;
  fec.parityCount = 2;
  d.h.Push(packet, p, nullptr, fec);
  ASSERT_EQ(d.h.seen().size(), 3u);
  const keld_fmt_info info = Header(packet);
  const std::vector<Bytes> frames = Frames(packet);
  for (size_t i = 0; i < 3; ++i) {
    const Seen& s = d.h.seen()[i];
    EXPECT_EQ(s.bytes, frames[i]);
    EXPECT_EQ(s.props.timeStamp,
              static_cast<uint64_t>(keld_fmt_samples_to_time(&info, info.timestamp)) + 200000 * i);
    EXPECT_EQ(s.props.headerTimestamp, info.timestamp + 960 * i);
    EXPECT_EQ(s.props.senderSeq, 900u);
    EXPECT_EQ(s.props.flags, 0x238Cu);
    EXPECT_EQ(s.fec.groupSize, 4u);
    ASSERT_TRUE(s.type);
    EXPECT_EQ(s.type->GetType(), kStrmTypeOpus);
    EXPECT_EQ(s.type->GetAudioFormatPtr()->sampleRate, 48000u);
  }
}

TEST(PacketDecoderTest, VersionOneCommandPacketIsSplitIntoItsFrames) {
  Decoder d;
  // Command 2 at 8 kHz: sender 7, time 9 ms, L = 4 + (4 + 2) + (4 + 1), frames "12" and "3".
  const Bytes packet = {0x10, 0x01, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 15, 0,
                        0,    0,    2, 0, 0, 0, 2, 1, 2, 0, 0, 0, 1, 3};
  d.h.Push(packet, DatBufProps{});
  ASSERT_EQ(d.h.seen().size(), 2u);
  EXPECT_EQ(d.h.seen()[0].bytes, Bytes({1, 2}));
  EXPECT_EQ(d.h.seen()[1].bytes, Bytes({3}));
  EXPECT_EQ(d.h.seen()[0].props.userId, 7u);  // no user words: the header's sender
  EXPECT_EQ(d.h.seen()[1].props.timeStamp, d.h.seen()[0].props.timeStamp + 200000);
  EXPECT_EQ(d.h.seen()[0].type->GetType(), kStrmTypeSilk);
  EXPECT_EQ(d.h.seen()[0].type->GetAudioFormatPtr()->sampleRate, 8000u);
}

// The engine's side of the decoder's talk notices.
struct TalkSink : IParEventSink {
  using Event = std::array<uintptr_t, 3>;
  std::vector<Event> events;
  int32_t OnEvent(uint32_t event, uintptr_t a, uintptr_t b) override {
    events.push_back({event, a, b});
    return 0;
  }
  std::vector<Event> Take() { return std::exchange(events, {}); }
};

TEST(PacketDecoderTest, TalkNoticeEveryTwentyFramesNamesTheListedIds) {
  using Events = std::vector<TalkSink::Event>;
  Decoder d;
  TalkSink talk;
  d.h.context().SetEngineSink(&talk);
  const DatBufProps sender = FromUser(0x0000000500000006ull);
  const std::vector<size_t> fiveFrames = {3, 3, 3, 3, 3};
  // The first packet after the start tells at once: the sender as a member, then as talking.
  d.h.Push(Audio(1, {3}), sender);
  EXPECT_EQ(talk.Take(), (Events{{3000, 6, 2}, {3001, 6, 5}}));
  // Twenty frames later the next one; a packet listing ids names each of them instead.
  for (uint16_t q = 2; q <= 4; ++q) d.h.Push(Audio(q, fiveFrames), sender);
  EXPECT_TRUE(talk.Take().empty());
  const std::vector<uint64_t> ids = {0x0000000A0000000Bull, 0x0000000C0000000Dull};
  d.h.Push(Audio(5, fiveFrames, kMode48k, kCodecOpus, ids), sender);
  EXPECT_EQ(talk.Take(), (Events{{3001, 0xB, 0xA}, {3001, 0xD, 0xC}}));
  // Packets without ids keep the list of the last packet that had them.
  for (uint16_t q = 6; q <= 9; ++q) d.h.Push(Audio(q, fiveFrames), sender);
  EXPECT_EQ(talk.Take(), (Events{{3001, 0xB, 0xA}, {3001, 0xD, 0xC}}));
  // An end of stream makes the next packet tell at once.
  DatBufProps eos;
  eos.flags = DBF_EOS;
  d.h.Push(Bytes{}, eos);
  d.h.Push(Audio(10, {3}), sender);
  EXPECT_EQ(talk.Take().size(), 2u);
  d.h.context().SetEngineSink(nullptr);
}

TEST(PacketDecoderTest, RefusesOtherKindsAndClearedUsers) {
  Decoder d;
  Bytes parity(64);
  const Bytes payload = {kRsPayloadType, 'R', 'S', 0, 1, 1, 1, 1, 0, 3, 0xEE, 'C', 'D'};
  parity.resize(WriteParityPacket(payload, 1, 5, parity));
  d.h.Push(parity, FromUser(1));
  EXPECT_TRUE(d.h.seen().empty());
  d.node.UpdateClearedUser(false, 1, 0);
  d.h.Push(Audio(1, {10}), FromUser(1));
  EXPECT_TRUE(d.h.seen().empty());
  d.node.UpdateClearedUser(true, 1, 0);
  d.h.Push(Audio(1, {10}), FromUser(1));
  EXPECT_EQ(d.h.seen().size(), 1u);
  // A change of codec or rate gives a new stream type.
  d.h.Push(Audio(2, {10}, kMode16k, kCodecSilk), FromUser(1));
  ASSERT_EQ(d.h.seen().size(), 2u);
  EXPECT_EQ(d.h.seen()[1].type->GetType(), kStrmTypeSilk);
  EXPECT_EQ(d.h.seen()[1].type->GetAudioFormatPtr()->sampleRate, 16000u);
  // An end of stream leaves as one empty end-of-stream buffer.
  DatBufProps eos;
  eos.flags = DBF_EOS;
  d.h.Push(Bytes{}, eos);
  ASSERT_EQ(d.h.seen().size(), 3u);
  EXPECT_EQ(d.h.seen()[2].props.flags, DBF_EOS);
}

}  // namespace
