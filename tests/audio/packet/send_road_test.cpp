// The send road: packetiser, FEC send node and network sink, each in a small graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "audio/graph/log_capture.h"
#include "audio/packet/fec/reed_solomon.h"
#include "audio/packet/send/fec_send_node.h"
#include "audio/packet/send/net_sink.h"
#include "audio/packet/send/packetiser.h"
#include "node_harness.h"
#include "packet_dump_files.h"
#include "platform/pack/byte_order.h"
#include "support/wait_for.h"

namespace {

DatBufProps Encoded(uint64_t time100ns, uint32_t flags = DBF_PACKET) {
  DatBufProps p;
  p.timeStamp = time100ns;
  p.flags = flags;
  p.captureTimeMs = 777;
  return p;
}

struct Packetiser {
  CMOXEnc node;
  AVScopePtr<CParStrmType> type;
  NodeHarness h;
  Packetiser(uint32_t code, uint32_t rate, uint32_t channels, uint32_t frames = 1,
             uint32_t version = 3)
      : type(CodecType(code, rate, channels)), h(&node, type.get(), 1, MuxType().get()) {
    PinFormat user;
    user.word[0] = 0x01020304;
    user.word[1] = 0x0A0B0C0D;
    node.SetInFormat(0, &user);
    node.SetFramesPerPacket(frames);
    node.SetHeaderVersion(version);
    EXPECT_TRUE(h.linked());
    EXPECT_EQ(h.Start(), 0);
  }
};

TEST(PacketiserTest, GoldenPacketsOfEachVersion) {
  struct Case {
    const char* name;
    uint32_t code, rate, channels, frames, version;
    Bytes expected;  // the first packet for two frames "AB" and "CDE" at 20 ms and 40 ms
  };
  const Case cases[] = {
      // Version 3 SILK 16 kHz: flags 0x3F, frame count 1, codec 0x25, sequence 1, timestamp in
      // samples (20 ms = 320), the sender id, two frames with 2-byte lengths and the end mark.
      {"v3 silk", 0x1006, 16000, 1, 2, 3, {0x00, 0x03, 0x3F, 0x01, 0x25, 0x00, 0x01, 0x00, 0x00,
                                           0x01, 0x40, 0x01, 0x02, 0x03, 0x04, 0x00, 0x02, 'A',
                                           'B',  0x00, 0x03, 'C',  'D',  'E',  0x00, 0x00}},
      // Version 3 Opus stereo 48 kHz, one frame a packet: codec byte 0xFE.
      {"v3 opus", 0x1021, 48000, 2, 1, 3, {0x00, 0x03, 0x3F, 0x01, 0xFE, 0x00, 0x01,
                                           0x00, 0x00, 0x03, 0xC0, 0x01, 0x02, 0x03,
                                           0x04, 0x00, 0x02, 'A',  'B',  0x00, 0x00}},
      // PCM: flags 0x1F, no frame count byte; codec byte 0x24.
      {"v3 pcm", 0x1001, 16000, 1, 1, 3, {0x00, 0x03, 0x1F, 0x24, 0x00, 0x01, 0x00,
                                          0x00, 0x01, 0x40, 0x01, 0x02, 0x03, 0x04,
                                          0x00, 0x02, 'A',  'B',  0x00, 0x00}},
      // A codec the table does not list (SPEEX_MONO) keeps codec id 0 and takes flags 0x57:
      // 1-byte frame lengths and a 1-byte end mark.
      {"v3 unlisted",
       0x1002,
       16000,
       1,
       1,
       3,
       {0x00, 0x03, 0x57, 0x20, 0x00, 0x01, 0x00, 0x00, 0x01, 0x40, 0x01, 0x02, 0x03, 0x04, 0x02,
        'A', 'B', 0x00}},
      // Version 2 SILK: flags 0x3F carry timestamp (4 bytes), codec byte and frame count only.
      {"v2 silk",
       0x1006,
       16000,
       1,
       1,
       2,
       {0x00, 0x02, 0x3F, 0x00, 0x00, 0x01, 0x40, 0x25, 0x01, 'A', 'B'}},
      // Version 1 at 8 kHz mono: id, time in ms, the frame.
      {"v1 single",
       0x1006,
       8000,
       1,
       1,
       1,
       {0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x14, 'A', 'B'}},
      // Version 1 with two frames a packet: a command-2 packet with L = 4 + 6 + 7.
      {"v1 multi", 0x1006, 8000, 1, 2, 1, {0x10, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00,
                                           0x00, 0x14, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00,
                                           0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 'A',  'B',
                                           0x00, 0x00, 0x00, 0x03, 'C',  'D',  'E'}},
      // Version 1 asked for at 16 kHz falls back to version 2.
      {"v1 at 16k",
       0x1006,
       16000,
       1,
       1,
       1,
       {0x00, 0x02, 0x3F, 0x00, 0x00, 0x01, 0x40, 0x25, 0x01, 'A', 'B'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packetiser p(c.code, c.rate, c.channels, c.frames, c.version);
    const Bytes ab = {'A', 'B'}, cde = {'C', 'D', 'E'};
    p.h.Push(ab, Encoded(200000));
    if (c.frames == 2) {
      EXPECT_TRUE(p.h.seen().empty());
    }
    p.h.Push(cde, Encoded(400000));
    ASSERT_FALSE(p.h.seen().empty());
    EXPECT_EQ(p.h.seen()[0].bytes, c.expected);
    EXPECT_EQ(p.h.seen()[0].props.timeStamp, 1u);  // the sequence travels in the time stamp
    EXPECT_EQ(p.h.seen()[0].props.captureTimeMs, 777u);
    EXPECT_TRUE(p.h.seen()[0].props.flags & DBF_STAMPED);
  }
}

TEST(PacketiserTest, LevelEntryAtMostEvery300Ms) {
  Packetiser p(0x1021, 48000, 1);
  const Bytes frame = {9, 9, 9};
  for (uint64_t t : {3000000ull, 5990000ull, 6000000ull}) {
    DatBufProps props = Encoded(t);
    props.level = 0x1234;
    props.levelValid = 1;
    p.h.Push(frame, props);
  }
  ASSERT_EQ(p.h.seen().size(), 3u);
  const keld_fmt_info first = Header(p.h.seen()[0].bytes);
  EXPECT_EQ(first.flags & kV3FlagExtension, kV3FlagExtension);
  EXPECT_EQ(first.level, 0x1234);
  EXPECT_EQ(p.h.seen()[0].bytes[3], 0x01);  // one descriptor byte for four extension bytes
  EXPECT_EQ(Header(p.h.seen()[1].bytes).flags & kV3FlagExtension, 0);  // 299 ms later
  EXPECT_EQ(Header(p.h.seen()[2].bytes).level, 0x1234);                // 300 ms later
}

TEST(PacketiserTest, EndOfStreamFlushesAndCarriesTheLastTimestamp) {
  Packetiser p(0x1006, 16000, 1, 3);
  p.h.Push(Bytes{1, 2}, Encoded(200000));
  p.h.Push(Bytes{}, Encoded(0, DBF_EOS));
  ASSERT_EQ(p.h.seen().size(), 2u);
  EXPECT_EQ(Frames(p.h.seen()[0].bytes), std::vector<Bytes>{Bytes({1, 2})});
  const Bytes eos = {0x10, 0x03, 0x43, 0x00, 0x00, 0x01, 0x40, 0x01, 0x02,
                     0x03, 0x04, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(p.h.seen()[1].bytes, eos);
  EXPECT_TRUE(p.h.seen()[1].props.flags & DBF_EOS);
}

TEST(PacketiserTest, SequenceStartsAtOneAndWraps) {
  Packetiser p(0x1021, 48000, 1);
  const Bytes frame = {5};
  for (int i = 0; i < 65537; ++i) p.h.Push(frame, Encoded(200000ull * (i + 1)));
  ASSERT_EQ(p.h.seen().size(), 65537u);
  EXPECT_EQ(Header(p.h.seen()[0].bytes).sequence, 1);
  EXPECT_EQ(Header(p.h.seen()[65534].bytes).sequence, 65535);
  EXPECT_EQ(Header(p.h.seen()[65535].bytes).sequence, 0);
  EXPECT_EQ(Header(p.h.seen()[65536].bytes).sequence, 1);
}

TEST(PacketiserTest, ChosenSequenceStartReachesTheWrapAndLeavesLaterPacketisersAlone) {
  SetPacketSequenceStartForTest(65533);
  Packetiser near(0x1021, 48000, 1);
  SetPacketSequenceStartForTest(0);
  Packetiser plain(0x1021, 48000, 1);
  for (int i = 0; i < 4; ++i) {
    near.h.Push(Bytes{5}, Encoded(200000ull * (i + 1)));
    plain.h.Push(Bytes{5}, Encoded(200000ull * (i + 1)));
  }
  std::vector<uint16_t> sequences;
  for (const auto& packet : near.h.seen()) sequences.push_back(Header(packet.bytes).sequence);
  EXPECT_EQ(sequences, (std::vector<uint16_t>{65534, 65535, 0, 1}));
  EXPECT_EQ(Header(plain.h.seen()[0].bytes).sequence, 1);
}

TEST(PacketiserTest, PacketThatDoesNotFitIsDroppedNotCut) {
  // CELT_0_11_1 in version 2 writes 1-byte frame lengths: a 300-byte frame cannot be told.
  Packetiser p(0x1003, 16000, 1, 1, 2);
  p.h.Push(Bytes(300, 7), Encoded(200000));
  EXPECT_TRUE(p.h.seen().empty());
  p.h.Push(Bytes(200, 7), Encoded(400000));
  ASSERT_EQ(p.h.seen().size(), 1u);
  EXPECT_EQ(Frames(p.h.seen()[0].bytes), std::vector<Bytes>{Bytes(200, 7)});
}

TEST(PacketiserTest, FrameCountByteStaysWithinWhatReceiversRead) {
  // The encoder's codec frames per buffer go into the frame count byte, which a receiver
  // reads only from 1 to 5.
  for (const auto& [framesPerBuffer, written] : {std::pair{0u, 1}, {3u, 3}, {8u, 5}}) {
    SCOPED_TRACE(framesPerBuffer);
    Packetiser p(0x1021, 48000, 1);
    DatBufProps props = Encoded(200000, DBF_PACKET | DBF_ENC_FORMAT);
    props.framesPerBuffer = framesPerBuffer;
    p.h.Push(Bytes{1, 2, 3}, props, p.type.get());
    ASSERT_EQ(p.h.seen().size(), 1u);
    const keld_fmt_info header = Header(p.h.seen()[0].bytes);
    EXPECT_EQ(header.error, 0);
    EXPECT_EQ(header.frameCount, written);
  }
}

TEST(PacketiserTest, FramesPerPacketCappedAtTen) {
  Packetiser p(0x1021, 48000, 1, 12);
  for (int i = 0; i < 10; ++i)
    p.h.Push(Bytes{static_cast<uint8_t>(i)}, Encoded(200000ull * (i + 1)));
  ASSERT_EQ(p.h.seen().size(), 1u);
  EXPECT_EQ(Frames(p.h.seen()[0].bytes).size(), 10u);
}

// An audio packet as the packetiser makes it, for the nodes behind it.
Bytes AudioPacket(uint16_t sequence, size_t frameBytes, uint32_t frames = 1) {
  keld_fmt_param param;
  param.flags = 0x3F;
  param.codec = kCodecOpus;
  param.mode = kMode48k;
  param.sequence = sequence;
  param.timestamp = sequence * 960u;
  param.frameCount = static_cast<uint8_t>(frames);
  param.id = 0x01020304;
  Bytes out(frameBytes * frames + 64);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&param, out.data(), static_cast<uint32_t>(out.size()), &w);
  for (uint32_t f = 0; f < frames; ++f) {
    Bytes frame(frameBytes);
    for (size_t i = 0; i < frameBytes; ++i) frame[i] = static_cast<uint8_t>(sequence + i * 3 + f);
    keld_fmt_enc_frame_v3(&w, frame.data(), static_cast<uint32_t>(frame.size()));
  }
  keld_fmt_enc_end_v3(&w, &length);
  out.resize(length);
  return out;
}

struct FecSender {
  ManualClock clock;
  CFECEncParser node{clock};
  NodeHarness h;
  FecSender(int n, int m, uint32_t feedBytes = 16384)
      : h(&node, MuxType().get(), 1, nullptr, feedBytes) {
    node.SetRSPacketRedundance(n, m);
    EXPECT_TRUE(h.linked());
    EXPECT_EQ(h.Start(), 0);
  }
  void Send(uint16_t sequence, size_t bytes = 40) {
    DatBufProps props;
    props.timeStamp = sequence;
    props.flags = DBF_PACKET;
    h.Push(AudioPacket(sequence, bytes), props);
  }
};

TEST(FecSendNodeTest, ParityFollowsEachGroup) {
  FecSender s(4, 2);
  for (uint16_t q = 1; q <= 8; ++q) s.Send(q, 30 + q);
  ASSERT_EQ(s.h.seen().size(), 12u);
  for (int group = 0; group < 2; ++group) {
    for (int i = 0; i < 2; ++i) {
      const Bytes& parity = s.h.seen()[group * 6 + 4 + i].bytes;
      const keld_fmt_info info = Header(parity);
      EXPECT_EQ(info.kind, kPacketKindParity);
      EXPECT_EQ(info.sequence, group * 2 + i + 1);  // the FEC node's own counter
      const std::vector<Bytes> frames = Frames(parity);
      ASSERT_EQ(frames.size(), 1u);
      RsParityHeader header;
      ASSERT_FALSE(RsReadParityPayload(frames[0], header).empty());
      EXPECT_EQ(header.index, 4 + i);
      EXPECT_EQ(header.n, 4);
      EXPECT_EQ(header.m, 2);
      EXPECT_EQ(header.sequence, group * 4 + 1 + i);
      EXPECT_EQ(header.length, s.h.seen()[group * 6 + 3].bytes.size());  // the longest
    }
  }
}

TEST(FecSendNodeTest, MoreParityThanRowsRepeatsRowsWithNewSequences) {
  FecSender s(2, 4);
  s.Send(1);
  s.Send(2);
  ASSERT_EQ(s.h.seen().size(), 6u);
  const std::vector<Bytes> rowA = Frames(s.h.seen()[2].bytes);
  EXPECT_EQ(Frames(s.h.seen()[4].bytes), rowA);
  EXPECT_EQ(Frames(s.h.seen()[5].bytes), Frames(s.h.seen()[3].bytes));
  EXPECT_EQ(Header(s.h.seen()[4].bytes).sequence, 3);
  EXPECT_EQ(Header(s.h.seen()[5].bytes).sequence, 4);
}

TEST(FecSendNodeTest, MergeModeAppendsParityBehindAudio) {
  FecSender s(2, 1);
  s.node.SetMergeMode(true);
  for (uint16_t q = 1; q <= 4; ++q) s.Send(q);
  ASSERT_EQ(s.h.seen().size(), 4u);
  const Bytes plain = AudioPacket(3, 40);
  const Bytes& merged = s.h.seen()[2].bytes;
  EXPECT_EQ(merged[0], 0x50);
  ASSERT_GT(merged.size(), plain.size());
  EXPECT_TRUE(std::equal(plain.begin() + 1, plain.end(), merged.begin() + 1));
  const Bytes appended(merged.begin() + static_cast<long>(plain.size()), merged.end());
  EXPECT_EQ(Header(appended).kind, kPacketKindParity);
  // The first two left before any parity was waiting: kind 5 all the same.
  EXPECT_EQ(s.h.seen()[0].bytes.size(), plain.size());
  EXPECT_EQ(s.h.seen()[0].bytes[0], 0x50);
}

TEST(FecSendNodeTest, MergedParityWaitsForAnAudioPacketWithRoomForIt) {
  // Buffers of the node's own 2560 bytes: two 2000-byte packets have no room for a parity
  // packet of the same length behind them; the short one that follows carries the first.
  FecSender s(1, 1, CFECEncParser::kBlockBytes);
  s.node.SetMergeMode(true);
  s.Send(1, 2000);
  s.Send(2, 2000);
  s.Send(3, 10);
  ASSERT_EQ(s.h.seen().size(), 3u);
  for (uint16_t q = 1; q <= 2; ++q) {
    const Bytes& sent = s.h.seen()[q - 1].bytes;
    EXPECT_EQ(sent.size(), AudioPacket(q, 2000).size());
    EXPECT_EQ(sent[0], 0x50);
  }
  const Bytes plain = AudioPacket(3, 10);
  const Bytes& carrier = s.h.seen()[2].bytes;
  ASSERT_GT(carrier.size(), plain.size());
  const Bytes parity(carrier.begin() + static_cast<long>(plain.size()), carrier.end());
  ASSERT_EQ(Header(parity).kind, kPacketKindParity);
  EXPECT_EQ(Header(parity).sequence, 1);  // the oldest waiting row
  const std::vector<Bytes> frames = Frames(parity);
  ASSERT_EQ(frames.size(), 1u);
  RsParityHeader header;
  ASSERT_FALSE(RsReadParityPayload(frames[0], header).empty());
  EXPECT_EQ(header.sequence, 1);
}

// A version-3 end-of-stream packet of sender 7, as the packetiser writes one.
Bytes EndOfStreamPacket() {
  keld_fmt_param eos;
  eos.flags = 0x43;
  eos.id = 7;
  Bytes packet(32);
  uint32_t length = 0;
  keld_fmt_enc_eos_v3(&eos, packet.data(), 32, &length);
  packet.resize(length);
  return packet;
}

TEST(FecSendNodeTest, EndOfStreamIsRepeatedFiveTimesWhileRetransmissionIsOn) {
  FecSender s(0, 0);
  s.node.EnableArq(true);
  const Bytes packet = EndOfStreamPacket();
  DatBufProps props;
  props.flags = DBF_EOS;
  s.h.Push(packet, props);
  ASSERT_EQ(s.h.seen().size(), 6u);
  for (int i = 0; i < 5; ++i) {
    const keld_fmt_info info = Header(s.h.seen()[i].bytes);
    EXPECT_EQ(info.kind, kPacketKindCommand);
    EXPECT_EQ(info.command, kPacketCommandEndOfStream);
    EXPECT_EQ(info.sequence, 1);
  }
  EXPECT_EQ(s.h.seen()[5].bytes, packet);
}

// A closed microphone sends an end-of-stream packet every frame: none of them joins the history,
// and none is read again on its way (reading one logs a line), while audio still does.
TEST(FecSendNodeTest, EndOfStreamPacketsPassWithoutJoiningTheHistory) {
  FecSender s(0, 0);
  const Bytes packet = EndOfStreamPacket();
  DatBufProps props;
  props.flags = DBF_EOS;
  LogCapture log;
  for (int i = 0; i < 50; ++i) s.h.Push(packet, props);
  EXPECT_EQ(s.h.seen().size(), 50u);
  EXPECT_EQ(s.node.history_size(), 0u);
  EXPECT_FALSE(log.Contains("Reveive EOS"));
  s.Send(1);
  EXPECT_EQ(s.node.history_size(), 1u);
}

// Records what the FEC node hands to the network sink's retransmission road.
struct BandWidth : IBandWidthNotify {
  std::vector<Bytes> requests, answers;
  int32_t SendArqRequestPacket(uint32_t length, const uint8_t* item) override {
    requests.emplace_back(item, item + length);
    return 0;
  }
  int32_t SendArqResendPacket(uint32_t length, const uint8_t* bytes) override {
    answers.emplace_back(bytes, bytes + length);
    return 0;
  }
};

TEST(FecSendNodeTest, RequestsAndAnswers) {
  FecSender s(0, 0);
  BandWidth road;
  s.node.SetBandWidthNotify(&road);
  for (uint16_t q = 1; q <= 5; ++q) s.Send(q, 20 + q);
  ArqItem asked;
  asked.sequence = 3;
  asked.requestTimeMs = 99;
  asked.type = kArqReceiverItemType;
  asked.count = 2;
  std::array<uint8_t, kArqItemBytes> item;
  WriteArqItem(asked, item);
  ArqRequestRecord record{item.data(), kArqItemBytes};
  EXPECT_EQ(s.node.SendArqRequest(&record), 0);
  ASSERT_EQ(road.requests.size(), 1u);
  EXPECT_EQ(road.requests[0][8], kArqWireItemType);
  s.clock.Set(123456);
  s.node.OnArqRequest(&record);
  ASSERT_EQ(road.answers.size(), 1u);
  const Bytes& answer = road.answers[0];
  ASSERT_EQ(answer.size(), kArqItemBytes + AudioPacket(3, 23).size());
  EXPECT_EQ(LoadLittle(answer.data() + 10, 4), 123456u);
  EXPECT_EQ(Bytes(answer.begin() + kArqItemBytes, answer.end()), AudioPacket(3, 23));
  // A peer's item cut short is refused, not read past its end.
  record.length = 20;
  EXPECT_NE(s.node.OnArqRequest(&record), 0);
  EXPECT_EQ(road.answers.size(), 1u);
}

// The media engine's sink as a test sees it.
struct RecordingSink : CNetworkSink {
  std::mutex lock;
  std::vector<Bytes> packets;
  std::vector<uint64_t> sequences;
  std::vector<uint32_t> times;
  std::atomic<int> inside{0};
  std::atomic<bool> block{false};
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t sequence,
                         uint32_t timeMs) override {
    inside.fetch_add(1);
    while (block.load()) std::this_thread::yield();
    {
      std::lock_guard<std::mutex> hold(lock);
      packets.emplace_back(bytes, bytes + length);
      sequences.push_back(sequence);
      times.push_back(timeMs);
    }
    inside.fetch_sub(1);
    return 0xFFFFFFFF;
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return packets.size();
  }
};

struct Sink {
  ManualClock clock{50000};
  CNetSink node{clock};
  ScriptNode feeder{"feed", nullptr, 0, 1, kParserSource};
  CTopo topo;
  RecordingSink media;
  std::atomic<bool> paused{false};
  Sink() {
    topo.Init();
    feeder.outNeeds = AllocProps{1, 2560, 0};
    CTopoNode* f = topo.AddNode(&feeder);
    CTopoNode* n = topo.AddNode(&node);
    EXPECT_EQ(topo.LinkDefault(f, n, MuxType().get(), PAR_STRM_MODE_PUSH), 0);
    node.SetNetworkSink(&media);
    node.SetPauseFlag(&paused);
  }
  ~Sink() {
    topo.Stop();
    topo.Uninit();
  }
  void Push(const Bytes& bytes, uint64_t sequence, uint32_t flags = DBF_PACKET,
            uint32_t streamWord = 5, uint64_t user = 0) {
    AVScopePtr<CDatBuf> b;
    ASSERT_EQ(feeder.notify()->AllocOutBuf(0, &b), 0);
    std::copy(bytes.begin(), bytes.end(), b->data());
    b->SetLength(static_cast<uint32_t>(bytes.size()));
    b->timeStamp = sequence;
    b->flags = flags;
    b->captureTimeMs = streamWord;
    b->userId = user;
    feeder.notify()->Deliver(0, b.get());
  }
};

TEST(NetSinkThreadedTest, HandsPacketsOnWithSequenceAndTime) {
  Sink s;
  ASSERT_EQ(s.topo.Start(), 0);
  s.Push(AudioPacket(1, 10), 1, DBF_PACKET, 4242);
  s.Push(AudioPacket(2, 10), 2, DBF_PACKET, 0);
  ASSERT_TRUE(WaitFor([&] { return s.media.count() == 2; }));
  {
    std::lock_guard<std::mutex> hold(s.media.lock);
    EXPECT_EQ(s.media.packets[0], AudioPacket(1, 10));
    EXPECT_EQ(s.media.sequences[1], 2u);
    EXPECT_EQ(s.media.times[0], 4242u);
    EXPECT_EQ(s.media.times[1], 50000u);  // no stream word: the ms tick
  }
  // The first send's trace line counted one packet; the text counts from there.
  EXPECT_STREQ(s.node.GetSendStatText(),
               "NetSend : TotalAudCnt: 2      Last(50000 ms)Cycle: 1    \n");
  s.clock.Set(51000);
  EXPECT_STREQ(s.node.GetSendStatText(),
               "NetSend : TotalAudCnt: 2      Last(1000 ms)Cycle: 0    \n");
}

TEST(NetSinkThreadedTest, EarlyEndOfStreamIsNotSent) {
  for (int position : {6, 7}) {
    SCOPED_TRACE(position);
    Sink s;
    ASSERT_EQ(s.topo.Start(), 0);
    for (int i = 1; i < position; ++i) s.Push(AudioPacket(i, 10), i);
    s.Push(Bytes{0x10, 0x03, 0x40, 0x04, 0, 0, 0, 1, 0}, 0, DBF_EOS);
    s.Push(AudioPacket(99, 10), 99);
    ASSERT_TRUE(
        WaitFor([&] { return s.node.sent_count() == static_cast<uint32_t>(position + 1); }));
    // The last packet goes out either way; the end of stream only as the seventh.
    const size_t expected = position == 6 ? 6 : 8;
    ASSERT_TRUE(WaitFor([&] { return s.media.count() == expected; }));
    std::lock_guard<std::mutex> hold(s.media.lock);
    EXPECT_EQ(Header(s.media.packets.back()).sequence, 99);
    const bool eosSent = std::any_of(s.media.packets.begin(), s.media.packets.end(),
                                     [](const Bytes& p) { return p.size() == 9; });
    EXPECT_EQ(eosSent, position == 7);
  }
}

TEST(NetSinkThreadedTest, RetransmissionPacketsGoFirst) {
  Sink s;
  s.media.block = true;
  ASSERT_EQ(s.topo.Start(), 0);
  s.Push(AudioPacket(1, 10), 1);
  ASSERT_TRUE(WaitFor([&] { return s.media.inside.load() == 1; }));
  for (int i = 2; i <= 11; ++i) s.Push(AudioPacket(i, 10), i);
  Bytes answer(kArqItemBytes, 0);
  StoreLittle(answer.data(), 0x00010007, 4);
  const Bytes carried = AudioPacket(7, 10);
  answer.insert(answer.end(), carried.begin(), carried.end());
  ASSERT_EQ(s.node.SendArqResendPacket(static_cast<uint32_t>(answer.size()), answer.data()), 0);
  const Bytes request(kArqItemBytes, 3);
  ASSERT_EQ(s.node.SendArqRequestPacket(kArqItemBytes, request.data()), 0);
  s.media.block = false;
  ASSERT_TRUE(WaitFor([&] { return s.media.count() == 13; }));
  std::lock_guard<std::mutex> hold(s.media.lock);
  const keld_fmt_info req = Header(s.media.packets[1]);
  EXPECT_EQ(req.kind, kPacketKindArqRequest);
  EXPECT_EQ(req.sequence, 0);
  EXPECT_EQ(Frames(s.media.packets[1]), std::vector<Bytes>{request});
  const keld_fmt_info resend = Header(s.media.packets[2]);
  EXPECT_EQ(resend.kind, kPacketKindArqResend);
  EXPECT_EQ(resend.sequence, 7);
  EXPECT_EQ(resend.timestamp, 50000u);
  EXPECT_EQ(s.media.sequences[2], 0x00010007u);  // the whole requested sequence
  EXPECT_EQ(Frames(s.media.packets[2]), std::vector<Bytes>{answer});
  EXPECT_EQ(Header(s.media.packets[3]).sequence, 2);
}

TEST(NetSinkThreadedTest, PauseDropsOnePacketPerWakeAndNoSinkDropsAll) {
  Sink s;
  s.paused = true;
  ASSERT_EQ(s.topo.Start(), 0);
  s.Push(AudioPacket(1, 10), 1);
  ASSERT_TRUE(WaitFor([&] { return s.node.paused_drops() == 1; }));
  s.paused = false;
  s.Push(AudioPacket(2, 10), 2);
  ASSERT_TRUE(WaitFor([&] { return s.media.count() == 1; }));
  EXPECT_EQ(Header(s.media.packets[0]).sequence, 2);
  s.node.SetNetworkSink(nullptr);
  s.Push(AudioPacket(3, 10), 3);
  ASSERT_TRUE(WaitFor([&] { return s.node.sent_count() == 2; }));
  EXPECT_EQ(s.media.count(), 1u);
}

TEST(NetSinkThreadedTest, ReplacingTheSinkWaitsForTheSendInProgress) {
  Sink s;
  s.media.block = true;
  ASSERT_EQ(s.topo.Start(), 0);
  s.Push(AudioPacket(1, 10), 1);
  ASSERT_TRUE(WaitFor([&] { return s.media.inside.load() == 1; }));
  RecordingSink other;
  std::atomic<bool> replaced{false};
  std::thread swap([&] {
    s.node.SetNetworkSink(&other);
    replaced = true;
  });
  // The swap cannot finish while the old sink is still being called.
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(replaced.load());
    std::this_thread::yield();
  }
  s.media.block = false;
  swap.join();
  s.Push(AudioPacket(2, 10), 2);
  ASSERT_TRUE(WaitFor([&] { return other.count() == 1; }));
  EXPECT_EQ(s.media.count(), 1u);
}

// A sink that stalls inside a send holds up only the sending: the statistics text is read and
// packets are queued meanwhile.
TEST(NetSinkThreadedTest, AStalledSinkHoldsUpNeitherTheStatisticsNorTheQueue) {
  Sink s;
  s.media.block = true;
  ASSERT_EQ(s.topo.Start(), 0);
  s.Push(AudioPacket(1, 10), 1);
  ASSERT_TRUE(WaitFor([&] { return s.media.inside.load() == 1; }));
  std::future<std::string> text =
      std::async(std::launch::async, [&] { return std::string(s.node.GetSendStatText()); });
  const bool read = text.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  s.Push(AudioPacket(2, 10), 2);
  EXPECT_EQ(s.node.queued(), 1u);
  s.media.block = false;
  EXPECT_TRUE(read) << "the statistics waited for the sink";
  EXPECT_EQ(text.get().rfind("NetSend : TotalAudCnt: 1 ", 0), 0u);
  ASSERT_TRUE(WaitFor([&] { return s.media.count() == 2; }));
}

TEST(NetSinkThreadedTest, DumpsWhatArrivesAndWhatIsSentWhileItsMarkerIsPresent) {
  DumpDesktop desktop("keld_net_sink.config");
  const Bytes packet = AudioPacket(1, 10);
  {
    Sink s;
    ASSERT_EQ(s.topo.Start(), 0);
    s.Push(packet, 1, DBF_PACKET, 5, 0x0000000A0000000Bull);
    s.Push(Bytes{1, 2}, 2);  // not a voice packet: sent, never dumped
    ASSERT_TRUE(WaitFor([&] { return s.media.count() == 2; }));
  }
  // The ms tick x 10000, the buffer's low then high user word, the length and the bytes.
  const std::string record = DumpRecord(500000000ull, 0xB, 0xA, packet);
  for (const char* prefix : {"NetSinkDump--", "NetSinkDump_Input--"}) {
    SCOPED_TRACE(prefix);
    const std::vector<std::string> files = desktop.Files(prefix);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::ReadWholeFile(files[0]), kDumpFileHeader + record);
  }
}

}  // namespace

