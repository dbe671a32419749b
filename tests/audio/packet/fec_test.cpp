#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "audio/packet/fec/group_encoder.h"
#include "audio/packet/fec/group_receiver.h"
#include "audio/packet/fec/reed_solomon.h"
#include "audio/packet/format/packet_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An audio packet with a sequence number and `payload` bytes of frame that depend on both.
Bytes SourcePacket(uint16_t sequence, int payload) {
  keld_fmt_param param;
  param.flags = kV3FlagTwoByteLengths | kV3FlagCodec | kV3FlagSequence | kV3FlagTimestamp;
  param.codec = kCodecOpus;
  param.mode = kMode48k;
  param.sequence = sequence;
  param.timestamp = sequence * 960u;
  Bytes frame(static_cast<size_t>(payload));
  for (int i = 0; i < payload; ++i) frame[i] = static_cast<uint8_t>(sequence * 31 + i * 7 + 1);
  Bytes out(payload + 32);
  keld_fmt_writer writer;
  uint32_t length = 0;
  EXPECT_EQ(keld_fmt_enc_v3(&param, out.data(), out.size(), &writer), 0);
  EXPECT_EQ(keld_fmt_enc_frame_v3(&writer, frame.data(), frame.size()), 0);
  EXPECT_EQ(keld_fmt_enc_end_v3(&writer, &length), 0);
  out.resize(length);
  return out;
}

// Records what the encoder sends, as the send node would: sources as given, parity payloads
// wrapped into parity packets with their own sequence.
struct Recorder : IGroupEncoderSink {
  const Bytes* current = nullptr;
  std::vector<Bytes> packets;
  std::vector<bool> isParity;
  std::vector<bool> isRepeat;
  uint16_t fecSequence = 0;
  void PassPacket() override {
    packets.push_back(*current);
    isParity.push_back(false);
    isRepeat.push_back(false);
  }
  void SendParity(std::span<const uint8_t> payload, bool repeat) override {
    Bytes packet(payload.size() + 16);
    const uint32_t length = WriteParityPacket(payload, ++fecSequence, 1000, packet);
    ASSERT_GT(length, 0u);
    packet.resize(length);
    packets.push_back(packet);
    isParity.push_back(true);
    isRepeat.push_back(repeat);
  }
};

struct Collector : IRebuiltPacketSink {
  std::vector<Bytes> rebuilt;
  bool OnRebuiltPacket(std::span<const uint8_t> packet) override {
    rebuilt.emplace_back(packet.begin(), packet.end());
    return true;
  }
};

RsParityHeader ParityHeaderOf(const Bytes& packet) {
  keld_fmt_info info;
  EXPECT_EQ(keld_fmt_dec(packet, &info), 0);
  EXPECT_EQ(info.kind, kPacketKindParity);
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  EXPECT_EQ(keld_fmt_next_frame(&info, &frame, &length), 0);
  RsParityHeader header;
  EXPECT_FALSE(RsReadParityPayload({frame, static_cast<size_t>(length)}, header).empty());
  return header;
}

// Strips the zero padding a rebuilt row carries behind its end mark.
Bytes Unpadded(const Bytes& rebuilt, size_t length) {
  return Bytes(rebuilt.begin(), rebuilt.begin() + length);
}

TEST(ReedSolomonTest, FieldAndCauchyRows) {
  for (int a = 1; a < 256; ++a) {
    EXPECT_EQ(Gf256::Mul(static_cast<uint8_t>(a), Gf256::Inv(static_cast<uint8_t>(a))), 1) << a;
  }
  EXPECT_EQ(Gf256::Mul(0x80, 2), 0x1D);  // reduced by the polynomial
  EXPECT_EQ(RsGeneratorCoefficient(1, 0, 0), 1);
  // One source row and one parity row: the parity is the data itself.
  const Bytes data = {1, 2, 3, 250};
  Bytes parity(4);
  const uint8_t* in[1] = {data.data()};
  uint8_t* out[1] = {parity.data()};
  ASSERT_EQ(enRSEncodeProcess(in, 1, 4, out), kRsOk);
  EXPECT_EQ(parity, data);
  EXPECT_EQ(enRSEncodeProcess(in, 21, 4, out), kRsBadArgument);
}

