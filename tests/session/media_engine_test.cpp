// The engine bridge over the real engine on scripted devices: its start takes an engine
// reference and its stop gives it back, parameters are applied once per change, and the
// uplink and downlink size limits hold.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "audio/engine/engine_fixture.h"
#include "audio/packet/format/packet_format.h"
#include "room/support/room_task_thread.h"
#include "session/media/audio_param_limits.h"
#include "session/media/multi_media_engine.h"
#include "session/support/engine_lines.h"
#include "session/support/fake_media_engine.h"
#include "support/wait_for.h"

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
  // On the engine's receive thread.
  void SendNackList(uint64_t member, uint8_t kind, std::span<const uint32_t> items) override {
    if (member == kTalker && kind == 1 && !items.empty())
      ++nack_lists;
    else
      ++odd_nacks;
  }
  static constexpr uint64_t kTalker = 21;
  std::atomic<uint32_t> nack_lists{0}, odd_nacks{0};
  std::vector<std::vector<uint8_t>> headers;
  std::vector<size_t> sizes;
  std::vector<uint32_t> events;
};

// 16 kHz mono Opus at 24 kbit/s in 20 ms packets.
AudioParamRecord OpusRecord() {
  AudioParamRecord r;
  r.codec = 0x1021;
  r.format_a = 16000;
  r.format_b = 1;
  r.bit_rate = 24000;
  r.packet_span = 20;
  return r;
}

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
    AudioParamRecord r = OpusRecord();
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

// A push whose bit rate no codec codes at, or that leaves the rate or the span out, keeps the
// encoder working: the nearest working rate, or the value applied before.
TEST(AudioParamLimitsTest, PushedValuesThatWouldSilenceTheTalkerAreReplaced) {
  struct Case {
    uint32_t bit_rate, packet_span;
    uint32_t used_bit_rate, used_packet_span;
    bool corrected;
  };
  const Case cases[] = {
      {24000, 40, 24000, 40, false},  // as pushed
      {128, 40, audio_limits::kMinBitRateBps, 40, true},
      {0xFFFFFFFF, 40, audio_limits::kMaxBitRateBps, 40, true},
      {0, 0, 24000, 20, true},  // left out: the current values stay
      {6000, 60, 6000, 60, false},
      {5000, 20, audio_limits::kMinBitRateBps, 20, true},  // below what Opus codes at
  };
  AudioParamRecord current = OpusRecord();  // 24 kbit/s in 20 ms packets
  for (const Case& c : cases) {
    AudioParamRecord pushed = OpusRecord();
    pushed.bit_rate = c.bit_rate;
    pushed.packet_span = c.packet_span;
    audio_limits::Correction corrections[2];
    const AudioParamRecord used = audio_limits::Working(pushed, current, corrections);
    EXPECT_EQ(used.bit_rate, c.used_bit_rate) << c.bit_rate;
    EXPECT_EQ(used.packet_span, c.used_packet_span) << c.bit_rate;
    EXPECT_EQ(corrections[0].field != nullptr || corrections[1].field != nullptr, c.corrected)
        << c.bit_rate;
  }
  // The SILK coder codes down to 5000 bit/s, so that rate is its own.
  AudioParamRecord silk = OpusRecord();
  silk.codec = audio_limits::kSilkStreamType;
  for (const uint32_t rate : {5000u, 128u}) {
    silk.bit_rate = rate;
    audio_limits::Correction corrections[2];
    EXPECT_EQ(audio_limits::Working(silk, current, corrections).bit_rate,
              audio_limits::kMinSilkBitRateBps)
        << rate;
  }
  // Before any push there is nothing to keep: a rate left out stays 0 for the engine's own.
  AudioParamRecord pushed = OpusRecord();
  pushed.bit_rate = 0;
  audio_limits::Correction corrections[2];
  EXPECT_EQ(audio_limits::Working(pushed, AudioParamRecord(), corrections).bit_rate, 0u);
}

TEST_F(MediaEngineTest, ABitRateThatNoCodecTakesIsAppliedAsTheNearestThatWorks) {
  main.Run([&] {
    auto engine =
        AVScopePtr<CMultiMediaEngine>::Adopt(new CMultiMediaEngine(wrapper, main.clock()));
    engine->Start();
    AudioParamRecord r = OpusRecord();
    r.bit_rate = 128;
    EXPECT_TRUE(engine->SetAudParam(&r));
    // What was applied is the lowest working rate: pushing that is no change.
    r.bit_rate = audio_limits::kMinBitRateBps;
    EXPECT_FALSE(engine->SetAudParam(&r));
    // A push that leaves the rate and the span out keeps them.
    r.bit_rate = 0;
    r.packet_span = 0;
    EXPECT_FALSE(engine->SetAudParam(&r));
    engine.reset();
  });
}