TEST(NetSinkThreadedTest, QueueHighWaterRisesDecaysAndClearsAtEndOfStream) {
  Sink s;
  s.media.block = true;
  ASSERT_EQ(s.topo.Start(), 0);
  s.Push(AudioPacket(1, 10), 1);
  ASSERT_TRUE(WaitFor([&] { return s.media.inside.load() == 1; }));
  // The sender is held inside its first send: three more wait in the queue.
  for (int i = 2; i <= 4; ++i) s.Push(AudioPacket(i, 10), i);
  EXPECT_EQ(s.node.queue_high_water(), 3u);
  s.media.block = false;
  ASSERT_TRUE(WaitFor([&] { return s.media.count() == 4; }));
  s.media.block = true;
  // A short queue lets the mark fall by 3 % a packet: 3 x 0.97 = 2.91.
  s.Push(AudioPacket(5, 10), 5);
  EXPECT_EQ(s.node.queue_high_water(), 2u);
  ASSERT_TRUE(WaitFor([&] { return s.media.inside.load() == 1; }));
  s.Push(Bytes{0x10, 0x03, 0x40, 0x04, 0, 0, 0, 1, 0}, 0, DBF_EOS);
  EXPECT_EQ(s.node.queue_high_water(), 0u);
  s.media.block = false;
}