TEST(GroupEncoderTest, SendsParityAfterEachGroup) {
  struct Case {
    int n, m;
    int parity, repeats;
  };
  for (const Case c : {Case{4, 2, 2, 0}, Case{2, 4, 2, 2}, Case{3, 7, 0, 0}}) {
    Recorder sink;
    auto enc = std::make_unique<CFECEnc>(sink);
    enc->SetRSPacketRedundance(c.n, c.m);
    std::vector<Bytes> sources;
    for (int i = 0; i < 2 * c.n; ++i)
      sources.push_back(SourcePacket(static_cast<uint16_t>(i + 1), 20 + i));
    for (int i = 0; i < 2 * c.n; ++i) {
      sink.current = &sources[i];
      ASSERT_EQ(enc->Receive(sources[i], static_cast<uint16_t>(i + 1), false), 0);
    }
    int parity = 0;
    int repeats = 0;
    for (size_t i = 0; i < sink.packets.size(); ++i) {
      if (!sink.isParity[i]) continue;
      ++(sink.isRepeat[i] ? repeats : parity);
      const RsParityHeader h = ParityHeaderOf(sink.packets[i]);
      EXPECT_EQ(h.n, c.n);
      EXPECT_EQ(h.m, std::min(c.n, c.m));
      EXPECT_GE(h.index, c.n);
      EXPECT_LT(h.index, c.n + std::min(c.n, c.m));
    }
    EXPECT_EQ(parity, 2 * c.parity) << c.n << "," << c.m;
    EXPECT_EQ(repeats, 2 * c.repeats) << c.n << "," << c.m;
    // The parity of a group follows its last packet.
    if (c.parity > 0) {
      EXPECT_FALSE(sink.isParity[c.n - 1]);
      EXPECT_TRUE(sink.isParity[c.n]);
    }
  }
  Recorder sink;
  CFECEnc enc(sink);
  enc.SetRSPacketRedundance(12, 25);
  EXPECT_EQ(enc.configured_n(), 10);
  EXPECT_EQ(enc.configured_m(), 20);
}

TEST(GroupEncoderTest, ParityPayloadLayout) {
  Recorder sink;
  auto enc = std::make_unique<CFECEnc>(sink);
  enc->SetRSPacketRedundance(2, 1);
  // The longest packet of the group is 100 bytes.
  Bytes a = SourcePacket(7, 100 - 14);
  Bytes b = SourcePacket(8, 40);
  ASSERT_EQ(a.size(), 100u);
  sink.current = &a;
  enc->Receive(a, 7, false);
  sink.current = &b;
  enc->Receive(b, 8, false);
  ASSERT_EQ(sink.packets.size(), 3u);
  keld_fmt_info info;
  ASSERT_EQ(keld_fmt_dec(sink.packets[2], &info), 0);
  EXPECT_EQ(info.flags, 0x0E);
  EXPECT_EQ(info.sequence, 1);
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  ASSERT_EQ(keld_fmt_next_frame(&info, &frame, &length), 0);
  ASSERT_EQ(length, 112);
  EXPECT_EQ(Bytes(frame, frame + 10), (Bytes{1, 'R', 'S', 0, 100, 2, 2, 1, 0, 7}));
  EXPECT_EQ(frame[110], 'C');
  EXPECT_EQ(frame[111], 'D');
}

