// The engine bridge over the real engine on scripted devices: its start takes an engine
// reference and its stop gives it back, parameters are applied once per change, and the
// uplink and downlink size limits hold.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "audio/engine/engine_fixture.h"
#include "room/support/room_task_thread.h"
#include "session/media/multi_media_engine.h"
#include "session/support/fake_media_engine.h"

namespace {
using room_test::RoomTaskThread;

class UplinkSink final : public IMediaEngineSink {
 public:
  void SendAudioData(std::span<const uint8_t> header, std::span<const uint8_t> payload, uint32_t,
                     bool* ok) override {
    headers.emplace_back(header.begin(), header.end());
    sizes.push_back(payload.size());
    *ok = true;
  }
  void OnMEEvent(uint32_t, uint32_t event, uint32_t, const void*) override {
    events.push_back(event);
  }
  void SendNackList(uint64_t, uint8_t, std::span<const uint32_t>) override {}
  std::vector<std::vector<uint8_t>> headers;
  std::vector<size_t> sizes;
  std::vector<uint32_t> events;
};

class MediaEngineTest : public ::testing::Test {
 protected:
  MediaEngineTest() { engine_test::DeviceQueue::Install(); }
  RoomTaskThread main;
  CKELDInstanceWrapper wrapper{main.room_task(), EngineEntryPoints{}};
};

TEST_F(MediaEngineTest, StartAndStopHoldOneEngineReference) {
  main.Run([&] {
    auto engine =
        AVScopePtr<CMultiMediaEngine>::Adopt(new CMultiMediaEngine(wrapper, main.clock()));
    AudioInfoRecord info;
    engine->GetAudParam(&info);
    EXPECT_FALSE(info.capability_blob.empty());
    engine->Start();
    engine->Start();
    EXPECT_EQ(wrapper.init_count(), 1u);
    AudioParamRecord r;
    r.codec = 0x1021;
    r.format_a = 16000;
    r.format_b = 1;
    r.bit_rate = 24000;
    r.packet_span = 20;
    EXPECT_TRUE(engine->SetAudParam(&r));
    EXPECT_FALSE(engine->SetAudParam(&r));
    r.fec_value = 10;  // a change outside the switch set still applies
    EXPECT_TRUE(engine->SetAudParam(&r));

    // Downlink sizes: 6 bytes reach the engine, 1501 do not; a non-audio packet is taken and
    // counted nowhere.
    std::vector<uint8_t> packet(6, 0);
    packet[4] = 1;
    EXPECT_TRUE(engine->ReceiveNetData(5, 1, packet, 1));
    EXPECT_EQ(engine->received_packets(), 1u);
    std::vector<uint8_t> big(1501, 0);
    big[4] = 1;
    EXPECT_FALSE(engine->ReceiveNetData(5, 2, big, 2));
    packet[4] = 2;
    EXPECT_TRUE(engine->ReceiveNetData(5, 3, packet, 3));
    EXPECT_EQ(engine->received_packets(), 1u);

    engine->Stop();
    EXPECT_EQ(wrapper.init_count(), 0u);
    EXPECT_FALSE(wrapper.HasEngine());
    // After a stop the same record is applied again.
    engine->Start();
    EXPECT_TRUE(engine->SetAudParam(&r));
    engine.reset();
    EXPECT_EQ(wrapper.init_count(), 0u);
  });
}

TEST_F(MediaEngineTest, UplinkCarriesTheStreamHeaderUpTo2048Bytes) {
  ManualClock clock;
  CNetWorkSinkImp sink(clock);
  auto up = MakeRef<UplinkSink>();
  sink.SetSink(up.get());
  std::vector<uint8_t> packet(2049, 7);
  sink.SendNetPacket(packet.data(), 2048, 1, 0x0A0B0C0D);
  sink.SendNetPacket(packet.data(), 2049, 2, 1);
  ASSERT_EQ(up->sizes, std::vector<size_t>{2048});
  EXPECT_EQ(up->headers[0], (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A, 1, 1}));
  EXPECT_GT(sink.ulGetAudioBr(), 0u);
  // Nothing sent for more than 3 s: the rate reads 0.
  clock.Advance(3500);
  sink.ulGetAudioBr();
  EXPECT_EQ(sink.ulGetAudioBr(), 0u);

  CSpeechNotifyImp notify;
  notify.SetSink(up.get());
  notify.OnEvent(kNotifyOwnVoice, 0, 0);  // not speaking: nothing
  notify.OnEvent(kNotifyOwnVoice, 1, 0);
  notify.OnEvent(kNotifyCaptureNoData, 0, 0);
  notify.OnEvent(99, 0, 0);
  EXPECT_EQ(up->events, (std::vector<uint32_t>{kMEEventSelfSpeaking, kMEEventAudioDataNull}));
}

}  // namespace

TEST(MediaEngineArqParamTest, EveryPushedWordReachesTheEngineInRecordOrder) {
  AudioParamRecord r;
  r.arq_words = {101, 102, 3, 104, 5, 6, 7, 108};
  const KeldArqParam p = ArqParamFromRecord(r);
  const std::array<uint32_t, 9> got = {
      p.ulCurJitterVarTh,      p.ulCurAvgJitterTh,    p.ulJitterVarFactor,
      p.ulMaxArqDelayTh,       p.ulMaxArqRequestCnTh, p.ulBigJitterHoldFactor,
      p.ulNackPacketMissGapTh, p.ulArqJitterListATh,  p.ulArqJitterListBTh};
  EXPECT_EQ(got, (std::array<uint32_t, 9>{101, 102, 3, 104, 5, 6, 7, 108, 0}));
}