TEST_F(MediaEngineTest, RetransmissionWordsReachTheEngineWithTheSwitchOff) {
  session_test::EngineLines lines;
  main.Run([&] {
    auto engine =
        AVScopePtr<CMultiMediaEngine>::Adopt(new CMultiMediaEngine(wrapper, main.clock()));
    engine->Start();
    AudioParamRecord r = OpusRecord();
    r.arq_switch = 0;
    r.arq_words[3] = 1234;  // the maximum retransmission delay
    EXPECT_TRUE(engine->SetAudParam(&r));
    engine.reset();
  });
  EXPECT_EQ(lines.Count("pstArqParam 1234"), 1);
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

// Hands a talker's packets to the bridge's engine, losing every tenth voice packet.
class LossyRelay final : public CNetworkSink {
 public:
  explicit LossyRelay(CSpeechEngine* to) : to_(to) {}
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t sequence,
                         uint32_t timeMs) override {
    keld_fmt_info info{};
    if (keld_fmt_dec(bytes, static_cast<int32_t>(length), &info) != 0) return 0;
    if (info.kind == kPacketKindAudio && ++audio % 10 == 0) {
      ++dropped;
      return 0;
    }
    to_->ReceiveNetPacketFromUser(bytes, length, static_cast<uint32_t>(UplinkSink::kTalker), 0, 0,
                                  timeMs, static_cast<uint32_t>(sequence));
    return 0;
  }
  std::atomic<uint32_t> audio{0}, dropped{0};

 private:
  CSpeechEngine* to_;
};

TEST_F(MediaEngineTest, RetransmissionRequestsGoToTheSessionUntilTheStop) {
  auto up = MakeRef<UplinkSink>();
  AVScopePtr<CMultiMediaEngine> engine;
  CSpeechEngine* listener = nullptr;
  main.Run([&] {
    // The device object's start keeps the engine running after the bridge's stop, in the
    // scene that opens the microphone (the engines of a process share it).
    wrapper.SetScene(5);
    wrapper.InitAudEngine("AppDevice");
    engine = AVScopePtr<CMultiMediaEngine>::Adopt(new CMultiMediaEngine(wrapper, main.clock()));
    engine->SetSink(up.get());
    engine->Start();
    AudioParamRecord r;
    r.codec = 0x1021;
    r.format_a = 48000;
    r.format_b = 1;
    r.bit_rate = 24000;
    r.packet_span = 20;
    r.arq_switch = 1;
    r.arq_mode = 1;
    r.arq_words = {35000, 200, 5, 2000, 20, 15, 2, 20000};
    ASSERT_TRUE(engine->SetAudParam(&r));
    wrapper.Find<CKELDArq>("keld_arq")->UpdateRtt(40);
    listener = wrapper.Find<CSpeechEngine>("keld_mox");
  });
  ASSERT_NE(listener, nullptr);
  engine_test::QueueDevices(engine_test::TalkingMic(48000), nullptr);
  engine_test::TestEngine talker;
  LossyRelay relay(listener);
  auto* talker_arq = talker.Get<CKELDArq>("keld_arq");
  ASSERT_NE(talker_arq, nullptr);
  talker_arq->EnableKeldArq(true);
  talker_arq->UpdateRtt(40);
  talker.mox->SetUserID(static_cast<uint32_t>(UplinkSink::kTalker), 0);
  talker.mox->SetNetworkSink(&relay);
  ASSERT_EQ(talker.mox->StartEngine(), 0);
  talker.mox->EnableMic(true);

  EXPECT_TRUE(WaitFor([&] { return up->nack_lists >= 3; }, std::chrono::seconds(10)))
      << relay.dropped << " lost";
  EXPECT_EQ(up->odd_nacks, 0u);

  // Stopped: the engine runs on, with retransmission on again (as a later bridge would set
  // it) and goes on losing, but never calls the stopped bridge.
  main.Run([&] {
    engine->Stop();
    auto* arq = wrapper.Find<CKELDArq>("keld_arq");
    ASSERT_NE(arq, nullptr);
    arq->EnableKeldArq(true);
  });
  const uint32_t asked = up->nack_lists;
  const uint32_t lost = relay.dropped;
  EXPECT_TRUE(WaitFor([&] { return relay.dropped >= lost + 10; }, std::chrono::seconds(10)));
  EXPECT_EQ(up->nack_lists, asked);
  talker.mox->SetNetworkSink(nullptr);
  talker.mox->StopEngine();
  main.Run([&] {
    engine.reset();
    wrapper.UninitAudEngine("AppDevice");
  });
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