TEST(GroupEncoderTest, OversizedPacketsAreDroppedOnlyWhenProtected) {
  Bytes big = SourcePacket(1, 2040 - 14);
  ASSERT_EQ(big.size(), 2040u);
  Recorder sink;
  sink.current = &big;
  auto enc = std::make_unique<CFECEnc>(sink);
  enc->SetRSPacketRedundance(4, 2);
  EXPECT_EQ(enc->Receive(big, 1, false), -1);
  EXPECT_TRUE(sink.packets.empty());
  EXPECT_TRUE(enc->error_flags() & CFECEnc::kErrorUnreadable);
  enc->SetRSPacketRedundance(0, 0);
  EXPECT_EQ(enc->Receive(big, 1, false), 0);
  EXPECT_EQ(sink.packets.size(), 1u);
}

// Sends groups through encoder and receiver, losing the packets that `lose` picks; answers the
// source packets that neither arrived nor were rebuilt, and checks every rebuilt one.
struct Channel {
  int n, m;
  Recorder sink;
  std::unique_ptr<CFECEnc> enc = std::make_unique<CFECEnc>(sink);
  std::unique_ptr<CRSDataGroupReceive> rx = std::make_unique<CRSDataGroupReceive>();
  Collector rebuilt;

  Channel(int n_, int m_) : n(n_), m(m_) { enc->SetRSPacketRedundance(n, m); }

  // Sends one group starting at `first`; `lost` has one flag per packet sent (sources, then
  // parity). Answers the number of sources lost for good.
  int Group(uint16_t first, const std::vector<bool>& lost, std::mt19937& rng) {
    sink.packets.clear();
    sink.isParity.clear();
    sink.isRepeat.clear();
    std::vector<Bytes> sources;
    std::uniform_int_distribution<int> size(1, 300);
    for (int i = 0; i < n; ++i)
      sources.push_back(SourcePacket(static_cast<uint16_t>(first + i), size(rng)));
    for (int i = 0; i < n; ++i) {
      sink.current = &sources[i];
      enc->Receive(sources[i], static_cast<uint16_t>(first + i), false);
    }
    rebuilt.rebuilt.clear();
    std::vector<bool> have(n, false);
    for (size_t i = 0; i < sink.packets.size(); ++i) {
      if (i < lost.size() && lost[i]) continue;
      if (sink.isParity[i]) {
        rx->ProcessParity(sink.packets[i], rebuilt);
      } else {
        rx->StoreSource(sink.packets[i]);
        have[i] = true;
      }
    }
    for (const Bytes& r : rebuilt.rebuilt) {
      keld_fmt_info info;
      EXPECT_EQ(keld_fmt_dec(r, &info), 0);
      const int position = static_cast<uint16_t>(info.sequence - first);
      EXPECT_LT(position, n);
      if (position >= n) continue;
      EXPECT_FALSE(have[position]) << "rebuilt a packet that arrived";
      EXPECT_EQ(Unpadded(r, sources[position].size()), sources[position]);
      for (size_t k = sources[position].size(); k < r.size(); ++k) EXPECT_EQ(r[k], 0);
      have[position] = true;
    }
    int missing = 0;
    for (bool h : have) missing += h ? 0 : 1;
    return missing;
  }
};

TEST(GroupRecoveryTest, EveryErasurePatternWithinTheParityCountIsRebuilt) {
  std::mt19937 rng(7);
  for (int n = 1; n <= 10; ++n) {
    for (int m = 1; m <= std::min(n, 3); ++m) {
      Channel ch(n, m);
      const int total = n + m;
      // Groups run across 65535 -> 0 on the way.
      uint16_t first = static_cast<uint16_t>(65536 - 2 * n - 1);
      for (uint32_t pattern = 0; pattern < (1u << total); ++pattern) {
        if (__builtin_popcount(pattern) > m) continue;
        std::vector<bool> lost(total);
        for (int i = 0; i < total; ++i) lost[i] = (pattern >> i) & 1;
        ASSERT_EQ(ch.Group(first, lost, rng), 0)
            << "n " << n << " m " << m << " pattern " << pattern;
        first = static_cast<uint16_t>(first + n);
      }
    }
  }
}

TEST(GroupRecoveryTest, TenPercentLossLeavesAboutOnePercent) {
  std::mt19937 rng(2026);
  std::bernoulli_distribution drop(0.10);
  Channel ch(4, 2);
  int lost = 0;
  int dropped = 0;
  const int groups = 5000;
  uint16_t first = 1;
  for (int g = 0; g < groups; ++g) {
    std::vector<bool> pattern(6);
    for (int i = 0; i < 6; ++i) {
      pattern[i] = drop(rng);
      if (i < 4 && pattern[i]) ++dropped;
    }
    lost += ch.Group(first, pattern, rng);
    first = static_cast<uint16_t>(first + 4);
  }
  const double residual = static_cast<double>(lost) / (groups * 4);
  RecordProperty("residual_loss", std::to_string(residual));
  EXPECT_NEAR(static_cast<double>(dropped) / (groups * 4), 0.10, 0.01);
  // One lost for good when it and at least two of the other five packets are lost: 0.81 %.
  EXPECT_GT(residual, 0.005);
  EXPECT_LT(residual, 0.012);
  const FecStatistics& stats = ch.rx->statistics();
  EXPECT_GT(stats.groupsSeen, 0u);
  EXPECT_GT(stats.groupSuccessRate, 9000u);
}

TEST(GroupRecoveryTest, StatisticsEstimateTheSourceLoss) {
  // N = 3, M = 2 and one source lost in every group: (5 / 3) x 20 % = 33.33 %.
  std::mt19937 rng(1);
  Channel ch(3, 2);
  uint16_t first = 100;
  for (int g = 0; g < 20; ++g) {
    ASSERT_EQ(ch.Group(first, {false, true, false, false, false}, rng), 0);
    first = static_cast<uint16_t>(first + 3);
  }
  EXPECT_EQ(ch.rx->statistics().sourceLossEstimate, 3333u);
}

// The group counts of the loss report, N = 3 and M = 2, over groups sent one after another:
// the packets lost in each group (sources, then parity) repeat with the pattern's period.
TEST(GroupRecoveryTest, StatisticsCountGroupsBrokenGroupsAndParityUse) {
  struct Case {
    const char* name;
    std::vector<std::vector<bool>> pattern;
    int groups;
    FecStatistics expected;  // the loss estimate is not compared here
  };
  const std::vector<bool> none(5, false);
  const std::vector<bool> oneSource = {false, true, false, false, false};
  // One source and one parity row left: too few to repair.
  const std::vector<bool> broken = {true, false, true, false, true};
  const Case cases[] = {
      {"nothing lost", {none}, 20, {0, 10000, 0, 0, 20}},
      {"one source lost in each", {oneSource}, 20, {0, 10000, 5000, 0, 20}},
      // Ten repairs come with 19 and then with 20 groups seen, every other one broken; the last
      // broken group waits for the next repair to be counted.
      {"every other group broken", {oneSource, broken}, 40, {0, 5000, 5000, 19, 39}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    Channel ch(3, 2);
    uint16_t first = 65500;  // across 65535 -> 0
    for (int g = 0; g < c.groups; ++g) {
      ch.Group(first, c.pattern[static_cast<size_t>(g) % c.pattern.size()], rng);
      first = static_cast<uint16_t>(first + 3);
    }
    const FecStatistics& s = ch.rx->statistics();
    EXPECT_EQ(s.groupSuccessRate, c.expected.groupSuccessRate);
    EXPECT_EQ(s.parityUseRate, c.expected.parityUseRate);
    EXPECT_EQ(s.brokenGroups, c.expected.brokenGroups);
    EXPECT_EQ(s.groupsSeen, c.expected.groupsSeen);
  }
}

Bytes ParityPacketWith(const Bytes& payload) {
  Bytes packet(payload.size() + 16);
  packet.resize(WriteParityPacket(payload, 9, 0, packet));
  return packet;
}

TEST(GroupRecoveryTest, RefusesMalformedParity) {
  Bytes row(8, 0x42);
  auto payload = [&](uint16_t length, uint8_t index, uint8_t n, uint8_t m) {
    RsParityHeader h;
    h.length = static_cast<uint16_t>(row.size());
    h.index = index;
    h.n = n;
    h.m = m;
    h.sequence = 5;
    Bytes out(row.size() + kRsParityOverheadBytes);
    RsWriteParityPayload(h, row, out);
    out[3] = static_cast<uint8_t>(length >> 8);
    out[4] = static_cast<uint8_t>(length);
    return out;
  };
  struct Case {
    const char* what;
    Bytes payload;
  };
  Bytes badSync = payload(8, 2, 2, 1);
  badSync[1] = 'X';
  Bytes badTrailer = payload(8, 2, 2, 1);
  badTrailer.back() = 'X';
  const Case cases[] = {
      {"row longer than the frame", payload(200, 2, 2, 1)},
      {"length 0", payload(0, 2, 2, 1)},
      {"index of a source row", payload(8, 1, 2, 1)},
      {"index past the parity rows", payload(8, 3, 2, 1)},
      {"N = 0", payload(8, 2, 0, 1)},
      {"N = 11", payload(8, 12, 11, 1)},
      {"N + M = 20", payload(8, 10, 10, 10)},
      {"damaged RS", badSync},
      {"damaged CD", badTrailer},
      {"short frame", Bytes{1, 'R', 'S', 0, 1}},
  };
  for (const Case& c : cases) {
    auto rx = std::make_unique<CRSDataGroupReceive>();
    Collector sink;
    EXPECT_EQ(rx->ProcessParity(ParityPacketWith(c.payload), sink), -1) << c.what;
    EXPECT_EQ(rx->stored_parity(), 0) << c.what;
  }
  // The same parity packet twice is stored once.
  auto rx = std::make_unique<CRSDataGroupReceive>();
  Collector sink;
  const Bytes good = ParityPacketWith(payload(8, 2, 2, 1));
  EXPECT_EQ(rx->ProcessParity(good, sink), kRsWaiting);
  EXPECT_EQ(rx->ProcessParity(good, sink), -1);
  EXPECT_EQ(rx->stored_parity(), 1);
  // Source packets without a sequence number or longer than a row are not stored.
  const Bytes v2 = {0x00, 0x02, 0x00, 1, 2, 3};
  EXPECT_EQ(rx->StoreSource(v2), CRSDataGroupReceive::StoreResult::kRefused);
  EXPECT_EQ(rx->StoreSource(SourcePacket(1, 2100)), CRSDataGroupReceive::StoreResult::kRefused);
  EXPECT_EQ(rx->StoreSource(SourcePacket(1, 10)), CRSDataGroupReceive::StoreResult::kStored);
  EXPECT_EQ(rx->StoreSource(SourcePacket(1, 10)), CRSDataGroupReceive::StoreResult::kDuplicate);
}

TEST(GroupRecoveryTest, StoreKeepsTheNewestFortyOfEach) {
  auto rx = std::make_unique<CRSDataGroupReceive>();
  for (int s = 0; s < 100; ++s) rx->StoreSource(SourcePacket(static_cast<uint16_t>(65500 + s), 5));
  EXPECT_EQ(rx->stored_sources(), CRSDataGroupReceive::kQueueEntries);
  // The oldest went: a packet of the first numbers is new again, one of the last a duplicate.
  EXPECT_EQ(rx->StoreSource(SourcePacket(65500, 5)), CRSDataGroupReceive::StoreResult::kStored);
  EXPECT_EQ(rx->StoreSource(SourcePacket(static_cast<uint16_t>(65500 + 99), 5)),
            CRSDataGroupReceive::StoreResult::kDuplicate);
}

}  // namespace
